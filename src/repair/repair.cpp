#include "repair/repair.h"

#include <algorithm>
#include <chrono>
#include <cwctype>
#include <optional>
#include <utility>
#include <vector>

#include "repair/endings.h"

#ifndef ZEDUZAZU_UPDATE_HOST
#define ZEDUZAZU_UPDATE_HOST L"indir.zelvanta.com.tr"
#endif
// "organization|common name" of the only publisher accepted, when the tool
// is built for one; empty: the publisher of what is installed.
#ifndef ZEDUZAZU_PUBLISHER
#define ZEDUZAZU_PUBLISHER L""
#endif

namespace repair {

const wchar_t kConfirmStart[] = L"Fix işlemine başlansın mı?";
const wchar_t kBusyCaption[] = L"İşlem tamamlanıyor...";
const wchar_t kPackagePath[] = L"/ftp/ticari/virelo/zivarevarozid26.02.02.ore";
const wchar_t kAddressVariable[] = L"ZEDUZAZU_UPDATE_URL";
const wchar_t* const kUpdaterNames[2] = {L"vupdater.exe", L"vupdater9.exe"};

namespace {

// Restores the start button however the run leaves its protected region.
// It runs when the run returns, so after the ending's message is closed.
class StartButtonRestorer {
 public:
  explicit StartButtonRestorer(RepairWindow& window) : window_(window) {}
  StartButtonRestorer(const StartButtonRestorer&) = delete;
  StartButtonRestorer& operator=(const StartButtonRestorer&) = delete;
  ~StartButtonRestorer() {
    // The idle caption is whatever the hint holds, not a second constant.
    window_.SetStartEnabled(true);
    window_.SetStartCaption(window_.StartHint());
  }

 private:
  RepairWindow& window_;
};

// Writes the log when the run leaves, however it leaves: declared after the
// work folder's hold, it ends before the hold does.
class LogFlusher {
 public:
  explicit LogFlusher(SessionOperations& session) : session_(session) {}
  LogFlusher(const LogFlusher&) = delete;
  LogFlusher& operator=(const LogFlusher&) = delete;
  ~LogFlusher() { session_.FlushLog(); }

 private:
  SessionOperations& session_;
};

// The text of a message on one line of the log.
std::wstring OneLine(const std::wstring& text) {
  std::wstring line;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\r' && i + 1 < text.size() && text[i + 1] == L'\n') {
      line += L" / ";
      ++i;
    } else if (text[i] == L'\n' || text[i] == L'\r') {
      line += L" / ";
    } else {
      line += text[i];
    }
  }
  return line;
}

std::wstring Widen(const std::string& ascii) {
  return std::wstring(ascii.begin(), ascii.end());
}

std::wstring QuotedNames(const std::vector<Publisher>& publishers) {
  std::wstring text;
  for (const Publisher& p : publishers) {
    text += (text.empty() ? L"\"" : L", \"") + PublisherName(p) + L"\"";
  }
  return text;
}

std::wstring ExpectationText(const Expectation& expected) {
  using Source = Expectation::Source;
  const std::wstring named = L"\"" + PublisherName(expected.publisher) + L"\"";
  switch (expected.source) {
    case Source::Pinned:
      return named + L" (derlemede sabit)";
    case Source::ReplacedFile:
    case Source::OtherUpdater:
    case Source::Product:
      return named + L" (kurulu " + expected.namedBy + L")";
    case Source::OtherPrograms:
      return named + L" (kurulu diğer programlar, ilki " + expected.namedBy +
             L")";
    case Source::AnyTrusted:
      return L"güvenilir herhangi bir yayıncı (kurulu programların hiçbirinde "
             L"bozulmamış imza yok)";
    case Source::Disagreement:
      return L"belirlenemedi (kurulu programlar farklı yayıncıları "
             L"gösteriyor: " +
             QuotedNames(expected.found) + L")";
    case Source::Unreadable:
      return L"belirlenemedi (kurulu bir program okunamadı)";
  }
  return std::wstring();
}

// What the check of an installed program found, for the log.
std::wstring InstalledText(const InstalledProgram& program) {
  if (program.name.empty()) return L"kurulu dosya yok";
  const SignatureCheck& check = program.check;
  std::wstring text = L"kurulu dosya: ";
  text += check.intact ? L"imzalayan \"" + PublisherName(check.signer) + L"\""
                       : std::wstring(L"bozulmamış imza yok");
  text += L", sürüm " + check.version.Text();
  if (!check.originalName.empty())
    text += L", özgün adı \"" + check.originalName + L"\"";
  return text;
}

std::wstring AbsentLine(const std::wstring& name,
                        const InstalledProgram& installed) {
  return name + L": pakette yok; kurulu dosya olduğu gibi bırakıldı (" +
         InstalledText(installed) + L")";
}

