// The window's archive component: unpacks a ZIP archive below a folder.
// Compiled into the program (no extraction library is loaded); portable,
// with the file system behind zip::OutputSink.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zip/archive.h"
#include "zip/extract.h"
#include "zip/zip_io.h"

/// Extraction options; combine with "|".
enum ExtrOpt : unsigned {
  ExtrDirNames = 1u << 0,   ///< re-create the stored folders (else flatten)
  ExtrOverWrite = 1u << 1,  ///< replace existing files (else keep them)
};

namespace zip {
/// What Extract returns.
enum ErrorCode : int {
  kOk = 0,
  kNoArchiveName = 1,      ///< ZipFileName is empty
  kArchiveMissing = 2,     ///< no file of that name (nothing is shown)
  kArchiveUnreadable = 3,  ///< the file exists but cannot be opened or read
  kInvalidArchive = 4,     ///< not a ZIP archive this reader can trust
  kBaseDirMissing = 5,     ///< ExtrBaseDir is empty or no existing folder
  kEntriesFailed = 6,      ///< some selected entries were skipped or failed
  kOutOfMemory = 7,
  kInternalError = 8,
  /// the selected entries declare more than may be unpacked (nothing is
  /// written): over kMaxUnpackedTotal, or kMaxExpansion times the archive
  kTooLarge = 9,
};
}  // namespace zip

class TZipMaster19 {
 public:
  /// Writes to the real file system (Win32 on Windows, POSIX natively).
  TZipMaster19();
  /// Writes through `sink` (tests use an in-memory one).
  explicit TZipMaster19(std::unique_ptr<zip::OutputSink> sink);
  ~TZipMaster19();

  /// Sets the archive and reads its directory at once (Entries()).
  void SetZipFileName(const std::wstring& path);
  /// Sets the archive as bytes already open (the file a caller holds), read
  /// by every later Extract instead of opening a file; `name` names it in
  /// messages. Its directory is read at once. SetZipFileName ends this.
  void SetZipSource(std::shared_ptr<zip::ByteSource> source,
                    const std::wstring& name);
  const std::wstring& ZipFileName() const { return zipFileName_; }

  std::vector<std::wstring> FSpecArgs;  ///< "*.*" (or none) selects all
  std::wstring ExtrBaseDir;             ///< must already exist
  unsigned ExtrOptions = 0;             ///< ExtrOpt flags
  bool Unattended = false;              ///< true: show nothing
  /// Shows a failure to the user (the window makes it a modal message).
  std::function<void(const std::wstring& text)> ShowFailure;
  /// Called during Extract on its own thread, at least once per entry and
  /// per output buffer (256 KiB), e.g. to pump window messages.
  std::function<void()> OnProgress;
  /// Files at the archive's top that stay open once Extract has written
  /// them, until taken with TakeKeptFile (or the next Extract): others may
  /// read them but neither write, rename nor delete them. Letter case does
  /// not matter, as in Windows' names.
  std::vector<std::wstring> KeepOpen;
  /// Called during Extract, on the thread that writes the files, the
  /// moment a file of KeepOpen has been written and named, before the next
  /// entry: its index in KeepOpen, its full path and the open file (which
  /// stays the component's until TakeKeptFile; the callee may read it
  /// through OutputFile::Handle, not close it).
  std::function<void(size_t index, const std::wstring& path,
                     zip::OutputFile& file)>
      OnKeptFile;

  /// Extracts the entries FSpecArgs selects below ExtrBaseDir; re-reads the
  /// archive first. 0 = every selected entry written, else a
  /// zip::ErrorCode. Shows at most one failure text per call; never throws.
  int Extract();
  /// Says, as Extract does for an archive it cannot read, that the file
  /// named by SetZipFileName is not a valid Zip archive (`reason` added in
  /// brackets); returns zip::kInvalidArchive.
  int TellNotAnArchive(const std::wstring& reason);

  /// The entries of the archive's directory as last read.
  const std::vector<zip::Entry>& Entries() const { return directory_.entries; }
  /// Files written by the last Extract.
  unsigned SuccessCnt() const { return successCount_; }
  /// The files the last Extract wrote and that now exist under these names:
  /// relative to ExtrBaseDir, folders joined with "\". Anything else in the
  /// folder was not unpacked in that run.
  const std::vector<std::wstring>& WrittenFiles() const { return written_; }
  /// Hands over the file the last Extract wrote for KeepOpen[index], still
  /// open, with its full path in `*path`; null when the archive had none
  /// (or it was taken already).
  std::unique_ptr<zip::OutputFile> TakeKeptFile(size_t index,
                                                std::wstring* path);
  /// The last Extract's result and its failure text ("" after success).
  int ErrCode() const { return errorCode_; }
  const std::wstring& ErrMessage() const { return errorText_; }

 private:
  int ExtractUnguarded();
  int ReadDirectoryOf(std::shared_ptr<zip::ByteSource>* source);
  int Fail(int code, const std::wstring& text);

  std::unique_ptr<zip::OutputSink> sink_;
  std::wstring zipFileName_;
  std::shared_ptr<zip::ByteSource> heldSource_;  ///< from SetZipSource
  zip::Directory directory_;
  std::string invalidReason_;
  unsigned successCount_ = 0;
  std::vector<std::wstring> written_;
  std::vector<zip::KeptFile> kept_;
  int errorCode_ = 0;
  std::wstring errorText_;
};
