#include "repair/repair.h"

#include <vector>

#ifndef ZEDUZAZU_UPDATE_HOST
#define ZEDUZAZU_UPDATE_HOST L"indir.zelvanta.com.tr"
#endif

namespace repair {

const wchar_t kFolderNotFound[] = L"Zeduzazu dizini bulunamadı!";
const wchar_t kConfirmStart[] = L"Fix işlemine başlansın mı?";
const wchar_t kUpdaterNotFound[] = L"vupdater.exe bulunamadı!";
const wchar_t kFinished[] =
    L"İşlem tamamlandı. \r\nZeduzazuni tekrar çalıştırabilirsiniz.";
const wchar_t kBusyCaption[] = L"İşlem tamamlanıyor...";
const wchar_t kPackagePath[] = L"/ftp/ticari/virelo/zivarevarozid26.02.02.ore";
const wchar_t kAddressVariable[] = L"ZEDUZAZU_UPDATE_URL";

namespace {

// An archive that the download reported but that is not there yet is polled
// this often, for at most this long; then the run goes on to unpacking.
constexpr unsigned kArchivePollMs = 10;
constexpr unsigned kArchiveWaitLimitMs = 3000;

const wchar_t kUpdaterName[] = L"vupdater.exe";
const wchar_t kUpdater9Name[] = L"vupdater9.exe";

std::wstring FileName(const std::wstring& path) {
  const auto slash = path.find_last_of(L'\\');
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Restores the start button however the run leaves its protected region.
// Declared after any message box's scope, so it runs once the box is closed.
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

std::wstring VerificationFailedText(const std::wstring& name) {
  return L"İndirilen " + name +
         L" dosyasının dijital imzası doğrulanamadı.\r\n"
         L"Dosya doğru imzalanmamış veya bozuk; hiçbir dosya değiştirilmedi.";
}

std::wstring StaleFolderText(const std::wstring& path) {
  return L"Önceki işlemden kalan \"" + path +
         L"\" silinemedi.\r\n"
         L"Bu klasördeki dosyaları kullanan programları kapatıp işlemi tekrar "
         L"deneyin. Hiçbir dosya değiştirilmedi.";
}

std::wstring ReplaceFailedText(const std::wstring& target, FileError error,
                               bool othersRestored) {
  std::wstring text = L"\"" + target + L"\" değiştirilemedi";
  switch (error) {
    case FileError::InUse:
      text +=
          L": dosya kullanımda.\r\nDelvent'i kapatıp işlemi tekrar deneyin.";
      break;
    case FileError::AccessDenied:
      text +=
          L": erişim reddedildi.\r\nAracı yönetici olarak çalıştırıp işlemi "
          L"tekrar deneyin.";
      break;
    case FileError::NotFound:
      text += L": dosya veya klasör bulunamadı.";
      break;
    default:
      text += L".\r\nDiskte yer olduğunu denetleyip işlemi tekrar deneyin.";
      break;
  }
  if (othersRestored) text += L"\r\nKurulu dosyalar değiştirilmedi.";
  return text;
}

std::wstring RollbackFailedText(const std::wstring& target,
                                const std::wstring& backup) {
  return L"\"" + target +
         L"\" eski hâline döndürülemedi.\r\nEski dosyanın kopyası: \"" +
         backup + L"\"";
}

}  // namespace

// ---------------------------------------------------------------------------

bool IsBlank(const std::wstring& text) {
  for (wchar_t c : text) {
    if (static_cast<unsigned long>(c) > 32) return false;
  }
  return true;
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

std::wstring StagedName(const std::wstring& target) {
  return target + L".zfx-yeni";
}

std::wstring BackupName(const std::wstring& target) {
  return target + L".zfx-yedek";
}

// ---------------------------------------------------------------------------

bool DownloadToFile(RepairOperations& ops, const std::wstring& address,
                    const std::wstring& path) {
  return ops.Download(address, path);
}

Replacement ReplaceFile(RepairOperations& ops, const std::wstring& target,
                        const std::wstring& source) {
  Replacement result;
  if (!ops.FileExists(source)) return result;  // NoSource: target untouched

  const std::wstring staged = StagedName(target);
  const std::wstring backup = BackupName(target);
  // Names of ours left by an interrupted run are cleared first.
  ops.RemoveFile(staged);
  ops.RemoveFile(backup);

  auto fail = [&](FileError error) {
    ops.RemoveFile(staged);
    ops.RemoveFile(backup);
    result.outcome = Replacement::Outcome::Failed;
    result.error = error == FileError::None ? FileError::Other : error;
    return result;
  };

  // The new bytes are complete beside the target before anything changes.
  FileError error = ops.CopyToNewFile(source, staged);
  if (error != FileError::None) return fail(error);

  if (ops.FileExists(target)) {
    // A copy of the original, so that a later failure can put it back.
    error = ops.CopyToNewFile(target, backup);
    if (error != FileError::None) return fail(error);
    result.backup = backup;
  }

  // One rename: the target is the old file or the new one, never absent.
  error = ops.MoveReplace(staged, target);
  if (error != FileError::None) return fail(error);

  result.outcome = Replacement::Outcome::Replaced;
  return result;
}

void CommitReplacement(RepairOperations& ops, const Replacement& done) {
  if (!done.backup.empty()) ops.RemoveFile(done.backup);
}

bool RollBackReplacement(RepairOperations& ops, const std::wstring& target,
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

void RepairRun(RepairWindow& window, RepairOperations& ops) {
  // 1-2: the folder as entered; blank or missing ends the run untouched.
  const std::wstring folderText = window.FolderText();
  const std::wstring productFolder = ProductFolder(folderText);
  if (IsBlank(folderText) || !ops.FolderExists(productFolder)) {
    ops.ShowMessage(kFolderNotFound);
    return;
  }

  // 3
  if (!ops.Confirm(kConfirmStart)) return;

  // 4: the work folder sits beside the tool, never inside Delvent's folder.
  const std::wstring address =
      ArchiveAddress(ops.EnvironmentValue(kAddressVariable));
  const std::wstring workFolder = WorkFolder(ops.ExecutablePath());
  const std::wstring extractFolder = ExtractFolder(workFolder);
  const std::wstring archivePath = ArchivePath(workFolder);
  ops.CreateFolderWithParents(workFolder);
  const std::wstring targets[] = {productFolder + kUpdaterName,
                                  productFolder + kUpdater9Name};
  const std::wstring sources[] = {extractFolder + L"\\" + kUpdaterName,
                                  extractFolder + L"\\" + kUpdater9Name};

  // 5-7: clear the previous run's leftovers. The unpacker never overwrites,
  // so a leftover that survives would be installed as if just downloaded:
  // stop before downloading instead.
  if (ops.FileExists(archivePath)) ops.RemoveFile(archivePath);
  if (ops.FolderExists(extractFolder)) {
    ops.DeleteFolderToRecycleBin(extractFolder);
  }
  for (const std::wstring& leftover : {archivePath, extractFolder}) {
    if (ops.FileExists(leftover) || ops.FolderExists(leftover)) {
      ops.ShowMessage(StaleFolderText(leftover));
      return;
    }
  }
  ops.CreateFolderWithParents(extractFolder);

  // 8: busy state, visible before the download blocks the thread.
  window.SetStartEnabled(false);
  window.SetStartCaption(kBusyCaption);
  window.RepaintStart();
  ops.PumpMessages();

  // 9: from here on every ending restores the start button, after any
  // message box below has been closed.
  StartButtonRestorer restorer(window);

  // 10-12: a failed download is not unpacked; nothing of it is installed.
  if (!DownloadToFile(ops, address, archivePath)) {
    ops.ShowMessage(kUpdaterNotFound);
    return;
  }
  for (unsigned waited = 0;
       !ops.FileExists(archivePath) && waited < kArchiveWaitLimitMs;
       waited += kArchivePollMs) {
    ops.Wait(kArchivePollMs);
    ops.PumpMessages();
  }
  ops.Unpack(archivePath, extractFolder);

  // 13
  if (!ops.FileExists(sources[0])) {
    ops.ShowMessage(kUpdaterNotFound);
    return;
  }

  // 14: every present updater must verify before anything is copied.
  for (const std::wstring& source : sources) {
    if (ops.FileExists(source) && !ops.VerifySignature(source)) {
      ops.ShowMessage(VerificationFailedText(FileName(source)));
      return;
    }
  }

  // 15: both in place, or neither changed.
  std::vector<Replacement> done;
  for (size_t i = 0; i < 2; ++i) {
    Replacement step = ReplaceFile(ops, targets[i], sources[i]);
    if (step.outcome == Replacement::Outcome::Failed) {
      bool restored = true;
      std::wstring rollbackText;
      for (size_t j = 0; j < done.size(); ++j) {
        // A rollback moves the backup back; one that fails keeps it.
        if (!RollBackReplacement(ops, targets[j], done[j])) {
          restored = false;
          rollbackText +=
              L"\r\n" + RollbackFailedText(targets[j], done[j].backup);
        }
      }
      ops.ShowMessage(ReplaceFailedText(targets[i], step.error, restored) +
                      rollbackText);
      return;
    }
    done.push_back(step);
  }
  for (const Replacement& step : done) CommitReplacement(ops, step);

  // 16
  ops.ShowMessage(kFinished);
}

}  // namespace repair