std::wstring CheckLine(const std::wstring& name, const SignatureCheck& check,
                       const UpdaterVerdict& verdict,
                       const InstalledProgram& installed) {
  using Kind = UpdaterVerdict::Kind;
  std::wstring line = name + L": ";
  switch (check.verdict) {
    case SignatureCheck::Verdict::NotProgram:
      return line + L"Windows programı değil; reddedildi";
    case SignatureCheck::Verdict::Untrusted:
      return line + L"geçerli imza yok; reddedildi";
    case SignatureCheck::Verdict::Revoked:
      return line + L"imza sertifikası iptal edilmiş; reddedildi";
    case SignatureCheck::Verdict::Trusted:
      break;
  }
  line += L"imzalayan \"" + PublisherName(check.signer) + L"\", beklenen " +
          ExpectationText(verdict.expected) + L"; sürüm " +
          check.version.Text();
  if (!check.originalName.empty())
    line += L", özgün adı \"" + check.originalName + L"\"";
  line += L"; " + InstalledText(installed);
  if (check.revocation == SignatureCheck::Revocation::Unreachable) {
    line +=
        L"; iptal durumu alınamadı (sunucuya ulaşılamadı), dosya bu "
        L"yüzden reddedilmedi";
  }
  switch (verdict.kind) {
    case Kind::Accepted:
      return line + L"; kabul edildi";
    case Kind::Older:
      return line + L"; kurulu sürüm daha yeni, değiştirilmeyecek";
    case Kind::OtherProgram:
      return line + L"; özgün adı kurulu dosyanınkiyle aynı değil, reddedildi";
    case Kind::RepeatedSubject:
      return line + L"; sertifika adında yinelenen alan var, reddedildi";
    default:
      return line + L"; reddedildi";
  }
}

}  // namespace

// ---------------------------------------------------------------------------

std::wstring EndingSummary(const std::wstring& text) {
  return text.empty() ? L"kullanıcı vazgeçti" : OneLine(text);
}

std::wstring EndingLine(Outcome outcome, const std::wstring& text) {
  return L"Sonuç (çıkış kodu " + std::to_wstring(static_cast<int>(outcome)) +
         L"): " + EndingSummary(text);
}

bool IsBlank(const std::wstring& text) {
  for (wchar_t c : text) {
    if (static_cast<unsigned long>(c) > 32) return false;
  }
  return true;
}

namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// "X:\" at `at`.
bool DriveRootAt(const std::wstring& text, size_t at) {
  return text.size() >= at + 3 && IsDriveLetter(text[at]) &&
         text[at + 1] == L':' && IsSeparator(text[at + 2]);
}

// "server\share" at `at`: two names that are not empty, the server's not
// one of the local device prefixes "." and "?".
bool ServerShareAt(const std::wstring& text, size_t at) {
  const size_t slash = text.find_first_of(L"\\/", at);
  if (slash == std::wstring::npos || slash == at) return false;
  const std::wstring server = text.substr(at, slash - at);
  if (server == L"." || server == L"?") return false;
  const size_t end = text.find_first_of(L"\\/", slash + 1);
  return (end == std::wstring::npos ? text.size() : end) > slash + 1;
}

}  // namespace

bool IsAbsoluteFolder(const std::wstring& text) {
  if (DriveRootAt(text, 0)) return true;
  if (text.size() < 2 || !IsSeparator(text[0]) || !IsSeparator(text[1])) {
    return false;
  }
  // The long-path prefix, which takes only "\" and no normalising.
  if (text.compare(0, 4, L"\\\\?\\") == 0) {
    if (DriveRootAt(text, 4)) return text[6] == L'\\';
    const bool unc = text.size() >= 8 && std::towupper(text[4]) == L'U' &&
                     std::towupper(text[5]) == L'N' &&
                     std::towupper(text[6]) == L'C' && text[7] == L'\\';
    return unc && ServerShareAt(text, 8);
  }
  return ServerShareAt(text, 2);
}

std::wstring ProductFolder(const std::wstring& folderText) {
  if (!folderText.empty() && folderText.back() == L'\\') return folderText;
  return folderText + L'\\';
}

std::wstring ExeFolder(const std::wstring& exePath) {
  const auto slash = exePath.find_last_of(L'\\');
  return slash == std::wstring::npos ? std::wstring()
                                     : exePath.substr(0, slash + 1);
}

std::wstring WorkFolder(const std::wstring& exePath) {
  return ExeFolder(exePath) + L"Updates";
}

std::unique_ptr<PendingCheck> PackageOperations::StartCheck(HeldFile& file) {
  return std::make_unique<FinishedCheck>(CheckUpdater(file));
}

std::wstring SessionOperations::WorkFolderPath() {
  return WorkFolder(ExecutablePath());
}

unsigned long long SessionOperations::ClockMs() {
  return static_cast<unsigned long long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

std::wstring ExtractFolder(const std::wstring& workFolder) {
  return workFolder + L"\\UpdaterGuncel";
}

std::wstring ArchivePath(const std::wstring& workFolder) {
  return workFolder + L"\\UpdaterGuncel.zip";
}

std::wstring DefaultArchiveAddress() {
  return std::wstring(L"http://") + ZEDUZAZU_UPDATE_HOST + kPackagePath;
}

std::wstring ArchiveAddress(const std::wstring& override) {
  return override.empty() ? DefaultArchiveAddress() : override;
}

namespace {

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
           return std::towlower(x) == std::towlower(y);
         });
}

