// The file system on Windows, through the wide Win32 calls on plain paths.
#include <windows.h>
#include <winternl.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/scoped.h"
#include "zip/zip_io.h"

namespace zip {
namespace {

// FARPROC to the real type; through void (*)() so the cast is a plain one.
template <typename Call>
Call Function(HMODULE module, const char* name) {
  return reinterpret_cast<Call>(
      reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

using platform::ScopedFile;

// Reads at offsets through a handle, which it closes at the end unless
// the handle is borrowed.
class FileSource : public ByteSource {
 public:
  FileSource(HANDLE h, uint64_t size, bool borrowed = false)
      : file_(h), size_(size), borrowed_(borrowed) {}
  ~FileSource() override {
    if (borrowed_) file_.release();
  }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    char* p = static_cast<char*>(buffer);
    while (size) {
      // The OVERLAPPED offset makes this a positioned read on a
      // synchronous handle: no separate seek call.
      OVERLAPPED at = {};
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
      DWORD got = 0;
      if (!ReadFile(file_.get(), p, want, &got, &at) || got == 0) return false;
      p += got;
      size -= got;
      offset += got;
    }
    return true;
  }

 private:
  ScopedFile file_;
  uint64_t size_;
  bool borrowed_;
};

class Win32File : public OutputFile {
 public:
  explicit Win32File(HANDLE h) : file_(h) {}
  bool Write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size) {
      const DWORD want = size > (1u << 30) ? (1u << 30) : DWORD(size);
      DWORD done = 0;
      if (!WriteFile(file_.get(), p, want, &done, nullptr) || done == 0)
        return false;
      p += done;
      size -= done;
    }
    return true;
  }
  bool Close() override { return file_.close(); }
  Naming CloseAs(const std::wstring& path, bool replace) override {
    DWORD error = ERROR_SUCCESS;
    const bool renamed = Rename(path, replace, &error);
    if (!file_.close()) {
      // The data may not be complete: it must not stay under the name.
      if (renamed) DeleteFileW(path.c_str());
      return Naming::kFailed;
    }
    if (renamed) return Naming::kNamed;
    return Failure(error);
  }
  Naming NameKeepingOpen(const std::wstring& path, bool replace) override {
    DWORD error = ERROR_SUCCESS;
    if (Rename(path, replace, &error)) return Naming::kNamed;
    file_.reset();
    return Failure(error);
  }
  void* ReleaseHandle() override { return file_.release(); }
  void* Handle() const override { return file_.get(); }

 private:
  static Naming Failure(DWORD error) {
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
               ? Naming::kNameTaken
               : Naming::kFailed;
  }
  // Renaming through the open handle costs one call instead of the
  // open-query-rename-close of MoveFileExW, which under Wine is the
  // dearest step per file. Without replacing, the rename itself is the
  // check that the name is free: no separate lookup (under Wine each miss
  // scans the folder).
  bool Rename(const std::wstring& path, bool replace, DWORD* error) {
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) +
                             path.size() * sizeof(wchar_t));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->ReplaceIfExists = replace ? TRUE : FALSE;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(path.size() * sizeof(wchar_t));
    std::memcpy(info->FileName, path.data(), info->FileNameLength);
    const bool renamed =
        SetFileInformationByHandle(file_.get(), FileRenameInfo, info,
                                   static_cast<DWORD>(buffer.size())) != 0;
    *error = renamed ? ERROR_SUCCESS : GetLastError();
    return renamed;
  }

  ScopedFile file_;
};

// Creates the folder `path` (not there before) and returns it open for
// listing, shared for reading and writing but not for deleting or
// renaming; INVALID_HANDLE_VALUE when it cannot be created.
HANDLE CreateFolderHeld(const std::wstring& path) {
  using Create = decltype(&NtCreateFile);
  using ToNtPath = decltype(&RtlDosPathNameToNtPathName_U);
  using FreeString = decltype(&RtlFreeUnicodeString);
  static const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  static const auto create = Function<Create>(ntdll, "NtCreateFile");
  static const auto toNtPath =
      Function<ToNtPath>(ntdll, "RtlDosPathNameToNtPathName_U");
  static const auto freeString =
      Function<FreeString>(ntdll, "RtlFreeUnicodeString");
  if (!create || !toNtPath || !freeString) return INVALID_HANDLE_VALUE;
  UNICODE_STRING name;
  if (!toNtPath(path.c_str(), &name, nullptr, nullptr))
    return INVALID_HANDLE_VALUE;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE,
                             nullptr, nullptr);
  IO_STATUS_BLOCK io;
  HANDLE h = INVALID_HANDLE_VALUE;
  const NTSTATUS status = create(
      &h, FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
      &attributes, &io, nullptr, FILE_ATTRIBUTE_NORMAL,
      FILE_SHARE_READ | FILE_SHARE_WRITE, FILE_CREATE,
      FILE_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT |
          FILE_OPEN_FOR_BACKUP_INTENT,
      nullptr, 0);
  freeString(&name);
  return status >= 0 ? h : INVALID_HANDLE_VALUE;
}

