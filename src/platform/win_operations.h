// The repair run's platform operations on the real Win32 API.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "repair/repair.h"
#include "zip/zip_master.h"

namespace platform {

class InstalledSignerLookup;
class RevocationBudget;

/// The repair::FileError for a Win32 error code from GetLastError.
repair::FileError FileErrorFromCode(DWORD code);

/// True when the file at `path` cannot be replaced because it is in use:
/// another program holds it open without sharing its deletion or writing,
/// or it is the image of a running program.
bool TargetIsHeldOpen(const std::wstring& path);

/// Dispatches every pending message of this thread and returns when none is
/// left. Handlers' errors are shown by the window procedures themselves, at
/// their boundary, and never reach the caller. A WM_QUIT is put back for the
/// main loop.
void PumpPendingMessages();

/// RepairOperations for the UI thread of a window: message windows are owned
/// by `owner` (null: no window), unpacking drives `zip`, and the download's
/// progress shows on the owner's taskbar button. Both must outlive this
/// object; COM must be initialised on the thread (CoInitializeScope).
class WinRepairOperations : public repair::RepairOperations {
 public:
  /// Routes the archive component's failures to ShowInfoMessage(owner, ...)
  /// unless it already has a failure handler, and pumps messages during
  /// unpacking unless it already has a progress handler.
  WinRepairOperations(HWND owner, TZipMaster19& zip);

  ~WinRepairOperations() override;

  bool FolderExists(const std::wstring& path) override;
  bool FileExists(const std::wstring& path) override;
  repair::FileError LockHeldFolder(repair::Hold& folder,
                                   std::unique_ptr<repair::Hold>* lock) override;
  repair::FileError HoldProductFolder(
      const std::wstring& path, std::unique_ptr<repair::Hold>* hold) override;
  repair::FileError HoldFolder(const std::wstring& path, bool createNew,
                               std::unique_ptr<repair::Hold>* hold) override;
  repair::FileError HoldFile(
      const std::wstring& path,
      std::unique_ptr<repair::HeldFile>* file) override;
  void DeleteFolderToRecycleBin(const std::wstring& path) override;
  void RemoveFile(const std::wstring& path) override;
  repair::FileError CopyToNewFile(const std::wstring& source,
                                  const std::wstring& target,
                                  std::string* sha256) override;
  repair::SignatureCheck CheckUpdater(repair::HeldFile& file) override;
  /// On a thread of its own (CheckOnThread).
  std::unique_ptr<repair::PendingCheck> StartCheck(
      repair::HeldFile& file) override;
  bool SameBytes(repair::HeldFile& file, const std::wstring& target,
                 std::string* sha256) override;
  repair::FileError CopyHeldToNewFile(repair::HeldFile& file,
                                      const std::wstring& target,
                                      std::string* sha256) override;
  repair::FileError MoveReplace(const std::wstring& source,
                                const std::wstring& target) override;
  void StartSignerLookup(const std::wstring& productFolder) override;
  repair::InstalledSigners InstalledSignersOf() override;
  repair::FileError CreatePackageFile(
      const std::wstring& path,
      std::unique_ptr<repair::HeldFile>* file) override;
  repair::DownloadResult Download(const std::wstring& address,
                                  repair::HeldFile& archive,
                                  unsigned long limitMs) override;
  void Wait(unsigned milliseconds) override;
  void PumpMessages() override;
  void ShowMessage(const std::wstring& text) override;
  bool Confirm(const std::wstring& text) override;
  repair::UnpackResult Unpack(repair::HeldFile& archive,
                              const std::wstring& baseFolder,
                              const repair::UpdaterWritten& written) override;
  long long FileSize(const std::wstring& path) override;
  void Log(const std::wstring& line) override;
  std::wstring ExecutablePath() override;
  /// Beside the tool, or in %LOCALAPPDATA% for a tool on the network.
  std::wstring WorkFolderPath() override;

  void FlushLog() override;

  /// Where Log's lines go; nothing is logged while it is empty.
  std::function<void(const std::wstring& line)> logLine;
  /// What writes the lines logged so far (FlushLog); nothing when empty.
  std::function<void()> flushLog;
  std::wstring EnvironmentValue(const std::wstring& name) override;

 private:
  void LogFailure(const wchar_t* what, const std::wstring& source,
                  const std::wstring& target, DWORD code);

  HWND owner_;
  TZipMaster19& zip_;
  std::unique_ptr<InstalledSignerLookup> lookup_;
  std::unique_ptr<RevocationBudget> revocation_;
};

}  // namespace platform