// The n-th choice of a name beside `target`: "<target><suffix>", then
// "<target><suffix>-2", ...
std::wstring NumberedName(const std::wstring& target, const wchar_t* suffix,
                          unsigned attempt) {
  std::wstring name = target + suffix;
  if (attempt > 0) name += L"-" + std::to_wstring(attempt + 1);
  return name;
}

// Plain Win32 paths: 260 characters with the terminating zero; a folder
// being created must leave room for an 8.3 file name (248).
constexpr size_t kMaxPath = 259;
constexpr size_t kMaxNewFolder = 247;
// The longest name the run or the archive component puts into the unpack
// folder: "vupdater9.exe" while it is written ("<name>.zip~15.tmp").
constexpr size_t kLongestUnpackedName = 13 + 11;

// Copies with `copy` to the first of the names `nameFor(target, attempt)`
// that is free, named in `*name`. A name an earlier run left (perhaps the
// only copy of an original the user was told about) is never reused.
template <typename Copy>
FileError CopyToFreshName(const std::wstring& target,
                          std::wstring (*nameFor)(const std::wstring&,
                                                  unsigned),
                          std::wstring* name, Copy copy) {
  FileError error = FileError::Exists;
  for (unsigned attempt = 0;
       attempt < kNameAttempts && error == FileError::Exists; ++attempt) {
    *name = nameFor(target, attempt);
    error = copy(*name);
  }
  return error;
}

}  // namespace

std::wstring StagedName(const std::wstring& target, unsigned attempt) {
  return NumberedName(target, L".zfx-yeni", attempt);
}

std::wstring BackupName(const std::wstring& target, unsigned attempt) {
  return NumberedName(target, L".zfx-yedek", attempt);
}

bool WorkPathsFit(const std::wstring& workFolder) {
  const std::wstring extract = ExtractFolder(workFolder);
  return ArchivePath(workFolder).size() <= kMaxPath &&
         extract.size() <= kMaxNewFolder &&
         extract.size() + 1 + kLongestUnpackedName <= kMaxPath;
}

int FileVersion::Compare(const FileVersion& other) const {
  if (known != other.known) return known ? 1 : -1;
  for (size_t i = 0; i < 4; ++i) {
    if (parts[i] != other.parts[i]) return parts[i] < other.parts[i] ? -1 : 1;
  }
  return 0;
}

std::wstring FileVersion::Text() const {
  if (!known) return L"(yok)";
  return std::to_wstring(parts[0]) + L"." + std::to_wstring(parts[1]) + L"." +
         std::to_wstring(parts[2]) + L"." + std::to_wstring(parts[3]);
}

Publisher ParsePublisher(const std::wstring& text) {
  Publisher publisher;
  const auto bar = text.find(L'|');
  if (bar == std::wstring::npos) {
    publisher.commonName = text;
    return publisher;
  }
  const auto second = text.find(L'|', bar + 1);
  if (second == std::wstring::npos) {
    publisher.organization = text.substr(0, bar);
    publisher.commonName = text.substr(bar + 1);
  } else {
    publisher.country = text.substr(0, bar);
    publisher.organization = text.substr(bar + 1, second - bar - 1);
    publisher.commonName = text.substr(second + 1);
  }
  return publisher;
}

Publisher PinnedPublisher() { return ParsePublisher(ZEDUZAZU_PUBLISHER); }

std::wstring ProductProgramName(const std::wstring& productFolder) {
  std::wstring folder = productFolder;
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  const auto slash = folder.find_last_of(L"\\:");
  const std::wstring last =
      slash == std::wstring::npos ? folder : folder.substr(slash + 1);
  return last.empty() ? std::wstring() : last + L".exe";
}

Expectation ExpectedPublisher(const Publisher& pinned,
                              const InstalledSigners& installed, size_t index) {
  Expectation expected;
  if (pinned.Known()) {
    expected.source = Expectation::Source::Pinned;
    expected.publisher = pinned;
    return expected;
  }
  const size_t own = index == 0 ? 0 : 1;
  const struct {
    const InstalledProgram& program;
    Expectation::Source source;
  } asked[] = {
      {installed.updaters[own], Expectation::Source::ReplacedFile},
      {installed.updaters[1 - own], Expectation::Source::OtherUpdater},
      {installed.product, Expectation::Source::Product},
  };
  for (const auto& ask : asked) {
    if (ask.program.name.empty() || !ask.program.check.intact) continue;
    expected.source = ask.source;
    expected.publisher = ask.program.check.signer;
    expected.namedBy = ask.program.name;
    return expected;
  }
  // The other programs speak only together: each publisher they name, once.
  std::vector<Publisher> found;
  const InstalledProgram* first = nullptr;
  for (const InstalledProgram& other : installed.others) {
    if (other.name.empty() || !other.check.intact) continue;
    if (!first) first = &other;
    const Publisher& signer = other.check.signer;
    const bool seen = std::any_of(
        found.begin(), found.end(),
        [&](const Publisher& p) { return p == signer && !signer.repeated; });
    if (!seen) found.push_back(signer);
  }
  if (installed.unreadable) {
    // A program that could not be read might name someone else.
    expected.source = Expectation::Source::Unreadable;
    expected.found = found;
    return expected;
  }
  if (found.size() > 1) {
    expected.source = Expectation::Source::Disagreement;
    expected.found = found;
    return expected;
  }
  if (first) {
    expected.source = Expectation::Source::OtherPrograms;
    expected.publisher = first->check.signer;
    expected.namedBy = first->name;
    return expected;
  }
  expected.source = Expectation::Source::AnyTrusted;
  return expected;
}

