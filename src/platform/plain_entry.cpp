#include "platform/plain_entry.h"

#include <vector>

#include "platform/link_rule.h"
#include "platform/win_operations.h"

namespace platform {
namespace {

using repair::FileError;

// From Windows Vista on; looked up so that the program still starts where
// it is missing (every entry then counts as one that cannot be told).
using FinalPathFunction = DWORD(WINAPI*)(HANDLE, LPWSTR, DWORD, DWORD);
using GetInformationFunction = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS,
                                             LPVOID, DWORD);

template <typename Fn>
Fn Kernel32Function(const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// "Missing" and then "exists" is another program creating the entry at the
// same moment, or a dangling link at the name: worth a few tries, not more.
constexpr int kCreateRaces = 3;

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

std::wstring SystemFinalPath(HANDLE handle) {
  static const FinalPathFunction fn =
      Kernel32Function<FinalPathFunction>("GetFinalPathNameByHandleW");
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
// 0 when it has none or the system cannot tell (which the link rule counts
// as a link for a reparse point).
DWORD HandleReparseTag(HANDLE handle) {
  static const GetInformationFunction fn =
      Kernel32Function<GetInformationFunction>("GetFileInformationByHandleEx");
  FILE_ATTRIBUTE_TAG_INFO info = {};
  if (!fn || !fn(handle, FileAttributeTagInfo, &info, sizeof(info))) return 0;
  return info.ReparseTag;
}

// False when the entry named `path` cannot be listed; else `*link` says
// whether it is listed as a link. dwReserved0 holds the reparse tag.
bool ListedAsLink(const std::wstring& path, bool* link) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  *link = IsLinkReparse(data.dwFileAttributes, data.dwReserved0);
  return true;
}

HANDLE Open(const std::wstring& path, const PlainEntryOpen& how,
            DWORD disposition) {
  DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | how.flags;
  if (how.kind == PlainEntryOpen::Kind::Folder) {
    flags |= FILE_FLAG_BACKUP_SEMANTICS;
  }
  return CreateFileW(path.c_str(), how.access, how.share, nullptr, disposition,
                     flags, nullptr);
}

}  // namespace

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

bool IsLinkByName(const std::wstring& path) {
  bool link = false;
  return ListedAsLink(path, &link) && link;
}

bool IsPlainEntry(HANDLE handle, const std::wstring& path) {
  return IsPlainEntry(handle, path, SystemFinalPath);
}

bool IsPlainEntry(HANDLE handle, const std::wstring& path,
                  FinalPathQuery finalPathOf) {
  const DWORD attributes = HandleAttributes(handle);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsLinkReparse(attributes, HandleReparseTag(handle))) return false;
  // By name too: Wine shows a link to a folder only in its listing.
  bool linkByName = true;
  if (!ListedAsLink(path, &linkByName) || linkByName) return false;
  // Some systems open a link's target even when asked for the link itself
  // and show no reparse point through the handle; the final path of the
  // handle then lies elsewhere than the folder it was opened in.
  const std::wstring full = FullPath(path);
  const auto slash = full.find_last_of(L'\\');
  if (slash == std::wstring::npos) return false;
  const std::wstring finalPath = finalPathOf(handle);
  if (finalPath.empty()) return false;
  ScopedFile parent(
      CreateFileW(full.substr(0, slash + 1).c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!parent.valid()) return false;
  std::wstring expected = finalPathOf(parent.get());
  if (expected.empty()) return false;
  if (expected.back() != L'\\') expected += L'\\';
  expected += full.substr(slash + 1);
  return Upper(finalPath) == Upper(expected);
}

FileError OpenPlainEntry(const std::wstring& path, const PlainEntryOpen& how,
                         ScopedFile* handle) {
  using Create = PlainEntryOpen::Create;
  const bool folder = how.kind == PlainEntryOpen::Kind::Folder;
  handle->reset();
  if (folder && how.create != Create::No) return FileError::Other;
  bool created = false;
  int createRaces = 0;
  const ULONGLONG start = GetTickCount64();
  DWORD pause = how.retry.delayMs;
  for (int attempt = 0;; ++attempt) {
    created = how.create == Create::New;
    handle->reset(Open(path, how, created ? CREATE_NEW : OPEN_EXISTING));
    DWORD error = handle->valid() ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && how.create == Create::IfMissing) {
      // CREATE_NEW fails on anything at the name, a dangling link included.
      created = true;
      handle->reset(Open(path, how, CREATE_NEW));
      error = handle->valid() ? ERROR_SUCCESS : GetLastError();
    }
    if (handle->valid()) break;
    const bool again =
        error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
        (how.create == Create::IfMissing && error == ERROR_FILE_EXISTS &&
         ++createRaces <= kCreateRaces);
    const bool late = how.retry.giveUpAfterMs != 0 &&
                      GetTickCount64() - start >= how.retry.giveUpAfterMs;
    if (!again || attempt >= how.retry.retries || late) {
      SetLastError(error);  // for a caller that reports the system's reason
      return FileErrorFromCode(error);
    }
    Sleep(pause);
    if (pause < how.retry.maxDelayMs) pause += how.retry.growMs;
  }
  // Nothing was there before CREATE_NEW: the new file is ours alone.
  if (created) return FileError::None;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle->get(), &info)) {
    const DWORD code = GetLastError();
    handle->reset();
    SetLastError(code);
    const FileError error = FileErrorFromCode(code);
    return error == FileError::None ? FileError::Other : error;
  }
  FileError error = FileError::None;
  if (!IsPlainEntry(handle->get(), path)) {
    error = FileError::Link;
  } else if (((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) !=
             folder) {
    error = FileError::Exists;
  } else if (!folder && how.singleName && info.nNumberOfLinks != 1) {
    // A second name (a hard link) is a way into the file from elsewhere.
    error = FileError::Link;
  }
  if (error != FileError::None) {
    handle->reset();
    // For a caller that reports the system's reason.
    SetLastError(error == FileError::Link ? ERROR_CANT_ACCESS_FILE
                                          : ERROR_DIRECTORY);
  }
  return error;
}

bool ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::size_t size) {
  LARGE_INTEGER at;
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) return false;
  at.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) return false;
  auto* out = static_cast<char*>(buffer);
  while (size > 0) {
    const DWORD piece = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(file, out, piece, &got, nullptr) || got == 0) return false;
    out += got;
    size -= got;
  }
  return true;
}

}  // namespace platform
