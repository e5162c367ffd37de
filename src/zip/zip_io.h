// Where the archive is read from and where its entries are written to.
// Abstract so the reader and the extraction can run on memory in tests and
// in the fuzzer (tests/zip/memory_io.h); the real file system versions are
// made by the factories at the bottom (POSIX natively, Win32 on Windows).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zip {

/// The separator the file system sink expects between path parts.
#ifdef _WIN32
constexpr wchar_t kPathSeparator = L'\\';
#else
constexpr wchar_t kPathSeparator = L'/';
#endif

/// Random access to the archive's bytes.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  /// The total size in bytes, fixed while the source is open.
  virtual uint64_t Size() const = 0;
  /// Reads exactly `size` bytes at `offset`; false on any error or when the
  /// range does not lie inside the source.
  virtual bool ReadAt(uint64_t offset, void* buffer, size_t size) = 0;
};

/// What naming a finished file came to.
enum class Naming {
  kNamed,      ///< the file now has its final name
  kNameTaken,  ///< something already had that name and was left alone
  kFailed,     ///< any other failure
};

/// One file being written; closed (and the handle released) on destruction.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  /// Appends all `size` bytes; false on any error (disk full, ...).
  virtual bool Write(const void* data, size_t size) = 0;
  /// Appends the first `size` bytes of `*buffer`, which the file may swap
  /// for another buffer of the same size (saving a copy when it writes
  /// later, elsewhere). Same result as Write.
  virtual bool WriteBuffer(std::vector<unsigned char>* buffer, size_t size) {
    return Write(buffer->data(), size);
  }
  /// Closes the handle; false when the system reported an error on closing
  /// (the data is handed to the system, not flushed to the disk).
  virtual bool Close() = 0;
  /// Closes the file and gives it the name `path` in the same folder; with
  /// `replace` false nothing that exists at `path` is replaced (kNameTaken).
  /// Unless kNamed, the file is closed and still under its first name (or
  /// gone).
  virtual Naming CloseAs(const std::wstring& path, bool replace) = 0;
  /// Names the file as CloseAs does but keeps it open under that name, for
  /// a caller that goes on using it (the platform reads it through
  /// ReleaseHandle). Unless kNamed, it is closed as after CloseAs. A file
  /// that cannot stay open says kFailed.
  virtual Naming NameKeepingOpen(const std::wstring& path, bool replace) {
    (void)path;
    (void)replace;
    Close();
    return Naming::kFailed;
  }
  /// Hands over the system's own handle of the open file (a Windows
  /// HANDLE), which the caller closes from then on; nullptr where there is
  /// none to hand over (memory, POSIX). The object keeps no handle after.
  virtual void* ReleaseHandle() { return nullptr; }
  /// The same handle, still the object's (it closes it); nullptr where
  /// there is none.
  virtual void* Handle() const { return nullptr; }
};

/// The output side of extraction. Paths are full paths as the extraction
/// builds them: the base folder, kPathSeparator, the checked entry parts.
///
/// The sink writes only into the base folder (the caller makes it and keeps
/// it from being swapped) and into folders that CreateFolder made in this
/// extraction: a folder that was already there, whatever it is (a folder,
/// a file, a junction or a link planted by another program), is never
/// used. Each folder it creates stays open, so that it cannot be renamed
/// away and a link put in its place, until ReleaseFolders.
class OutputSink {
 public:
  virtual ~OutputSink() = default;
  /// True when `path` names an existing folder.
  virtual bool FolderExists(const std::wstring& path) = 0;
  /// True when anything (file, folder, link) exists at `path`.
  virtual bool Exists(const std::wstring& path) = 0;
  /// Creates one new folder in an existing parent and holds it (open, not
  /// shared for deleting or renaming) until ReleaseFolders. True only when
  /// this call created it; false when anything already exists at `path`
  /// or the parent is missing.
  virtual bool CreateFolder(const std::wstring& path) = 0;
  /// Lets go of every folder CreateFolder holds.
  virtual void ReleaseFolders() = 0;
  /// Creates a new, empty file; nullptr when anything exists at `path` or
  /// it cannot be created. Never opens an existing file.
  virtual std::unique_ptr<OutputFile> CreateNewFile(
      const std::wstring& path) = 0;
  /// CreateNewFile for a file that is to stay open once named
  /// (NameKeepingOpen): it can also be read through its handle, and while it
  /// is open others may read it but neither write, rename nor delete it.
  virtual std::unique_ptr<OutputFile> CreateNewFileToKeep(
      const std::wstring& path) {
    return CreateNewFile(path);
  }
  /// Deletes the file `path`; true when it is gone (also when it never was).
  virtual bool Remove(const std::wstring& path) = 0;
  /// The bytes the caller may still write on the volume holding the folder
  /// `path`; false when that cannot be told.
  virtual bool FreeSpace(const std::wstring& path, uint64_t* bytes) = 0;
};

/// Shows the wait cursor while it lives (Windows; nothing elsewhere), and
/// puts back the cursor that was shown before. Nothing either in a process
/// without windows (user32 not loaded), such as a console tool.
class WaitCursor {
 public:
  WaitCursor();
  ~WaitCursor();
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
  /// Shows it again (pumped messages may have put the window's back).
  void Show();
  /// True while one lives that shows the cursor: a window answers the
  /// mouse with the wait cursor then, not with its own.
  static bool Shown();

#ifdef _WIN32
 private:
  void* setCursor_ = nullptr;  ///< user32's SetCursor, if loaded
  void* wait_ = nullptr;
  void* previous_ = nullptr;
#endif
};

/// Opens the archive file for reading; nullptr when it cannot be opened,
/// with `*missing` true when there is no file of that name at all.
std::unique_ptr<ByteSource> OpenFileSource(const std::wstring& path,
                                           bool* missing);
#ifdef _WIN32
/// Reads the archive through `handle` (a Windows HANDLE open for reading),
/// which stays the caller's: it is not closed, and must outlive the source.
/// nullptr when its size cannot be read.
std::unique_ptr<ByteSource> HandleSource(void* handle);
#endif
/// The real file system (Win32 on Windows, POSIX with UTF-8 names else).
std::unique_ptr<OutputSink> MakeFileSystemSink();

}  // namespace zip