UpdaterVerdict JudgeUpdater(const Publisher& pinned,
                            const InstalledSigners& installed, size_t index,
                            const SignatureCheck& candidate) {
  UpdaterVerdict verdict;
  verdict.expected = ExpectedPublisher(pinned, installed, index);
  using Kind = UpdaterVerdict::Kind;
  using Source = Expectation::Source;
  auto is = [&verdict](Kind kind) {
    verdict.kind = kind;
    return verdict;
  };
  switch (candidate.verdict) {
    case SignatureCheck::Verdict::NotProgram:
      return is(Kind::NotProgram);
    case SignatureCheck::Verdict::Untrusted:
      return is(Kind::Untrusted);
    case SignatureCheck::Verdict::Revoked:
      return is(Kind::Revoked);
    case SignatureCheck::Verdict::Trusted:
      break;
  }
  if (candidate.signer.repeated) return is(Kind::RepeatedSubject);
  switch (verdict.expected.source) {
    case Source::Unreadable:
      return is(Kind::Unreadable);
    case Source::Disagreement:
      return is(Kind::Disagreement);
    case Source::AnyTrusted:
      break;
    default:
      if (candidate.signer != verdict.expected.publisher)
        return is(Kind::OtherPublisher);
      break;
  }
  const InstalledProgram& replaced = installed.updaters[index == 0 ? 0 : 1];
  if (!replaced.name.empty()) {
    const std::wstring& name = replaced.check.originalName;
    if (!name.empty() && !SameNameIgnoringCase(name, candidate.originalName))
      return is(Kind::OtherProgram);
    if (replaced.check.intact && replaced.check.version.known &&
        replaced.check.version.Compare(candidate.version) > 0)
      return is(Kind::Older);
  }
  return is(Kind::Accepted);
}

std::wstring PublisherName(const Publisher& publisher) {
  std::wstring name;
  if (publisher.organization.empty() ||
      publisher.organization == publisher.commonName) {
    name = publisher.commonName.empty() ? publisher.organization
                                        : publisher.commonName;
  } else if (publisher.commonName.empty()) {
    name = publisher.organization;
  } else {
    name = publisher.commonName + L" (" + publisher.organization + L")";
  }
  if (!publisher.country.empty()) name += L", " + publisher.country;
  return name;
}

// ---------------------------------------------------------------------------

std::wstring DownloadCauseText(DownloadResult::Cause cause) {
  using Cause = DownloadResult::Cause;
  switch (cause) {
    case Cause::None:
      return L"başarılı";
    case Cause::Unreachable:
      return L"sunucuya bağlanılamadı";
    case Cause::Broken:
      return L"bağlantı aktarım bitmeden koptu";
    case Cause::TimedOut:
      return L"sunucu zamanında yanıt vermedi";
    case Cause::ServerError:
      return L"sunucu hatası";
    case Cause::Refused:
      return L"sunucu paketi vermedi";
    case Cause::NotArchive:
      return L"gelen yanıt bir ZIP arşivi değil";
    case Cause::TooLarge:
      return L"paket 512 MiB sınırından büyük";
    case Cause::DiskFull:
      return L"diskte 64 MiB boş yer kalmayacaktı";
    case Cause::Stalled:
      return L"aktarım durdu (60 saniyede 16 KiB'tan az)";
    case Cause::Silent:
      return L"60 saniye hiçbir şey gelmedi";
    case Cause::TooLong:
      return L"indirme denemeleriyle birlikte 30 dakikayı aştı";
    case Cause::WriteFailed:
      return L"paket dosyasına yazılamadı";
    case Cause::Other:
      break;
  }
  return L"indirme hizmeti başarısız oldu";
}

