// The file system on Windows, through the wide Win32 calls on plain paths.
#include <windows.h>

#include <cstring>
#include <vector>

#include "zip_io.h"

namespace zip {
namespace {

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }
  bool reset() {
    const bool ok = !valid() || CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

class FileSource : public ByteSource {
 public:
  FileSource(HANDLE h, uint64_t size) : file_(h), size_(size) {}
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
  Handle file_;
  uint64_t size_;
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
  bool Close() override { return file_.reset(); }
  bool CloseAs(const std::wstring& path, bool replace) override {
    // Renaming through the open handle costs one call instead of the
    // open-query-rename-close of MoveFileExW, which under Wine is the
    // dearest step per file.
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
    if (!file_.reset()) {
      // The data may not be complete: it must not stay under the name.
      if (renamed) DeleteFileW(path.c_str());
      return false;
    }
    return renamed;
  }

 private:
  Handle file_;
};

class Win32Sink : public OutputSink {
 public:
  bool FolderExists(const std::wstring& path) override {
    const DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
  }
  bool Exists(const std::wstring& path) override {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
  }
  bool CreateFolder(const std::wstring& path) override {
    if (CreateDirectoryW(path.c_str(), nullptr)) return true;
    // ALREADY_EXISTS can mean a file is in the way; require a folder.
    return GetLastError() == ERROR_ALREADY_EXISTS && FolderExists(path);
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
  bool Remove(const std::wstring& path) override {
    return DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND;
  }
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
  Handle guard(h);
  LARGE_INTEGER size;
  if (!GetFileSizeEx(h, &size) || size.QuadPart < 0) return nullptr;
  return std::make_unique<FileSource>(guard.release(),
                                      static_cast<uint64_t>(size.QuadPart));
}

std::unique_ptr<OutputSink> MakeFileSystemSink() {
  return std::make_unique<Win32Sink>();
}

}  // namespace zip
