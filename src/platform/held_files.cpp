#include "platform/held_files.h"

#include <cstdint>
#include <vector>

#include "platform/link_rule.h"
#include "platform/win_operations.h"

namespace platform {
namespace {

// Both exist from Windows Vista on; looked up so that the program still
// starts where they do not (the checks that need them are then skipped).
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using SetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS,
                                             LPVOID, DWORD);
using GetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS,
                                             LPVOID, DWORD);

template <typename Fn>
Fn Kernel32Function(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

FinalPathFunction FinalPathByHandle() {
  static const FinalPathFunction fn =
      Kernel32Function<FinalPathFunction>("GetFinalPathNameByHandleW");
  return fn;
}

GetInformationFunction GetInformationByHandle() {
  static const GetInformationFunction fn =
      Kernel32Function<GetInformationFunction>("GetFileInformationByHandleEx");
  return fn;
}

SetInformationFunction SetInformationByHandle() {
  static const SetInformationFunction fn =
      Kernel32Function<SetInformationFunction>("SetFileInformationByHandle");
  return fn;
}

// Shares reading and writing, not deletion. It asks for read access: the
// system records and enforces the share mode only of an open that asks for
// data (or delete) access.
HANDLE OpenToHold(const std::wstring& path, DWORD disposition) {
  return CreateFileW(path.c_str(),
                     FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS |
                         FILE_FLAG_OPEN_REPARSE_POINT,
                     nullptr);
}

std::wstring FullPath(const std::wstring& path) {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(buffer.size()),
                         buffer.data(), nullptr);
    if (n == 0) return path;
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n);
  }
}

// "" when the system cannot tell.
std::wstring FinalPath(HANDLE handle) {
  const FinalPathFunction fn = FinalPathByHandle();
  if (!fn) return std::wstring();
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD n = fn(handle, buffer.data(), static_cast<DWORD>(buffer.size()),
                       FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) return std::wstring();
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(n + 1);
  }
}

std::wstring Upper(std::wstring text) {
  if (!text.empty()) {
    CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
  }
  return text;
}

// The reparse tag behind `handle` (opened with FILE_FLAG_OPEN_REPARSE_POINT);
// 0 when it has none or the system cannot tell.
DWORD HandleReparseTag(HANDLE handle) {
  const GetInformationFunction fn = GetInformationByHandle();
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!fn || !fn(handle, FileAttributeTagInfo, &info, sizeof(info))) return 0;
  return info.ReparseTag;
}

bool IsLinkByName(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  // dwReserved0 holds the reparse tag of a reparse point.
  return IsLinkReparse(data.dwFileAttributes, data.dwReserved0);
}

FileError LastError() { return FileErrorFromCode(GetLastError()); }

}  // namespace

HeldMutex::~HeldMutex() {
  if (mutex_.valid()) ReleaseMutex(mutex_.get());
}

DWORD HandleAttributes(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) {
    return INVALID_FILE_ATTRIBUTES;
  }
  return info.dwFileAttributes;
}

bool IsLinkHandle(HANDLE handle) {
  return IsLinkReparse(HandleAttributes(handle), HandleReparseTag(handle));
}

bool IsPlainEntry(HANDLE handle, const std::wstring& path) {
  if (IsLinkHandle(handle) || IsLinkByName(path)) return false;
  // Some systems open a link's target even when asked for the link itself
  // and show no reparse point through the handle; the final path of the
  // handle then lies elsewhere than the folder it was opened in.
  const std::wstring full = FullPath(path);
  const auto slash = full.find_last_of(L'\\');
  const std::wstring finalPath = FinalPath(handle);
  if (slash == std::wstring::npos || finalPath.empty()) return true;
  ScopedFile parent(
      CreateFileW(full.substr(0, slash + 1).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent.valid()) return true;
  std::wstring expected = FinalPath(parent.get());
  if (expected.empty()) return true;
  if (expected.back() != L'\\') expected += L'\\';
  expected += full.substr(slash + 1);
  return Upper(finalPath) == Upper(expected);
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
  auto held = std::make_unique<HeldHandle>(OpenToHold(path, OPEN_EXISTING));
  if (held->get() == INVALID_HANDLE_VALUE) return LastError();
  const DWORD attributes = HandleAttributes(held->get());
  if (!IsPlainEntry(held->get(), path)) return FileError::Link;
  if (attributes == INVALID_FILE_ATTRIBUTES ||
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return FileError::Exists;
  }
  *hold = std::move(held);
  return FileError::None;
}

FileError HoldFile(const std::wstring& path,
                   std::unique_ptr<repair::HeldFile>* hold) {
  hold->reset();
  // Shared for reading only: from here on nobody writes, renames or
  // deletes it.
  auto held = std::make_unique<HeldFileHandle>(
      CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                  OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr),
      path);
  if (held->get() == INVALID_HANDLE_VALUE) return LastError();
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(held->get(), &info)) return LastError();
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return FileError::Exists;
  // A second name (a hard link) is a way into the file from elsewhere.
  if (info.nNumberOfLinks != 1 || !IsPlainEntry(held->get(), path)) {
    return FileError::Link;
  }
  *hold = std::move(held);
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