std::wstring DownloadLine(unsigned attempt, const DownloadResult& result) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring code = L"0x";
  for (int shift = 28; shift >= 0; shift -= 4) {
    code += kHex[(result.serviceCode >> shift) & 0xF];
  }
  std::wstring line = L"İndirme denemesi " + std::to_wstring(attempt) + L": " +
                      DownloadCauseText(result.cause) + L"; HTTP " +
                      (result.httpStatus ? std::to_wstring(result.httpStatus)
                                         : std::wstring(L"yanıtı yok")) +
                      L"; hizmet " + code;
  if (!result.serviceCodeName.empty()) line += L" " + result.serviceCodeName;
  line += L"; " + std::to_wstring(result.received) + L" / " +
          (result.announced < 0 ? std::wstring(L"bilinmeyen")
                                : std::to_wstring(result.announced)) +
          L" bayt; " + std::to_wstring(result.milliseconds) + L" ms";
  return line;
}

DownloadResult DownloadToFile(PackageOperations& package,
                              SessionOperations& session,
                              const std::wstring& address, HeldFile& archive) {
  const unsigned tries = 1 + sizeof(kRetryDelaysMs) / sizeof(kRetryDelaysMs[0]);
  // Measured on the clock, not summed from what each try reports: whatever
  // a try or a pause really took counts against the whole.
  const unsigned long long start = session.ClockMs();
  const auto left = [&session, start]() -> unsigned long {
    const unsigned long long now = session.ClockMs();
    const unsigned long long spent = now > start ? now - start : 0;
    return spent >= kMaxTransferMs
               ? 0
               : static_cast<unsigned long>(kMaxTransferMs - spent);
  };
  const auto outOfTime = [&session](unsigned long rest) {
    session.Log(L"İndirme yeniden denenmedi: 30 dakikalık süreden " +
                std::to_wstring(rest) + L" ms kaldı");
  };
  DownloadResult result;
  unsigned long limit = left();
  for (unsigned attempt = 1;; ++attempt) {
    result = package.Download(address, archive, limit);
    session.Log(DownloadLine(attempt, result));
    if (result.Succeeded() || !result.Transient() || attempt == tries) break;
    const unsigned pause = kRetryDelaysMs[attempt - 1];
    const unsigned long before = left();
    if (before < pause + kMinTryMs) {
      outOfTime(before);
      break;
    }
    session.Wait(pause);
    // The pause may have taken longer than asked.
    limit = left();
    if (limit < kMinTryMs) {
      outOfTime(limit);
      break;
    }
  }
  return result;
}

Replacement ReplaceFile(FileOperations& ops, const std::wstring& target,
                        HeldFile* source) {
  Replacement result;
  if (!source) return result;  // NoSource: target untouched
  // What is already right is not rewritten: nothing is staged or copied
  // aside, so a repaired machine needs no right over the folder.
  if (ops.FileExists(target) &&
      ops.SameBytes(*source, target, &result.installedSha256)) {
    result.outcome = Replacement::Outcome::Unchanged;
    result.previousSha256 = result.installedSha256;
    return result;
  }

  auto fail = [&](FileError error) {
    result.outcome = Replacement::Outcome::Failed;
    result.error = error == FileError::None ? FileError::Other : error;
    return result;
  };

  // The new bytes are complete beside the target before anything changes.
  std::wstring staged;
  FileError error = CopyToFreshName(
      target, StagedName, &staged, [&](const std::wstring& name) {
        return ops.CopyHeldToNewFile(*source, name, &result.installedSha256);
      });
  if (error != FileError::None) return fail(error);

  std::wstring backup;
  if (ops.FileExists(target)) {
    // A copy of the original, so that a later failure can put it back.
    error = CopyToFreshName(
        target, BackupName, &backup, [&](const std::wstring& name) {
          return ops.CopyToNewFile(target, name, &result.previousSha256);
        });
    if (error != FileError::None) {
      ops.RemoveFile(staged);
      return fail(error);
    }
  }

  // One rename: the target is the old file or the new one, never absent.
  error = ops.MoveReplace(staged, target);
  if (error != FileError::None) {
    ops.RemoveFile(staged);
    if (!backup.empty()) ops.RemoveFile(backup);
    return fail(error);
  }

  result.outcome = Replacement::Outcome::Replaced;
  result.backup = backup;
  return result;
}

void CommitReplacement(FileOperations& ops, const Replacement& done) {
  if (!done.backup.empty()) ops.RemoveFile(done.backup);
}

bool RollBackReplacement(FileOperations& ops, const std::wstring& target,
                         const Replacement& done) {
  if (done.outcome != Replacement::Outcome::Replaced) return true;
  if (done.backup.empty()) {
    // There was nothing before: take the new file away again.
    ops.RemoveFile(target);
    return !ops.FileExists(target);
  }
  return ops.MoveReplace(done.backup, target) == FileError::None;
}

// ---------------------------------------------------------------------------

Outcome RepairRun(RepairWindow& window, RepairOperations& ops,
                  RunReport* report) {
  return RepairRun(window, ops, PinnedPublisher(), report);
}

