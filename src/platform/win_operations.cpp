#include "platform/win_operations.h"

#include <shellapi.h>

#include <algorithm>
#include <vector>

#include "platform/download.h"
#include "platform/held_files.h"
#include "platform/message_windows.h"
#include "platform/module_path.h"
#include "platform/package_source.h"
#include "platform/plain_entry.h"
#include "platform/scoped.h"
#include "platform/shell_calls.h"
#include "platform/signer_lookup.h"
#include "platform/taskbar_progress.h"
#include "platform/source_rules.h"
#include "platform/trust.h"
#include "platform/work_place.h"
#include "repair/sha256.h"

namespace platform {
namespace {

using repair::FileError;

DWORD Attributes(const std::wstring& path) {
  if (path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(path.c_str());
}

// SHFileOperationW takes a list of names ended by an empty one.
std::wstring DoubleNulTerminated(const std::wstring& path) {
  std::wstring list = path;
  list.push_back(L'\0');
  return list;  // c_str() adds the second NUL
}

bool RecycleSilently(const std::wstring& path) {
  const std::wstring from = DoubleNulTerminated(path);
  SHFILEOPSTRUCTW operation = {};
  operation.hwnd = nullptr;
  operation.wFunc = FO_DELETE;
  operation.pFrom = from.c_str();
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_ALLOWUNDO |
                     FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  return sys::SHFileOperationW(&operation) == 0;
}

// Copies the bytes of `source` into the open, empty `target`, then forces
// them to disk; the first error code, or ERROR_SUCCESS. `hash` (unless
// null) sees every byte copied.
DWORD CopyContents(HANDLE source, HANDLE target, repair::Sha256* hash) {
  std::vector<char> buffer(256 * 1024);
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()),
                  &got, nullptr)) {
      return GetLastError();
    }
    if (got == 0) break;
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), got, &written, nullptr)) {
      return GetLastError();
    }
    if (written != got) return ERROR_WRITE_FAULT;
    if (hash) hash->Update(buffer.data(), got);
  }
  FILETIME created, accessed, modified;
  if (GetFileTime(source, &created, &accessed, &modified)) {
    SetFileTime(target, nullptr, nullptr, &modified);
  }
  if (!FlushFileBuffers(target)) return GetLastError();
  return ERROR_SUCCESS;
}

// Copies the open `source` into the new file `target` (CREATE_NEW: from then
// on it is ours, so a failure may delete it).
// `*code` is the system's error code of a failure.
FileError CopyOpenFileToNew(HANDLE source, const std::wstring& target,
                            std::string* sha256, DWORD* code) {
  PlainEntryOpen how;
  how.create = PlainEntryOpen::Create::New;
  how.access = GENERIC_WRITE;
  how.share = 0;
  ScopedFile out;
  const FileError opened = OpenPlainEntry(target, how, &out);
  if (opened != FileError::None) {
    *code = GetLastError();
    return opened;
  }
  repair::Sha256 hash;
  const DWORD error = CopyContents(source, out.get(), sha256 ? &hash : nullptr);
  out.reset();
  if (error == ERROR_SUCCESS) {
    if (sha256) *sha256 = hash.HexDigest();
    return FileError::None;
  }
  *code = error;
  // The new file is ours; a link put at its name meanwhile is removed
  // itself, never what it leads to.
  RemoveFileNoFollow(target);
  return FileErrorFromCode(error);
}

}  // namespace

bool TargetIsHeldOpen(const std::wstring& path) {
  // For deletion: another program's handle that does not share it. For
  // writing: also a running program, whose image can be renamed but neither
  // written nor replaced. Neither open changes the file.
  for (const DWORD access :
       {static_cast<DWORD>(DELETE), static_cast<DWORD>(GENERIC_WRITE)}) {
    ScopedFile probe(
        CreateFileW(path.c_str(), access,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!probe.valid() && GetLastError() == ERROR_SHARING_VIOLATION)
      return true;
  }
  return false;
}

FileError FileErrorFromCode(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return FileError::None;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileError::InUse;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return FileError::Exists;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD:
      return FileError::AccessDenied;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return FileError::NotFound;
    default:
      return FileError::Other;
  }
}

WinRepairOperations::~WinRepairOperations() = default;

WinRepairOperations::WinRepairOperations(HWND owner, TZipMaster19& zip)
    : owner_(owner),
      zip_(zip),
      revocation_(std::make_unique<RevocationBudget>(SystemChainBuilder())) {
  if (!zip_.ShowFailure) {
    zip_.ShowFailure = [owner](const std::wstring& text) {
      ShowInfoMessage(owner, text);
    };
  }
  // The window keeps repainting while the archive is unpacked.
  if (!zip_.OnProgress) zip_.OnProgress = PumpPendingMessages;
}

