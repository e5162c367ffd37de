// The file system on POSIX: names are the UTF-8 of the wide paths.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include "zip/entry_names.h"
#include "zip/zip_io.h"

namespace zip {
namespace {

class FileSource : public ByteSource {
 public:
  FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
  ~FileSource() override { ::close(fd_); }
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, void* buffer, size_t size) override {
    if (offset > size_ || size > size_ - offset) return false;
    char* p = static_cast<char*>(buffer);
    while (size) {
      const ssize_t n = ::pread(fd_, p, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

 private:
  int fd_;
  uint64_t size_;
};

class PosixFile : public OutputFile {
 public:
  PosixFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~PosixFile() override { Close(); }
  bool Write(const void* data, size_t size) override {
    const char* p = static_cast<const char*>(data);
    while (size) {
      const ssize_t n = ::write(fd_, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      p += n;
      size -= static_cast<size_t>(n);
    }
    return true;
  }
  bool Close() override {
    if (fd_ < 0) return true;
    const bool ok = ::close(fd_) == 0;
    fd_ = -1;
    return ok;
  }
  Naming CloseAs(const std::wstring& path, bool replace) override {
    if (!Close()) return Naming::kFailed;
    return Name(path, replace);
  }
  Naming NameKeepingOpen(const std::wstring& path, bool replace) override {
    // A name given to an open file descriptor changes nothing about it.
    const Naming naming = Name(path, replace);
    if (naming != Naming::kNamed) Close();
    return naming;
  }

 private:
  Naming Name(const std::wstring& path, bool replace) {
    const std::string target = EncodeUtf8(path);
    if (replace)
      return ::rename(name_.c_str(), target.c_str()) == 0 ? Naming::kNamed
                                                          : Naming::kFailed;
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, name_.c_str(), AT_FDCWD, target.c_str(),
                    RENAME_NOREPLACE) == 0)
      return Naming::kNamed;
    if (errno != EINVAL && errno != ENOSYS) return Failure();
#endif
    // A hard link fails when the target exists, so nothing is replaced.
    if (::link(name_.c_str(), target.c_str()) != 0) return Failure();
    ::unlink(name_.c_str());
    return Naming::kNamed;
  }

  static Naming Failure() {
    return errno == EEXIST ? Naming::kNameTaken : Naming::kFailed;
  }

  int fd_;
  std::string name_;
};

class PosixSink : public OutputSink {
 public:
  bool FolderExists(const std::wstring& path) override {
    struct stat st;
    return ::stat(EncodeUtf8(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool Exists(const std::wstring& path) override {
    struct stat st;
    return ::lstat(EncodeUtf8(path).c_str(), &st) == 0;
  }
  bool CreateFolder(const std::wstring& path) override {
    // Only a folder made here and now will do: whatever already has the
    // name (a folder, a file, a link) may belong to someone else. POSIX
    // cannot keep a name from being renamed; this sink serves the tests
    // and the benchmark, the program itself writes through the Win32 one.
    return ::mkdir(EncodeUtf8(path).c_str(), 0777) == 0;
  }
  void ReleaseFolders() override {}
  std::unique_ptr<OutputFile> CreateNewFile(const std::wstring& path) override {
    // O_EXCL also refuses a symbolic link at the path.
    std::string name = EncodeUtf8(path);
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    return std::make_unique<PosixFile>(fd, std::move(name));
  }
  bool Remove(const std::wstring& path) override {
    return ::unlink(EncodeUtf8(path).c_str()) == 0 || errno == ENOENT;
  }
  bool FreeSpace(const std::wstring& path, uint64_t* bytes) override {
    struct statvfs st;
    if (::statvfs(EncodeUtf8(path).c_str(), &st) != 0) return false;
    // f_bavail: what an unprivileged caller may still use.
    *bytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    return true;
  }
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(const std::wstring& path,
                                           bool* missing) {
  *missing = false;
  const int fd = ::open(EncodeUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *missing = errno == ENOENT || errno == ENOTDIR;
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder of that name is no archive file either.
    *missing = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<OutputSink> MakeFileSystemSink() {
  return std::make_unique<PosixSink>();
}

// No cursor to show outside Windows.
WaitCursor::WaitCursor() = default;
WaitCursor::~WaitCursor() = default;
void WaitCursor::Show() {}
bool WaitCursor::Shown() { return false; }

}  // namespace zip