namespace {

// How a phase ends the run: the ending and its message, filled.
struct Stop {
  Ending ending;
  std::wstring text;
};
using Next = std::optional<Stop>;  // empty: the run goes on

Stop Say(Ending ending, const Slots& slots = Slots()) {
  return Stop{ending, EndingText(ending, slots)};
}

// How each refusal of an updater ends the run.
struct RefusalEnding {
  UpdaterVerdict::Kind kind;
  Ending ending;
};
constexpr RefusalEnding kRefusals[] = {
    {UpdaterVerdict::Kind::NotProgram, Ending::NotProgram},
    {UpdaterVerdict::Kind::Untrusted, Ending::Untrusted},
    {UpdaterVerdict::Kind::Revoked, Ending::Revoked},
    {UpdaterVerdict::Kind::RepeatedSubject, Ending::RepeatedSubject},
    {UpdaterVerdict::Kind::Unreadable, Ending::InstalledUnreadable},
    {UpdaterVerdict::Kind::Disagreement, Ending::Disagreement},
    {UpdaterVerdict::Kind::OtherPublisher, Ending::OtherPublisher},
    {UpdaterVerdict::Kind::OtherProgram, Ending::OtherProgram},
};

// One run of the repair, as a sequence of phases. What a phase holds is a
// member, so it is held until the run returns, after the ending's message
// and the log's last line; members end in the reverse order of their
// declaration, the way the run took them.
class Run {
 public:
  Run(RepairWindow& window, FileOperations& files, PackageOperations& package,
      SessionOperations& session, const Publisher& pinned, RunReport& report)
      : window_(window),
        files_(files),
        package_(package),
        session_(session),
        pinned_(pinned),
        report_(report) {}

  Outcome Go() {
    Next stop = ChooseFolder();
    if (!stop) stop = ClaimWorkFolder();
    if (!stop) stop = TakeLocks();
    if (!stop) stop = PrepareWorkFolder();
    if (!stop) stop = Fetch();
    if (!stop) stop = Unpack();
    if (!stop) stop = Verify();
    if (!stop) stop = Install();
    return End(stop ? *stop : Say(Ending::Finished));
  }

 private:
  // Every ending: its message, then the log's last line with its code.
  // The log is written while the run still holds the work folder it lies
  // in: once the holds are gone, the folder could be moved away and the
  // lines lost, or a link put in its place.
  Outcome End(const Stop& stop) {
    const Outcome outcome = RowOf(stop.ending).outcome;
    if (!stop.text.empty()) session_.ShowMessage(stop.text);
    report_.ending = EndingSummary(stop.text);
    session_.Log(EndingLine(outcome, stop.text));
    session_.FlushLog();
    return outcome;
  }

  // The folder as entered, then the user's consent: nothing is touched
  // before the user agreed.
  Next ChooseFolder() {
    const std::wstring folderText = window_.FolderText();
    productFolder_ = ProductFolder(folderText);
    report_.folder = productFolder_;
    session_.Log(L"Delvent klasörü: \"" + productFolder_ + L"\"");
    // Only an absolute path: any other would be taken relative to wherever
    // the tool was started (and "Delvent" is what the edit shows without an
    // uninstall record).
    if (!IsAbsoluteFolder(folderText) || !files_.FolderExists(productFolder_)) {
      return Say(Ending::FolderNotFound);
    }
    if (!session_.Confirm(kConfirmStart)) return Say(Ending::Declined);
    return std::nullopt;
  }

  // The work folder sits beside the tool, never inside Delvent's folder.
  // It lies where other programs may write (often Downloads): from here on
  // it is held, so that it cannot be renamed away or replaced by a link.
  Next ClaimWorkFolder() {
    address_ = ArchiveAddress(session_.EnvironmentValue(kAddressVariable));
    const std::wstring exePath = session_.ExecutablePath();
    workFolder_ = session_.WorkFolderPath();
    extractFolder_ = ExtractFolder(workFolder_);
    archivePath_ = ArchivePath(workFolder_);
    for (size_t i = 0; i < 2; ++i) {
      targets_[i] = productFolder_ + kUpdaterNames[i];
    }
    if (!WorkPathsFit(workFolder_)) {
      return Say(Ending::PathTooLong, {{L"klasör", ExeFolder(exePath)}});
    }
    const FileError error = files_.HoldFolder(workFolder_, false, &workHold_);
    if (error != FileError::None) return WorkPlace(workFolder_, error);
    // Lines of an ending that an error cuts short are written while it is
    // held too.
    flusher_.emplace(session_);
    return std::nullopt;
  }

  // One run at a time on this work folder and on Delvent's folder, in any
  // instance of the tool and any session, whatever path either was reached
  // by: the locks belong to the held folders themselves.
  Next TakeLocks() {
    FileError error = files_.LockHeldFolder(*workHold_, &workLock_);
    if (error == FileError::InUse) return Say(Ending::AlreadyRunning);
    if (error != FileError::None) return WorkPlace(workFolder_, error);
    // A folder that cannot be held (gone since, or unreadable) is no folder
    // the run can use; only its lock being taken means another run.
    if (files_.HoldProductFolder(productFolder_, &productHold_) !=
        FileError::None) {
      return Say(Ending::FolderNotFound);
    }
    error = files_.LockHeldFolder(*productHold_, &productLock_);
    if (error == FileError::InUse) return Say(Ending::AlreadyRunning);
    if (error != FileError::None) return Say(Ending::FolderNotFound);
    return std::nullopt;
  }

