/*
 * Turns the way a run ended into the text the user sees, by looking up a fixed table of message
 * templates and filling in names from the run. A phase in repair.cpp picks an Ending, directly or
 * from a FileError through WorkPlaceEnding or ReplaceEnding; EndingText then joins that row's
 * message and advice and passes them to Fill. The outcome is read separately through RowOf when
 * the run closes. Nothing here changes after start-up, so calls may come in any order once the
 * strings built from the table exist.
 */
#include "repair/endings.h"

namespace repair {

namespace {
// These two are arrays with a fixed address, so the table can point at them and still be
// initialised at compile time.
constexpr wchar_t kNothingChanged[] = L"Hiçbir dosya değiştirilmedi.";
constexpr wchar_t kNotAccepted[] =
    L"Dosya kabul edilmedi; hiçbir dosya değiştirilmedi.";
}  // namespace

// Verify fills this once for each updater that is older in the package, joins the results with
// line breaks and passes them on as ‹sürümler›. The slot names must match the ones used there
// letter for letter.
const wchar_t kNewerLine[] =
    L"‹vupdater.exe›: kurulu sürüm ‹kurulu sürüm›, paketteki sürüm "
    L"‹paketteki sürüm›";
// Also added when the first replacement fails and there was nothing to put back yet.
const wchar_t kRestoredLine[] = L"Kurulu dosyalar değiştirilmedi.";

// A row is found by its position, so a new Ending needs its row at the same place as in the enum;
// otherwise every later ending shows its neighbour's text and code. Several endings may share one
// outcome: all eight from PathTooLong to LeftoverStays give WorkFolderUnusable. A slot used in a
// row must be supplied by the code that ends the run that way, or its name is shown with the
// brackets.
const EndingRow kEndings[] = {
    {Ending::Finished, Outcome::Finished, L"İşlem tamamlandı. ",
     L"Zeduzazuni tekrar çalıştırabilirsiniz."},
    {Ending::Declined, Outcome::Declined, L"", L""},
    {Ending::FolderNotFound, Outcome::FolderNotFound,
     L"Zeduzazu dizini bulunamadı!", L""},
    {Ending::AlreadyRunning, Outcome::AlreadyRunning,
     L"Başka bir pencerede zaten bir onarım çalışıyor.",
     L"O pencerede işlem bitince tekrar deneyin. Hiçbir dosya değiştirilmedi."},
    {Ending::PathTooLong, Outcome::WorkFolderUnusable,
     L"Aracın bulunduğu klasörün yolu çok uzun:\r\n\"‹klasör›\"",
     L"Aracı daha kısa yollu bir klasöre (örneğin C:\\Araclar) taşıyıp "
     L"tekrar çalıştırın. Hiçbir dosya değiştirilmedi."},
    {Ending::WorkInUse, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor: başka bir program "
     L"kullanıyor.",
     L"Onu kapatıp işlemi tekrar deneyin. Hiçbir dosya değiştirilmedi."},
    {Ending::WorkAccessDenied, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor: erişim reddedildi.",
     L"Aracı yazabildiğiniz bir klasöre (örneğin Masaüstü) kopyalayıp oradan "
     L"çalıştırın. Hiçbir dosya değiştirilmedi."},
    {Ending::WorkNotFound, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor: klasör bulunamadı.",
     L"Aracı yazabildiğiniz bir klasöre kopyalayıp oradan çalıştırın. "
     L"Hiçbir dosya değiştirilmedi."},
    {Ending::WorkExists, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor: bu adda bir dosya var.",
     L"O dosyayı taşıyın veya silin ya da aracı başka bir klasörden "
     L"çalıştırın. Hiçbir dosya değiştirilmedi."},
    {Ending::WorkLink, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor: başka bir yeri gösteren bir "
     L"bağlantı.",
     L"Bağlantıyı kaldırın veya aracı başka bir klasörden çalıştırın. "
     L"Hiçbir dosya değiştirilmedi."},
    {Ending::WorkUnusable, Outcome::WorkFolderUnusable,
     L"Çalışma klasörü \"‹yol›\" kullanılamıyor.",
     L"Aracı yazabildiğiniz bir klasöre kopyalayıp oradan çalıştırın. "
     L"Hiçbir dosya değiştirilmedi."},
    {Ending::LeftoverStays, Outcome::WorkFolderUnusable,
     L"Önceki işlemden kalan \"‹yol›\" silinemedi.",
     L"Bu klasördeki dosyaları kullanan programları kapatıp işlemi tekrar "
     L"deneyin. Hiçbir dosya değiştirilmedi."},
    // No download, no updater in the package and an updater that could not
    // be unpacked say the same; the code and the log tell them apart.
    {Ending::DownloadFailed, Outcome::DownloadFailed,
     L"vupdater.exe bulunamadı!", L""},
    {Ending::NoUpdater, Outcome::UpdaterMissing, L"vupdater.exe bulunamadı!",
     L""},
    {Ending::NoUpdaterDamaged, Outcome::PackageDamaged,
     L"vupdater.exe bulunamadı!", L""},
    {Ending::PackageDamaged, Outcome::PackageDamaged,
     L"İndirilen güncelleme paketi bozuk: dosyalarının hepsi açılamadı.",
     L"Hiçbir dosya değiştirilmedi. İşlemi daha sonra tekrar deneyin."},
    {Ending::NotProgram, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› bir Windows programı değil.",
     L"Paket bozuk veya değiştirilmiş; hiçbir dosya değiştirilmedi."},
    {Ending::Untrusted, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› dosyasının dijital imzası doğrulanamadı.",
     L"Dosya doğru imzalanmamış veya bozuk; hiçbir dosya değiştirilmedi."},
    {Ending::Revoked, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› dosyasının imza sertifikası iptal edilmiş.",
     kNotAccepted},
    {Ending::RepeatedSubject, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› dosyasının imza sertifikasında ülke, kuruluş "
     L"veya ad birden fazla kez geçiyor.",
     kNotAccepted},
    {Ending::InstalledUnreadable, Outcome::InUse,
     L"\"‹klasör›\" klasöründeki programlar okunamadı: başka bir program "
     L"kullanıyor.",
     L"Yeni dosyaların yayıncısı denetlenemedi. Delvent'i kapatıp işlemi "
     L"tekrar deneyin. Hiçbir dosya değiştirilmedi."},
    {Ending::Disagreement, Outcome::Refused,
     L"\"‹klasör›\" klasöründeki programları farklı yayıncılar imzalamış: "
     L"‹yayıncılar›.",
     L"Yeni dosyaların yayıncısı belirlenemedi; hiçbir dosya "
     L"değiştirilmedi."},
    {Ending::OtherPublisher, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› dosyasını \"‹imzalayan›\" imzalamış; "
     L"beklenen yayıncı \"‹yayıncı›\".",
     kNotAccepted},
    {Ending::OtherProgram, Outcome::Refused,
     L"İndirilen ‹vupdater.exe› güncelleyici değil: özgün adı \"‹özgün ad›\", "
     L"kurulu dosyanınki \"‹kurulu ad›\".",
     kNotAccepted},
    {Ending::InstalledNewer, Outcome::InstalledNewer,
     L"Kurulu güncelleyiciler paketteki sürümlerden yeni:\r\n‹sürümler›",
     kNothingChanged},
    {Ending::ReplaceInUse, Outcome::InUse,
     L"\"‹hedef›\" değiştirilemedi: dosya kullanımda.",
     L"Delvent'i kapatıp işlemi tekrar deneyin."},
    {Ending::ReplaceAccessDenied, Outcome::AccessDenied,
     L"\"‹hedef›\" değiştirilemedi: erişim reddedildi.",
     L"Aracı yönetici olarak çalıştırıp işlemi tekrar deneyin."},
    {Ending::ReplaceReadOnly, Outcome::AccessDenied,
     L"\"‹hedef›\" değiştirilemedi: dosya salt okunur.",
     L"Dosyanın Özellikler penceresinde \"Salt okunur\" işaretini kaldırıp "
     L"işlemi tekrar deneyin."},
    {Ending::ReplaceNotFound, Outcome::ReplaceFailed,
     L"\"‹hedef›\" değiştirilemedi: dosya veya klasör bulunamadı.", L""},
    {Ending::ReplaceNoFreeName, Outcome::ReplaceFailed,
     L"\"‹hedef›\" değiştirilemedi: önceki işlemlerden kalan .zfx dosyaları "
     L"çok fazla.",
     L"Bu dosyaları kaldırıp işlemi tekrar deneyin."},
    {Ending::ReplaceFailed, Outcome::ReplaceFailed,
     L"\"‹hedef›\" değiştirilemedi.",
     L"Diskte yer olduğunu denetleyip işlemi tekrar deneyin."},
    // Added, once per updater not put back, to the failed replacement's
    // message.
    {Ending::RollbackFailed, Outcome::RollbackFailed,
     L"\"‹hedef›\" eski hâline döndürülemedi.",
     L"Eski dosyanın kopyası: \"‹yedek›\""},
};
// The header declares the array without a size, so the count can only be worked out here, where
// the rows are visible.
const size_t kEndingCount = sizeof(kEndings) / sizeof(kEndings[0]);

// The index is not checked, and the row's own `ending` field is not compared with the one asked
// for.
const EndingRow& RowOf(Ending ending) {
  return kEndings[static_cast<size_t>(ending)];
}

// Goes through the template once, from left to right, and never scans a value it has put in, so a
// path that itself contains ‹ or › comes out unchanged. With yol = C:\A, "x ‹yol› y" gives "x ",
// then "C:\A", then " y" from the final append.
std::wstring Fill(const std::wstring& text, const Slots& slots) {
  std::wstring filled;
  size_t at = 0;
  while (at < text.size()) {
    const size_t open = text.find(L'‹', at);
    // Passing on npos when there is no opening mark lets the one test below cover both a missing ‹
    // and an unclosed one; the rest of the text is then kept as it stands.
    const size_t close =
        open == std::wstring::npos ? open : text.find(L'›', open);
    if (close == std::wstring::npos) break;
    filled.append(text, at, open - at);
    const std::wstring name = text.substr(open + 1, close - open - 1);
    const std::wstring* value = nullptr;
    for (const auto& slot : slots) {
      // The search goes on after a match, so if a name is given twice the last value wins.
      if (slot.first == name) value = &slot.second;
    }
    // An unknown name is copied with both its marks, hence the + 1 that takes in the closing one.
    filled += value ? *value : text.substr(open, close + 1 - open);
    at = close + 1;
  }
  return filled + text.substr(at);
}

// Joining comes before filling, so slots in the advice work too, such as ‹yedek› in
// RollbackFailed. Without advice no line break is added, and Declined gives an empty string, which
// the run takes as nothing to show.
std::wstring EndingText(Ending ending, const Slots& slots) {
  const EndingRow& row = RowOf(ending);
  std::wstring text = row.message;
  if (*row.advice) text += std::wstring(L"\r\n") + row.advice;
  return Fill(text, slots);
}

// These five rows have no slots, so the text is complete without a run. The table holds only
// constants and is ready before these strings are built; start-up code in another source file
// cannot count on the strings themselves being ready.
const std::wstring kFolderNotFound = EndingText(Ending::FolderNotFound);
const std::wstring kUpdaterNotFound = EndingText(Ending::NoUpdater);
const std::wstring kFinished = EndingText(Ending::Finished);
const std::wstring kAlreadyRunning = EndingText(Ending::AlreadyRunning);
const std::wstring kPackageDamaged = EndingText(Ending::PackageDamaged);

namespace {

struct ErrorEnding {
  FileError error;
  Ending ending;
};

// Returns the first match, or `otherwise` for an error the table does not list, so a new FileError
// gets the general message until it has an entry.
Ending Lookup(const ErrorEnding* table, size_t size, FileError error,
              Ending otherwise) {
  for (size_t i = 0; i < size; ++i) {
    if (table[i].error == error) return table[i].ending;
  }
  return otherwise;
}

}  // namespace

// ReadOnly and Other have no entry and end as WorkUnusable. None would too, so callers test for
// success first. A work folder whose lock is taken does not get here: TakeLocks reports that as
// AlreadyRunning.
Ending WorkPlaceEnding(FileError error) {
  static const ErrorEnding table[] = {
      {FileError::InUse, Ending::WorkInUse},
      {FileError::AccessDenied, Ending::WorkAccessDenied},
      {FileError::NotFound, Ending::WorkNotFound},
      {FileError::Exists, Ending::WorkExists},
      {FileError::Link, Ending::WorkLink},
  };
  return Lookup(table, sizeof(table) / sizeof(table[0]), error,
                Ending::WorkUnusable);
}

// Gives the ending for the failed replacement alone. If an earlier updater then cannot be put
// back, RollBack keeps this message but changes the ending to RollbackFailed, and with it the exit
// code. AccessDenied, for example, gives ReplaceAccessDenied and Outcome::AccessDenied only when
// the rollback succeeds. Link and Other fall through to ReplaceFailed.
Ending ReplaceEnding(FileError error) {
  // Exists: every staged or backup name is taken by earlier runs' copies.
  static const ErrorEnding table[] = {
      {FileError::InUse, Ending::ReplaceInUse},
      {FileError::AccessDenied, Ending::ReplaceAccessDenied},
      {FileError::ReadOnly, Ending::ReplaceReadOnly},
      {FileError::NotFound, Ending::ReplaceNotFound},
      {FileError::Exists, Ending::ReplaceNoFreeName},
  };
  return Lookup(table, sizeof(table) / sizeof(table[0]), error,
                Ending::ReplaceFailed);
}

}  // namespace repair
