/*
 * Turns what a check or repair run has gathered into text: the reason an installed updater needs
 * repair, a CSV header and row, and the help. Nothing here opens a file or reads the clock;
 * callers pass in signatures, hashes and time fields. A check asks NeedsOtherPrograms first, since
 * the lookup's answer may have to be widened before CheckProblem judges each updater against that
 * answer minus its own entry. For the result file, RunSummary holds the run's data, and
 * ResultHeader and ResultLine share Join and Field, so both lines are quoted alike.
 */
#include "app/fleet_rules.h"

#include <cstdio>
#include <cwchar>

#include "platform/run_log_text.h"

namespace app {

using repair::Publisher;
using repair::SignatureCheck;

repair::InstalledSigners WithoutUpdater(repair::InstalledSigners installed,
                                        size_t index) {
  // The parameter is a copy, so the caller's lookup keeps both entries for judging the other
  // updater.
  installed.updaters[index == 0 ? 0 : 1] = repair::InstalledProgram();
  return installed;
}

bool NeedsOtherPrograms(const repair::InstalledSigners& installed) {
  if (installed.product.check.intact) return false;
  const bool intact[2] = {installed.updaters[0].check.intact,
                          installed.updaters[1].check.intact};
  // With {true, false}, leaving out updater 0 removes the last intact signature, so the others
  // must be asked. With both intact each can speak for the other; with neither, leaving one out
  // loses no intact signature.
  return intact[0] != intact[1];
}

namespace {

std::wstring Quoted(const Publisher& publisher) {
  return L"\"" + repair::PublisherName(publisher) + L"\"";
}

// Where the expected publisher was learned, for the check's reason.
std::wstring NamedBy(const repair::Expectation& expected) {
  using Source = repair::Expectation::Source;
  // Each text brings its own leading blank and parentheses, so the caller can append it directly,
  // even when it is empty.
  switch (expected.source) {
    case Source::Pinned:
      return L" (derlemede sabit)";
    case Source::OtherPrograms:
      return L" (kurulu diğer programlar, ilki " + expected.namedBy + L")";
    default:
      return expected.namedBy.empty() ? std::wstring()
                                      : L" (kurulu " + expected.namedBy + L")";
  }
}

}  // namespace

// The result is a fragment without a final stop, because the caller puts it after the file name
// and joins the fragments of both updaters with "; ".
std::wstring CheckProblem(const repair::Publisher& pinned,
                          const repair::InstalledSigners& installed,
                          const InstalledUpdater (&updaters)[2], size_t index) {
  const InstalledUpdater& updater = updaters[index];
  // An absent second updater gives the same "" as a correct one; callers that report the two
  // differently must look at `present` themselves. Both early returns come before the judging,
  // which needs a signature check made on a file that was read.
  if (!updater.present) return index == 0 ? L"yok" : L"";
  if (!updater.readable) return L"okunamadı (başka bir program kullanıyor)";
  const repair::UpdaterVerdict verdict = repair::JudgeUpdater(
      pinned, WithoutUpdater(installed, index), index, updater.check);
  using Kind = repair::UpdaterVerdict::Kind;
  switch (verdict.kind) {
    case Kind::NotProgram:
      return L"Windows programı değil";
    case Kind::Untrusted:
      return L"geçerli imza yok";
    case Kind::Revoked:
      return L"imza sertifikası iptal edilmiş";
    case Kind::RepeatedSubject:
      return L"sertifika adında yinelenen alan var";
    // The updater itself was readable, as tested above; here it is another installed program that
    // could not be read, so no publisher can be expected.
    case Kind::Unreadable:
      return L"yayıncısı belirlenemedi: kurulu bir program okunamadı "
             L"(başka bir program kullanıyor); onarımın güvenli olduğu "
             L"söylenemez";
    case Kind::Disagreement: {
      std::wstring names;
      for (const Publisher& found : verdict.expected.found) {
        names += (names.empty() ? L"" : L", ") + Quoted(found);
      }
      return L"yayıncısı belirlenemedi: kurulu programlar farklı "
             L"yayıncıları gösteriyor (" +
             names + L"); onarımın güvenli olduğu söylenemez";
    }
    case Kind::OtherPublisher:
      // A repeated subject equals no publisher, itself included.
      if (verdict.expected.publisher.repeated) {
        return L"yayıncısı belirlenemedi: " +
               (verdict.expected.namedBy.empty() ? L"beklenen yayıncı"
                                                 : verdict.expected.namedBy) +
               L" sertifika adında yinelenen alan taşıyor; " +
               L"onarımın güvenli olduğu söylenemez";
      }
      return L"imzalayan " + Quoted(updater.check.signer) + L", beklenen " +
             Quoted(verdict.expected.publisher) + NamedBy(verdict.expected);
    case Kind::Accepted:
    // Without its own entry nothing compares the updater with itself.
    case Kind::OtherProgram:
    // An older updater is no problem for the check, so it ends in the empty text like an accepted
    // one.
    case Kind::Older:
      break;
  }
  return L"";
}

// ---------------------------------------------------------------------------

void RunSummary::Take(const repair::RunReport& report) {
  // An empty ending or folder keeps what the summary already holds, such as a folder set before
  // the run. The hashes below are copied even when empty.
  if (!report.ending.empty()) ending = report.ending;
  if (!report.folder.empty()) folder = report.folder;
  for (size_t i = 0; i < 2; ++i) {
    oldSha256[i] = report.oldSha256[i];
    newSha256[i] = report.newSha256[i];
  }
}

std::wstring IsoLocalTime(int year, int month, int day, int hour, int minute,
                          int second, int offsetMinutes) {
  // The sign is split off first because division and remainder of a negative number would both be
  // negative. An offset of -210 gives '-', 210 / 60 = 3 and 210 % 60 = 30, so "-03:30".
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                year, month, day, hour, minute, second,
                offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  // The text is plain ASCII, so widening it character by character is enough.
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled. A leading "=", "+", "-" or "@" would make a spreadsheet
// run the field as a formula: such a field is quoted and led by a quote.
std::string Field(const std::string& text) {
  const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' ||
                                         text[0] == '-' || text[0] == '@');
  // A formula such as =A1 may hold no character that needs quoting, so it has to be tested
  // separately. Searching bytes is right for UTF-8, where these ASCII values do not occur inside a
  // longer character.
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    // For example, a"b becomes "a""b", and =A1 becomes "'=A1".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    // The comma depends on position, not content, so an empty field keeps its column: a, nothing,
    // b gives a,,b.
    if (i) line += ',';
    line += Field(fields[i]);
  }
  return line + "\r\n";
}

}  // namespace

