#include "platform/held_files.h"

#include "platform/win_operations.h"

namespace platform {
namespace {

// From Windows Vista on; looked up so that the program still starts where
// it is missing (removal then goes by name, see RemoveFileNoFollow).
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS,
                                             LPVOID, DWORD);

SetInformationFunction SetInformationByHandle() {
  static const SetInformationFunction fn =
      reinterpret_cast<SetInformationFunction>(reinterpret_cast<void*>(
          GetProcAddress(GetModuleHandleW(L"kernel32.dll"),
                         "SetFileInformationByHandle")));
  return fn;
}

FileError LastError() { return FileErrorFromCode(GetLastError()); }

}  // namespace

HeldMutex::~HeldMutex() {
  if (mutex_.valid()) ReleaseMutex(mutex_.get());
}

std::wstring FolderLockName(DWORD volume, ULONGLONG fileId) {
  wchar_t name[64];
  wsprintfW(name, L"Global\\ZeduzazuFix-%08lx-%08lx%08lx",
            static_cast<unsigned long>(volume),
            static_cast<unsigned long>(fileId >> 32),
            static_cast<unsigned long>(fileId & 0xFFFFFFFFu));
  return name;
}

FileError LockFolderByHandle(HANDLE folder,
                             std::unique_ptr<repair::Hold>* lock) {
  lock->reset();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(folder, &info)) return LastError();
  const ULONGLONG fileId =
      static_cast<ULONGLONG>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  // A file system that numbers nothing gives no identity to lock.
  if (fileId == 0) return FileError::Other;
  const std::wstring name = FolderLockName(info.dwVolumeSerialNumber, fileId);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
  // Made by a run of another user (or elevated): it is running now, since
  // the lock goes when its last holder ends.
  if (!mutex) {
    return GetLastError() == ERROR_ACCESS_DENIED ? FileError::InUse
                                                 : LastError();
  }
  const DWORD wait = WaitForSingleObject(mutex, 0);
  // Abandoned: an instance ended without letting go; the lock is ours now.
  if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) {
    *lock = std::make_unique<HeldMutex>(mutex);
    return FileError::None;
  }
  CloseHandle(mutex);
  return FileError::InUse;
}

FileError HoldFolderFollowingLinks(const std::wstring& path,
                                   std::unique_ptr<repair::Hold>* hold) {
  hold->reset();
  auto held = std::make_unique<HeldHandle>(CreateFileW(
      path.c_str(), FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (held->get() == INVALID_HANDLE_VALUE) return LastError();
  const DWORD attributes = HandleAttributes(held->get());
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FileError::NotFound;
  }
  *hold = std::move(held);
  return FileError::None;
}

FileError HoldFolder(const std::wstring& path, bool createNew,
                     std::unique_ptr<repair::Hold>* hold) {
  hold->reset();
  if (!CreateDirectoryW(path.c_str(), nullptr)) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return FileErrorFromCode(error);
    // Something is in the way: a link, a file, or (unless new) the folder.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (IsLinkByName(path)) return FileError::Link;
    if (createNew || attributes == INVALID_FILE_ATTRIBUTES ||
        !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return FileError::Exists;
    }
  }
  return HoldExistingFolder(path, hold);
}

FileError HoldExistingFolder(const std::wstring& path,
                             std::unique_ptr<repair::Hold>* hold) {
  hold->reset();
  // Shares reading and writing, not deletion. It asks for read access: the
  // system records and enforces the share mode only of an open that asks
  // for data (or delete) access.
  PlainEntryOpen how;
  how.kind = PlainEntryOpen::Kind::Folder;
  how.access = FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE;
  how.share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  ScopedFile folder;
  const FileError error = OpenPlainEntry(path, how, &folder);
  if (error != FileError::None) return error;
  *hold = std::make_unique<HeldHandle>(folder.release());
  return FileError::None;
}

FileError HoldFile(const std::wstring& path,
                   std::unique_ptr<repair::HeldFile>* hold) {
  hold->reset();
  // Shared for reading only: from here on nobody writes, renames or
  // deletes it.
  PlainEntryOpen how;
  how.access = GENERIC_READ;
  how.share = FILE_SHARE_READ;
  ScopedFile file;
  const FileError error = OpenPlainEntry(path, how, &file);
  if (error != FileError::None) return error;
  *hold = std::make_unique<HeldFileHandle>(file.release(), path);
  return FileError::None;
}

FileError RemoveFileNoFollow(const std::wstring& path) {
  ScopedFile file(CreateFileW(
      path.c_str(), DELETE | FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
      nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      return FileError::None;
    }
    return FileErrorFromCode(error);
  }
  const DWORD attributes = HandleAttributes(file.get());
  // Opened as the link itself: deleting it removes only the link.
  const bool linkItself = IsLinkHandle(file.get());
  if (!linkItself) {
    if (!IsPlainEntry(file.get(), path)) return FileError::Link;
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return FileError::Exists;
    }
  }
  const SetInformationFunction setInformation = SetInformationByHandle();
  if (!setInformation) {
    // Without deletion by handle there are no file links either: a junction
    // is removed as a folder, without touching what it points to.
    file.reset();
    const BOOL removed =
        linkItself ? RemoveDirectoryW(path.c_str()) : DeleteFileW(path.c_str());
    return removed ? FileError::None : LastError();
  }
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = TRUE;
  if (!setInformation(file.get(), FileDispositionInfo, &disposition,
                      sizeof(disposition))) {
    return LastError();
  }
  return FileError::None;  // gone when the handle closes
}

}  // namespace platform