  // The previous run's leftovers go; the unpack folder and the package
  // file are made new and held.
  Next PrepareWorkFolder() {
    // A leftover that survives would be taken for this run's download:
    // stop before downloading instead.
    if (files_.FileExists(archivePath_) || files_.FolderExists(archivePath_)) {
      files_.RemoveFile(archivePath_);
    }
    if (files_.FolderExists(extractFolder_)) {
      files_.DeleteFolderToRecycleBin(extractFolder_);
    }
    for (const std::wstring& leftover : {archivePath_, extractFolder_}) {
      if (files_.FileExists(leftover) || files_.FolderExists(leftover)) {
        return Say(Ending::LeftoverStays, {{L"yol", leftover}});
      }
    }
    FileError error = files_.HoldFolder(extractFolder_, true, &extractHold_);
    if (error != FileError::None) return WorkPlace(extractFolder_, error);
    // The package file is the run's own from its creation: the download
    // writes it and the unpacker reads it through this hold, and nobody
    // else can write it, rename it or put a link in its place meanwhile.
    error = files_.CreatePackageFile(archivePath_, &archive_);
    if (error != FileError::None) return WorkPlace(archivePath_, error);
    return std::nullopt;
  }

  // The download, while the window shows the run busy. A failed download
  // is not unpacked; nothing of it is installed.
  Next Fetch() {
    // Who signed what is installed, and what the installed updaters are, is
    // learned while the package downloads (with a pinned publisher too: the
    // updaters' names and versions still count).
    package_.StartSignerLookup(productFolder_);
    // The busy state, visible before the download starts.
    window_.SetStartEnabled(false);
    window_.SetStartCaption(kBusyCaption);
    window_.RepaintStart();
    session_.PumpMessages();
    // From here on every ending restores the start button, after the
    // ending's message has been closed.
    restorer_.emplace(window_);

    session_.Log(L"Adres: " + address_);
    const DownloadResult fetched =
        DownloadToFile(package_, session_, address_, *archive_);
    if (!fetched.Succeeded()) {
      session_.Log(L"İndirme: başarısız");
      return Say(Ending::DownloadFailed);
    }
    session_.Log(L"İndirme: başarılı, " + std::to_wstring(fetched.received) +
                 L" bayt");
    return std::nullopt;
  }

  // Only what the component wrote in this run and holds counts as
  // unpacked; a file someone else put into the folder does not. Each
  // updater's check starts the moment it is written and held: the first
  // is checked while the rest of the package unpacks, and the two checks
  // run side by side.
  Next Unpack() {
    unpacked_ = package_.Unpack(*archive_, extractFolder_,
                                [this](size_t i, HeldFile& file) {
                                  if (i < 2 && !checks_[i])
                                    checks_[i] = package_.StartCheck(file);
                                });
    session_.Log(
        L"Paket: " + std::to_wstring(unpacked_.written.size()) +
        L" dosya açıldı" +
        (unpacked_.complete ? L"" : L"; hata: " + OneLine(unpacked_.failure)));
    for (size_t i = 0; i < 2; ++i) held_[i] = unpacked_.updaters[i].get();
    if (!held_[0]) {
      // No archive at all counts as a failed download.
      if (!unpacked_.archiveValid) return Say(Ending::DownloadFailed);
      if (!unpacked_.complete) return Say(Ending::NoUpdaterDamaged);
      return Say(Ending::NoUpdater);
    }
    // A package that did not unpack whole is never installed from: half of
    // it would leave Delvent as broken as before.
    if (!unpacked_.complete) return Say(Ending::PackageDamaged);
    return std::nullopt;
  }

  // Each updater is held from its creation until it is copied, so the
  // bytes checked are the bytes installed; each must be a program, signed
  // under a trusted root by the publisher of what is installed. Every
  // updater is judged before anything is replaced: one refused, or older
  // than what is installed, leaves both as they are.
  Next Verify() {
    installed_ = package_.InstalledSignersOf();
    for (size_t i = 0; i < 2; ++i) {
      if (held_[i]) continue;
      // Not in the package: the installed one stays as it is.
      session_.Log(AbsentLine(kUpdaterNames[i], installed_.updaters[i]));
    }
    std::wstring newer;
    for (size_t i = 0; i < 2; ++i) {
      if (!held_[i]) continue;
      const SignatureCheck check =
          checks_[i] ? checks_[i]->Result() : package_.CheckUpdater(*held_[i]);
      const UpdaterVerdict verdict =
          JudgeUpdater(pinned_, installed_, i, check);
      const InstalledProgram& replaced = installed_.updaters[i];
      session_.Log(CheckLine(kUpdaterNames[i], check, verdict, replaced));
      for (const RefusalEnding& refusal : kRefusals) {
        if (refusal.kind != verdict.kind) continue;
        return Say(refusal.ending,
                   {{L"vupdater.exe", kUpdaterNames[i]},
                    {L"klasör", productFolder_},
                    {L"imzalayan", PublisherName(check.signer)},
                    {L"yayıncı", PublisherName(verdict.expected.publisher)},
                    {L"yayıncılar", QuotedNames(verdict.expected.found)},
                    {L"özgün ad", check.originalName},
                    {L"kurulu ad", replaced.check.originalName}});
      }
      if (verdict.kind == UpdaterVerdict::Kind::Older) {
        newer +=
            (newer.empty() ? L"" : L"\r\n") +
            Fill(kNewerLine, {{L"vupdater.exe", kUpdaterNames[i]},
                              {L"kurulu sürüm", replaced.check.version.Text()},
                              {L"paketteki sürüm", check.version.Text()}});
      }
    }
    // Never older than what is installed: both versions named, nothing
    // replaced.
    if (!newer.empty())
      return Say(Ending::InstalledNewer, {{L"sürümler", newer}});
    return std::nullopt;
  }