bool WinRepairOperations::FolderExists(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WinRepairOperations::FileExists(const std::wstring& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

FileError WinRepairOperations::LockHeldFolder(
    repair::Hold& folder, std::unique_ptr<repair::Hold>* lock) {
  // Every folder hold of this platform is an open handle.
  auto* held = dynamic_cast<HeldHandle*>(&folder);
  if (!held) {
    lock->reset();
    return FileError::Other;
  }
  return LockFolderByHandle(held->get(), lock);
}

FileError WinRepairOperations::HoldProductFolder(
    const std::wstring& path, std::unique_ptr<repair::Hold>* hold) {
  return HoldFolderFollowingLinks(path, hold);
}

FileError WinRepairOperations::HoldFolder(const std::wstring& path,
                                          bool createNew,
                                          std::unique_ptr<repair::Hold>* hold) {
  return platform::HoldFolder(path, createNew, hold);
}

FileError WinRepairOperations::HoldFile(
    const std::wstring& path, std::unique_ptr<repair::HeldFile>* file) {
  return platform::HoldFile(path, file);
}

void WinRepairOperations::DeleteFolderToRecycleBin(const std::wstring& path) {
  std::wstring folder = path;
  while (folder.size() > 1 && folder.back() == L'\\') folder.pop_back();
  {
    // Held while its contents go, so that it cannot be swapped for a link
    // in between; a link found there is removed itself, never followed.
    std::unique_ptr<repair::Hold> held;
    const FileError error = HoldExistingFolder(folder, &held);
    if (error == FileError::Link) {
      RemoveFileNoFollow(folder);  // only a link itself; else a leftover
      return;
    }
    if (error != FileError::None) return;  // a file or no access: a leftover
    if (!RecycleSilently(folder + L"\\*.*")) return;
  }
  RecycleSilently(folder);
}

void WinRepairOperations::RemoveFile(const std::wstring& path) {
  RemoveFileNoFollow(path);
}

void WinRepairOperations::LogFailure(const wchar_t* what,
                                     const std::wstring& source,
                                     const std::wstring& target, DWORD code) {
  // For support: which step of a replacement failed, and the system's
  // reason, which the message to the user only summarises.
  Log(std::wstring(L"Dosya işlemi başarısız: ") + what + L" \"" + source +
      L"\" -> \"" + target + L"\" (Windows hata kodu " +
      std::to_wstring(code) + L")");
}

FileError WinRepairOperations::CopyToNewFile(const std::wstring& source,
                                             const std::wstring& target,
                                             std::string* sha256) {
  ScopedFile in(CreateFileW(source.c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  DWORD code = GetLastError();
  FileError error = FileErrorFromCode(code);
  if (in.valid()) error = CopyOpenFileToNew(in.get(), target, sha256, &code);
  // A name that is taken is no failure: the run takes the next one.
  if (error != FileError::None && error != FileError::Exists)
    LogFailure(L"kopya", source, target, code);
  return error;
}

repair::SignatureCheck WinRepairOperations::CheckUpdater(
    repair::HeldFile& file) {
  auto& held = static_cast<HeldFileHandle&>(file);
  // A new updater's chain is also checked for revocation, the run's checks
  // within one bound.
  const ChainBuilder chains = revocation_->Builder();
  return platform::CheckUpdater(held.get(), held.path(), &chains);
}

std::unique_ptr<repair::PendingCheck> WinRepairOperations::StartCheck(
    repair::HeldFile& file) {
  auto& held = static_cast<HeldFileHandle&>(file);
  return StartCheckBeside(held.get(), held.path(), revocation_->Builder());
}

bool WinRepairOperations::SameBytes(repair::HeldFile& file,
                                    const std::wstring& target,
                                    std::string* sha256) {
  auto& held = static_cast<HeldFileHandle&>(file);
  // Only read: whoever else has the installed file open keeps it.
  PlainEntryOpen how;
  how.access = GENERIC_READ;
  how.share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  how.flags = FILE_FLAG_SEQUENTIAL_SCAN;
  how.singleName = false;
  ScopedFile installed;
  if (OpenPlainEntry(target, how, &installed) != FileError::None) return false;
  LARGE_INTEGER a = {}, b = {}, start = {};
  if (!GetFileSizeEx(held.get(), &a) ||
      !GetFileSizeEx(installed.get(), &b) || a.QuadPart != b.QuadPart ||
      !SetFilePointerEx(held.get(), start, nullptr, FILE_BEGIN)) {
    return false;
  }
  constexpr DWORD kPiece = 256 * 1024;
  std::vector<char> mine(kPiece), theirs(kPiece);
  repair::Sha256 hash;
  bool same = true;
  for (LONGLONG left = a.QuadPart; same && left > 0;) {
    const DWORD want =
        left < kPiece ? static_cast<DWORD>(left) : kPiece;
    DWORD gotMine = 0, gotTheirs = 0;
    same = ReadFile(held.get(), mine.data(), want, &gotMine, nullptr) &&
           ReadFile(installed.get(), theirs.data(), want, &gotTheirs,
                    nullptr) &&
           gotMine == want && gotTheirs == want &&
           std::equal(mine.begin(), mine.begin() + want, theirs.begin());
    if (same && sha256) hash.Update(mine.data(), want);
    left -= want;
  }
  SetFilePointerEx(held.get(), start, nullptr, FILE_BEGIN);
  if (same && sha256) *sha256 = hash.HexDigest();
  return same;
}

FileError WinRepairOperations::CopyHeldToNewFile(repair::HeldFile& file,
                                                 const std::wstring& target,
                                                 std::string* sha256) {
  // Through the handle, from its start: the name may lead elsewhere by
  // now, the handle cannot.
  auto& held = static_cast<HeldFileHandle&>(file);
  LARGE_INTEGER start = {};
  DWORD code = ERROR_SUCCESS;
  FileError error = FileError::None;
  if (!SetFilePointerEx(held.get(), start, nullptr, FILE_BEGIN)) {
    code = GetLastError();
    error = FileErrorFromCode(code);
  } else {
    error = CopyOpenFileToNew(held.get(), target, sha256, &code);
  }
  if (error != FileError::None && error != FileError::Exists)
    LogFailure(L"paketteki dosyanın kopyası", held.path(), target, code);
  return error;
}

FileError WinRepairOperations::MoveReplace(const std::wstring& source,
                                           const std::wstring& target) {
  // Windows refuses to rename over a read-only file; Wine does not. Refuse
  // here so a write-protected updater stays as it is on every system, and
  // the user is told what to change.
  const DWORD attributes = Attributes(target);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY)) {
    return FileError::ReadOnly;
  }
  if (MoveFileExW(source.c_str(), target.c_str(),
                  MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return FileError::None;
  }
  const DWORD error = GetLastError();
  LogFailure(L"yerine koyma", source, target, error);
  // A target that another program holds open makes the rename fail with
  // "access denied"; tell that apart, as the user can close the program.
  if (error == ERROR_ACCESS_DENIED && TargetIsHeldOpen(target)) {
    return FileError::InUse;
  }
  return FileErrorFromCode(error);
}

FileError WinRepairOperations::CreatePackageFile(
    const std::wstring& path, std::unique_ptr<repair::HeldFile>* file) {
  file->reset();
  // A leftover goes first; a link there is removed itself, never followed.
  RemoveFileNoFollow(path);
  // CREATE_NEW opens nothing that is there already, a link included: the
  // file is new, so ours alone. Shared for reading only: nobody else writes,
  // renames or deletes it while it is held. DELETE lets a failed download
  // remove it through this handle.
  PlainEntryOpen how;
  how.create = PlainEntryOpen::Create::New;
  how.access = GENERIC_READ | GENERIC_WRITE | DELETE;
  how.share = FILE_SHARE_READ;
  ScopedFile handle;
  const FileError error = OpenPlainEntry(path, how, &handle);
  if (error != FileError::None) return error;
  *file = std::make_unique<HeldFileHandle>(handle.release(), path);
  return FileError::None;
}

repair::DownloadResult WinRepairOperations::Download(
    const std::wstring& address, repair::HeldFile& archive,
    unsigned long limitMs) {
  auto& held = static_cast<HeldFileHandle&>(archive);
  const std::wstring& path = held.path();
  const auto slash = path.find_last_of(L'\\');
  const std::wstring folder = slash == std::wstring::npos
                                  ? std::wstring(L".")
                                  : path.substr(0, slash + 1);
  TaskbarProgress taskbar(owner_);
  DownloadBounds bounds;
  bounds.maxTransferMs = limitMs;
  const DownloadProgress progress = [&taskbar](long long received,
                                               long long announced) {
    taskbar.Show(received, announced);
  };
  // A package source that is a file is copied, not downloaded, on a worker
  // thread and under the same bounds.
  std::wstring sourceFile;
  if (PackageFilePath(address, &sourceFile)) {
    std::wstring cause;
    const repair::DownloadResult copied = CopyPackageFile(
        sourceFile, held.get(), folder, &cause, bounds, true, progress);
    Log(L"Paket kaynağı: " + cause);
    if (copied.cause == repair::DownloadResult::Cause::NotArchive) {
      zip_.SetZipFileName(path);
      zip_.TellNotAnArchive(L"the package source is not a whole ZIP archive");
    }
    return copied;
  }
  const repair::DownloadResult result =
      DownloadPackage(address, held.get(), folder, bounds, true, progress);
  if (result.cause == repair::DownloadResult::Cause::NotArchive) {
    // Nothing of the reply is kept to be unpacked; the component tells what
    // it would have found in it.
    zip_.SetZipFileName(path);
    zip_.TellNotAnArchive(L"the server's reply is not a whole ZIP archive");
  }
  return result;
}

void WinRepairOperations::Wait(unsigned milliseconds) {
  // The window stays alive meanwhile.
  const DWORD start = GetTickCount();
  for (;;) {
    const DWORD waited = GetTickCount() - start;
    if (waited >= milliseconds) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - waited,
                              QS_ALLINPUT);
    PumpPendingMessages();
  }
}

void WinRepairOperations::PumpMessages() { PumpPendingMessages(); }

void PumpPendingMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The main loop ends the program; leave the request for it.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    // Errors never come back through here: every window procedure of ours
    // shows them at its own boundary (ui::Window) and returns.
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void WinRepairOperations::ShowMessage(const std::wstring& text) {
  ShowPlainMessage(owner_, text);
}

bool WinRepairOperations::Confirm(const std::wstring& text) {
  return AskConfirm(owner_, text);
}

void WinRepairOperations::StartSignerLookup(const std::wstring& productFolder) {
  // A new run: its revocation checks get the whole bound.
  revocation_->Reset();
  lookup_ = std::make_unique<InstalledSignerLookup>(productFolder);
}

repair::InstalledSigners WinRepairOperations::InstalledSignersOf() {
  return lookup_ ? lookup_->Wait() : repair::InstalledSigners();
}

repair::UnpackResult WinRepairOperations::Unpack(
    repair::HeldFile& archive, const std::wstring& baseFolder,
    const repair::UpdaterWritten& written) {
  auto& held = static_cast<HeldFileHandle&>(archive);
  repair::UnpackResult result;
  // Read through the run's handle: the archive's name is not opened again.
  std::shared_ptr<zip::ByteSource> source = zip::HandleSource(held.get());
  if (!source) {
    zip_.SetZipFileName(std::wstring());
    return result;  // nothing readable: no archive
  }
  zip_.SetZipSource(std::move(source), held.path());
  zip_.FSpecArgs.clear();
  zip_.FSpecArgs.push_back(L"*.*");
  zip_.ExtrBaseDir = baseFolder;
  zip_.ExtrOptions = ExtrDirNames;
  zip_.KeepOpen.assign(std::begin(repair::kUpdaterNames),
                       std::end(repair::kUpdaterNames));
  // Each kept updater is told of as soon as it is written, through a
  // hold of its own on the open file (the component's stays open too).
  if (written) {
    zip_.OnKeptFile = [&written](size_t index, const std::wstring& path,
                                 zip::OutputFile& file) {
      HANDLE own = nullptr;
      if (!DuplicateHandle(GetCurrentProcess(),
                           static_cast<HANDLE>(file.Handle()),
                           GetCurrentProcess(), &own, 0, FALSE,
                           DUPLICATE_SAME_ACCESS)) {
        return;  // told of after unpacking, when the run checks it
      }
      HeldFileHandle updater(own, path);
      written(index, updater);
    };
  }
  // The component has shown any failure itself.
  const int code = zip_.Extract();
  zip_.OnKeptFile = nullptr;
  // The archive's handle stays the run's: the component lets go of it.
  zip_.SetZipFileName(std::wstring());
  for (size_t i = 0; i < 2; ++i) {
    std::wstring path;
    std::unique_ptr<zip::OutputFile> kept = zip_.TakeKeptFile(i, &path);
    if (!kept) continue;
    HANDLE handle = static_cast<HANDLE>(kept->ReleaseHandle());
    if (handle && handle != INVALID_HANDLE_VALUE)
      result.updaters[i] = std::make_unique<HeldFileHandle>(handle, path);
  }
  result.complete = code == zip::kOk;
  result.archiveValid =
      code != zip::kNoArchiveName && code != zip::kArchiveMissing &&
      code != zip::kArchiveUnreadable && code != zip::kInvalidArchive;
  result.failure = zip_.ErrMessage();
  result.written = zip_.WrittenFiles();
  return result;
}

long long WinRepairOperations::FileSize(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

void WinRepairOperations::Log(const std::wstring& line) {
  if (logLine) logLine(line);
}

void WinRepairOperations::FlushLog() {
  if (flushLog) flushLog();
}

std::wstring WinRepairOperations::ExecutablePath() { return ModuleFilePath(); }

std::wstring WinRepairOperations::WorkFolderPath() {
  return PreparedToolWorkFolder(ModuleFilePath());
}

std::wstring WinRepairOperations::EnvironmentValue(const std::wstring& name) {
  return platform::EnvironmentValue(name);
}

}  // namespace platform
