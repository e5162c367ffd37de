#include "app/fleet_rules.h"

#include <cstdio>
#include <cwchar>

#include "platform/run_log_text.h"

namespace app {

using repair::Publisher;
using repair::SignatureCheck;

repair::Publisher CheckedPublisher(const repair::Publisher& pinned,
                                   const repair::InstalledSigners& others,
                                   size_t index) {
  return repair::ExpectedPublisher(pinned, others, index);
}

std::wstring CheckProblem(const repair::Publisher& pinned,
                          const InstalledUpdater (&updaters)[2],
                          const repair::Publisher& otherProgram, size_t index) {
  const InstalledUpdater& updater = updaters[index];
  if (!updater.present) return index == 0 ? L"yok" : L"";
  if (!updater.readable) return L"okunamadı (başka bir program kullanıyor)";
  switch (updater.check.verdict) {
    case SignatureCheck::Verdict::NotProgram:
      return L"Windows programı değil";
    case SignatureCheck::Verdict::Untrusted:
      return L"geçerli imza yok";
    case SignatureCheck::Verdict::Trusted:
      break;
  }
  // Only the others vouch for this one: its own signer is left out.
  repair::InstalledSigners others;
  const InstalledUpdater& sibling = updaters[index == 0 ? 1 : 0];
  if (sibling.present &&
      sibling.check.verdict == SignatureCheck::Verdict::Trusted) {
    others.updaters[index == 0 ? 1 : 0] = sibling.check.signer;
  }
  others.other = otherProgram;
  const Publisher expected = CheckedPublisher(pinned, others, index);
  if (expected.Known() && updater.check.signer != expected) {
    return L"imzalayan \"" + repair::PublisherName(updater.check.signer) +
           L"\", beklenen \"" + repair::PublisherName(expected) + L"\"";
  }
  return L"";
}

// ---------------------------------------------------------------------------

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// ---------------------------------------------------------------------------

void RunSummary::NoteLogLine(const std::wstring& line) {
  static const std::wstring kEnding = L"Sonuç (çıkış kodu ";
  static const std::wstring kFolder = L"Delvent klasörü: \"";
  static const std::wstring kOld = L" değiştirildi: eski SHA-256 ";
  static const std::wstring kNew = L", yeni SHA-256 ";
  if (StartsWith(line, kEnding)) {
    const size_t close = line.find(L"): ", kEnding.size());
    if (close == std::wstring::npos) return;
    exitCode = static_cast<int>(
        std::wcstol(line.c_str() + kEnding.size(), nullptr, 10));
    ending = line.substr(close + 3);
    return;
  }
  if (StartsWith(line, kFolder) && line.size() > kFolder.size() &&
      line.back() == L'"') {
    folder = line.substr(kFolder.size(), line.size() - kFolder.size() - 1);
    return;
  }
  for (size_t i = 0; i < 2; ++i) {
    const std::wstring name = repair::kUpdaterNames[i];
    if (!StartsWith(line, name + kOld)) continue;
    const size_t from = name.size() + kOld.size();
    const size_t split = line.find(kNew, from);
    if (split == std::wstring::npos) return;
    const std::wstring old = line.substr(from, split - from);
    const std::wstring now = line.substr(split + kNew.size());
    oldSha256[i] = old.size() == 64 ? platform::Utf8(old) : std::string();
    newSha256[i] = platform::Utf8(now);
    return;
  }
}

std::wstring IsoLocalTime(int year, int month, int day, int hour, int minute,
                          int second, int offsetMinutes) {
  const int magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[40];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
                year, month, day, hour, minute, second,
                offsetMinutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
  return std::wstring(text, text + std::char_traits<char>::length(text));
}

namespace {

// RFC 4180: a field with a comma, a quote or a line break is quoted, its
// quotes doubled. A leading "=", "+", "-" or "@" would make a spreadsheet
// run the field as a formula: such a field is quoted and led by a quote.
std::string Field(const std::string& text) {
  const bool formula = !text.empty() && (text[0] == '=' || text[0] == '+' ||
                                         text[0] == '-' || text[0] == '@');
  if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) {
    return text;
  }
  std::string quoted = formula ? "\"'" : "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    if (i) line += ',';
    line += Field(fields[i]);
  }
  return line + "\r\n";
}

}  // namespace

std::string ResultHeader() {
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
         L"  9\tgüncelleyici reddedildi (imza, yayıncı, dosya türü)\r\n"
         L"  10\tgüncelleyici kullanımda: Delvent'i kapatın (sonra tekrar "
         L"deneyin)\r\n"
         L"  11\terişim reddedildi ya da dosya salt okunur (yönetici "
         L"olarak çalıştırın)\r\n"
         L"  12\tdeğiştirme başarısız (disk dolu, ...)\r\n"
         L"  13\tgüncelleyici geri konamadı: günlükteki .zfx-yedek "
         L"kopyasına bakın\r\n"
         L"  14\tkullanıcı vazgeçti (yalnız pencerede)\r\n"
         L"  20\t/denetle: onarım gerekiyor\r\n\r\n"
         L"Günlük: Updates\\ZeduzazuFix.log (araç bir ağ paylaşımındaysa "
         L"%LOCALAPPDATA%\\ZeduzazuFix\\Updates).";
}

}  // namespace app