std::string ResultHeader() {
  // The twelve names must stay in the order of ResultLine's fields, or values land under the wrong
  // heading. Names with Turkish letters go through Utf8, so their bytes don't depend on the
  // compiler's narrow character set.
  return Join({platform::Utf8(L"zaman"), platform::Utf8(L"bilgisayar"),
               platform::Utf8(L"kullanıcı"), platform::Utf8(L"sürüm"),
               platform::Utf8(L"kip"), platform::Utf8(L"çıkış kodu"),
               platform::Utf8(L"sonuç"), platform::Utf8(L"Delvent klasörü"),
               "vupdater.exe eski SHA-256", "vupdater.exe yeni SHA-256",
               "vupdater9.exe eski SHA-256", "vupdater9.exe yeni SHA-256"});
}

std::string ResultLine(const RunSummary& s) {
  return Join({platform::Utf8(s.time), platform::Utf8(s.computer),
               platform::Utf8(s.user), platform::Utf8(s.version),
               platform::Utf8(s.mode), std::to_string(s.exitCode),
               platform::Utf8(s.ending), platform::Utf8(s.folder),
               s.oldSha256[0], s.newSha256[0], s.oldSha256[1], s.newSha256[1]});
}

// ---------------------------------------------------------------------------

std::wstring HelpText(const std::wstring& version) {
  // The switches and exit codes are typed out by hand: a change in ParseArguments or
  // repair::Outcome has to be repeated here.
  return L"ZeduzazuFix " + version +
         L"\r\nDelvent'in güncelleyicilerini (vupdater.exe, vupdater9.exe) "
         L"onarır.\r\n\r\n"
         L"Seçenekler:\r\n"
         L"  (seçeneksiz)\tpencere açılır, onarım sorulup yapılır\r\n"
         L"  /sessiz\tpencere ve soru olmadan onarır; sonucu çıkış kodu "
         L"söyler\r\n"
         L"  /denetle\thiçbir şeyi değiştirmeden denetler: 0 ya da 20\r\n"
         L"  /dizin KLASÖR\tDelvent'in klasörü (kayıt defteri yerine)\r\n"
         L"  /paket KAYNAK\tpaket bu dosyadan, UNC yolundan ya da http(s) "
         L"adresinden alınır\r\n"
         L"  /sonuc DOSYA\tçalışmanın sonucu bu CSV dosyasına bir satır "
         L"olarak eklenir\r\n"
         L"  /?\t\tbu yardım\r\n\r\n"
         L"Çıkış kodları:\r\n"
         L"  0\tişlem tamamlandı (/denetle: onarılacak bir şey yok)\r\n"
         L"  1\tbeklenmeyen hata\r\n"
         L"  2\tkomut satırı hatalı; hiçbir şey yapılmadı\r\n"
         L"  3\tDelvent klasörü bulunamadı\r\n"
         L"  4\tbaşka bir onarım çalışıyor (sonra tekrar deneyin)\r\n"
         L"  5\tçalışma klasörü (Updates) kullanılamıyor\r\n"
         L"  6\tpaket indirilemedi ya da ZIP değil (sonra tekrar deneyin)\r\n"
         L"  7\tpakette vupdater.exe yok\r\n"
         L"  8\tpaket bozuk\r\n"
         L"  9\tgüncelleyici reddedildi (imza, yayıncı, program, dosya "
         L"türü)\r\n"
         L"  10\tgüncelleyici kullanımda: Delvent'i kapatın (sonra tekrar "
         L"deneyin)\r\n"
         L"  11\terişim reddedildi ya da dosya salt okunur (yönetici "
         L"olarak çalıştırın)\r\n"
         L"  12\tdeğiştirme başarısız (disk dolu, ...)\r\n"
         L"  13\tgüncelleyici geri konamadı: günlükteki .zfx-yedek "
         L"kopyasına bakın\r\n"
         L"  14\tkullanıcı vazgeçti (yalnız pencerede)\r\n"
         L"  15\tkurulu güncelleyiciler paketteki sürümlerden yeni; hiçbir "
         L"şey değişmedi\r\n"
         L"  20\t/denetle: onarım gerekiyor\r\n\r\n"
         L"Günlük: Updates\\ZeduzazuFix.log (araç bir ağ paylaşımındaysa "
         L"%LOCALAPPDATA%\\ZeduzazuFix\\Updates).";
}

}  // namespace app