class Win32Sink : public OutputSink {
 public:
  ~Win32Sink() override { ReleaseFolders(); }
  bool FolderExists(const std::wstring& path) override {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool Exists(const std::wstring& path) override {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool CreateFolder(const std::wstring& path) override {
    // Made and opened in one call, as CreateDirectoryW itself makes a
    // folder, but the handle is kept: it holds the very folder this call
    // made, so there is nothing to check afterwards (a second open and a
    // query of it cost more under Wine than the creation). FILE_CREATE
    // fails when anything is at `path` already (a folder, a file, a
    // junction or a link to anywhere, planted by another program): writing
    // through it could land outside the base. Held from now on without
    // FILE_SHARE_DELETE, so that nobody can rename it away and put a link
    // in its place while files go into it; read access is what makes the
    // share mode count against a rename.
    HANDLE held = CreateFolderHeld(path);
    if (held == INVALID_HANDLE_VALUE) return false;
    heldFolders_.push_back(held);
    return true;
  }
  void ReleaseFolders() override {
    for (HANDLE h : heldFolders_) CloseHandle(h);
    heldFolders_.clear();
  }
  std::unique_ptr<OutputFile> CreateNewFile(const std::wstring& path) override {
    // CREATE_NEW never opens what is already there; no sharing while the
    // file is incomplete.
    // DELETE access lets CloseAs rename through this handle.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
  }
  std::unique_ptr<OutputFile> CreateNewFileToKeep(
      const std::wstring& path) override {
    // Readable through this handle once named; from its creation others
    // may only read it, so nobody writes, renames or deletes it while it
    // is held.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                           FILE_SHARE_READ, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<Win32File>(h);
  }
  bool Remove(const std::wstring& path) override {
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }
  bool FreeSpace(const std::wstring& path, uint64_t* bytes) override {
    // The caller's share: quotas count, unlike the volume's total free.
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr))
      return false;
    *bytes = available.QuadPart;
    return true;
  }

 private:
  std::vector<HANDLE> heldFolders_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::wstring& path,
                                           bool* missing) {
  *missing = false;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
    if (error == ERROR_ACCESS_DENIED) {
      // Opening a folder fails with ACCESS_DENIED: that is no archive file.
      const DWORD a = GetFileAttributesW(path.c_str());
      *missing = a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
    }
    return nullptr;
  }
  ScopedFile guard(h);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) return nullptr;
  return std::make_unique<FileSource>(guard.release(),
                                      static_cast<uint64_t>(size.QuadPart));
}

std::unique_ptr<ByteSource> HandleSource(void* handle) {
  LARGE_INTEGER size;
  if (!handle || handle == INVALID_HANDLE_VALUE ||
      !GetFileSizeEx(static_cast<HANDLE>(handle), &size) || size.QuadPart < 0)
    return nullptr;
  return std::make_unique<FileSource>(static_cast<HANDLE>(handle),
                                      static_cast<uint64_t>(size.QuadPart),
                                      /*borrowed=*/true);
}

std::unique_ptr<OutputSink> MakeFileSystemSink() {
  return std::make_unique<Win32Sink>();
}

namespace {

using SetCursorCall = HCURSOR(WINAPI*)(HCURSOR);
using LoadCursorCall = HCURSOR(WINAPI*)(HINSTANCE, LPCWSTR);

std::atomic<int> shownWaitCursors{0};

}  // namespace

WaitCursor::WaitCursor() {
  // Only where user32 is loaded already: a window may show the cursor.
  // Loading it here would cost a console tool (the benchmark's, under Wine)
  // more than its whole extraction of a small package.
  const HMODULE user32 = GetModuleHandleW(L"user32.dll");
  if (!user32) return;
  const auto setCursor = Function<SetCursorCall>(user32, "SetCursor");
  const auto loadCursor = Function<LoadCursorCall>(user32, "LoadCursorW");
  if (!setCursor || !loadCursor) return;
  wait_ = loadCursor(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT));
  setCursor_ = reinterpret_cast<void*>(setCursor);
  previous_ = setCursor(static_cast<HCURSOR>(wait_));
  ++shownWaitCursors;
}

WaitCursor::~WaitCursor() {
  if (!setCursor_) return;
  --shownWaitCursors;
  reinterpret_cast<SetCursorCall>(setCursor_)(static_cast<HCURSOR>(previous_));
}

bool WaitCursor::Shown() { return shownWaitCursors > 0; }

void WaitCursor::Show() {
  if (setCursor_)
    reinterpret_cast<SetCursorCall>(setCursor_)(static_cast<HCURSOR>(wait_));
}

}  // namespace zip