  // Both in place, or neither changed.
  Next Install() {
    std::vector<Replacement> done;
    for (size_t i = 0; i < 2; ++i) {
      const Replacement step = ReplaceFile(files_, targets_[i], held_[i]);
      if (step.outcome == Replacement::Outcome::Failed) {
        return RollBack(done, ReplaceEnding(step.error), targets_[i]);
      }
      done.push_back(step);
    }
    for (const Replacement& step : done) CommitReplacement(files_, step);
    for (size_t i = 0; i < done.size(); ++i) LogInstalled(i, done[i]);
    // Said only now that both updaters are in place: Finished.
    return std::nullopt;
  }

  // After a failed replacement: puts back what was replaced before it.
  Stop RollBack(const std::vector<Replacement>& done, Ending failed,
                const std::wstring& target) {
    Stop stop = Say(failed, {{L"hedef", target}});
    std::wstring notRestored;
    for (size_t j = 0; j < done.size(); ++j) {
      // A rollback moves the backup back; one that fails keeps it.
      if (RollBackReplacement(files_, targets_[j], done[j])) continue;
      notRestored += L"\r\n" + EndingText(Ending::RollbackFailed,
                                          {{L"hedef", targets_[j]},
                                           {L"yedek", done[j].backup}});
    }
    if (notRestored.empty()) {
      stop.text += std::wstring(L"\r\n") + kRestoredLine;
    } else {
      stop.ending = Ending::RollbackFailed;
      stop.text += notRestored;
    }
    return stop;
  }

  void LogInstalled(size_t i, const Replacement& step) {
    const std::wstring name = kUpdaterNames[i];
    if (step.outcome == Replacement::Outcome::NoSource) return;
    report_.oldSha256[i] = step.previousSha256;
    report_.newSha256[i] = step.installedSha256;
    if (step.outcome == Replacement::Outcome::Unchanged) {
      session_.Log(name +
                   L" zaten paketteki dosyayla aynı; olduğu gibi bırakıldı"
                   L" (SHA-256 " +
                   Widen(step.installedSha256) + L")");
    }
    if (step.outcome != Replacement::Outcome::Replaced) return;
    session_.Log(name + L" değiştirildi: eski SHA-256 " +
                 (step.previousSha256.empty() ? std::wstring(L"(yoktu)")
                                              : Widen(step.previousSha256)) +
                 L", yeni SHA-256 " + Widen(step.installedSha256));
  }

  Stop WorkPlace(const std::wstring& path, FileError error) {
    return Say(WorkPlaceEnding(error), {{L"yol", path}});
  }

  RepairWindow& window_;
  FileOperations& files_;
  PackageOperations& package_;
  SessionOperations& session_;
  const Publisher pinned_;
  RunReport& report_;
  std::wstring productFolder_, address_, workFolder_, extractFolder_,
      archivePath_;
  std::wstring targets_[2];
  InstalledSigners installed_;
  HeldFile* held_[2] = {nullptr, nullptr};

  // What the run holds, in the order it takes it.
  std::unique_ptr<Hold> workHold_;
  std::optional<LogFlusher> flusher_;
  std::unique_ptr<Hold> workLock_;
  std::unique_ptr<Hold> productHold_;
  std::unique_ptr<Hold> productLock_;
  std::unique_ptr<Hold> extractHold_;
  std::unique_ptr<HeldFile> archive_;
  std::optional<StartButtonRestorer> restorer_;
  // The updaters it wrote stay held until the run returns.
  UnpackResult unpacked_;
  // Their checks, started while unpacking; they end (waited for) before
  // the files they read are let go.
  std::unique_ptr<PendingCheck> checks_[2];
};

}  // namespace

Outcome RepairRun(RepairWindow& window, RepairOperations& ops,
                  const Publisher& pinned, RunReport* report) {
  RunReport unasked;
  return Run(window, ops, ops, ops, pinned, report ? *report : unasked).Go();
}

}  // namespace repair
