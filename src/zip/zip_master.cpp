/*
 * Reads an archive's directory, judges whether the requested extraction may start, then writes the
 * selected entries through the output sink. Setting the archive reads its directory at once, yet
 * Extract reads it again, so its checks and the unpacking work on one and the same source. Extract
 * clears the former run's results and wraps ExtractUnguarded, whose failures go through Fail,
 * which records the code and text before it calls the message hook. Results reach the members only
 * after the entry writer has returned.
 */
#include "zip/zip_master.h"

#include <cstdint>
#include <new>

#include "zip/entry_names.h"
#include "zip/extract.h"

namespace {

// A window with thousands of lines helps nobody; the count says the rest.
constexpr size_t kMaxListedFailures = 20;

// Whole megabytes (2^20 bytes), rounded up, for messages.
std::wstring Megabytes(uint64_t bytes) {
  // The remainder is tested apart because adding 2^20 - 1 first could wrap for huge sizes: 1048576
  // gives 1, 1048577 gives 2.
  return std::to_wstring(bytes / (1u << 20) + (bytes % (1u << 20) ? 1 : 0));
}

}  // namespace

TZipMaster19::TZipMaster19() : TZipMaster19(zip::MakeFileSystemSink()) {}

TZipMaster19::TZipMaster19(std::unique_ptr<zip::OutputSink> sink)
    : sink_(std::move(sink)) {}

TZipMaster19::~TZipMaster19() = default;

void TZipMaster19::SetZipFileName(const std::wstring& path) {
  zipFileName_ = path;
  // Must go before the read, since ReadDirectoryOf prefers a held source to the name.
  heldSource_.reset();
  try {
    std::shared_ptr<zip::ByteSource> source;
    // The code is dropped here: a failure just leaves Entries() empty, and Extract meets it again
    // and reports it.
    ReadDirectoryOf(&source);
  } catch (...) {
    directory_ = zip::Directory();
  }
}

void TZipMaster19::SetZipSource(std::shared_ptr<zip::ByteSource> source,
                                const std::wstring& name) {
  zipFileName_ = name;
  // With a null source, ReadDirectoryOf falls back to opening `name` as a file.
  heldSource_ = std::move(source);
  try {
    std::shared_ptr<zip::ByteSource> read;
    ReadDirectoryOf(&read);
  } catch (...) {
    directory_ = zip::Directory();
  }
}

std::unique_ptr<zip::OutputFile> TZipMaster19::TakeKeptFile(
    size_t index, std::wstring* path) {
  path->clear();
  // The move below empties the slot, so a second call for the same index ends here, with `*path`
  // already cleared.
  if (index >= kept_.size() || !kept_[index].file) return nullptr;
  *path = kept_[index].path;
  return std::move(kept_[index].file);
}

int TZipMaster19::ReadDirectoryOf(std::shared_ptr<zip::ByteSource>* source) {
  directory_ = zip::Directory();
  invalidReason_.clear();
  if (heldSource_) {
    // The caller's open file: never opened again by its name.
    *source = heldSource_;
  } else {
    if (zipFileName_.empty()) return zip::kNoArchiveName;
    bool missing = false;
    *source = zip::OpenFileSource(zipFileName_, &missing);
    if (!*source)
      return missing ? zip::kArchiveMissing : zip::kArchiveUnreadable;
  }
  if (!zip::ReadDirectory(**source, &directory_, &invalidReason_)) {
    directory_ = zip::Directory();
    return zip::kInvalidArchive;
  }
  return zip::kOk;
}

int TZipMaster19::Fail(int code, const std::wstring& text) {
  errorCode_ = code;
  errorText_ = text;
  // An empty text records the code but shows nothing, which is how a missing archive stays silent.
  if (!text.empty() && ShowFailure && !Unattended) {
    try {
      ShowFailure(text);
    } catch (...) {
      // The hook's own trouble must not turn into an exception here.
    }
  }
  return code;
}

int TZipMaster19::TellNotAnArchive(const std::wstring& reason) {
  return Fail(zip::kInvalidArchive,
              L"This archive is not a valid Zip archive:\n" + zipFileName_ +
                  L"\n(" + reason + L")");
}

int TZipMaster19::Extract() {
  // Cleared before anything can fail, so an early return never leaves the former run's results;
  // files nobody took are released here.
  successCount_ = 0;
  written_.clear();
  kept_.clear();
  errorCode_ = zip::kOk;
  errorText_.clear();
  int code;
  try {
    return ExtractUnguarded();
  } catch (const std::bad_alloc&) {
    code = zip::kOutOfMemory;
  } catch (...) {
    code = zip::kInternalError;
  }
  // Building the message can itself run out of memory; the caller then still gets the code.
  try {
    return Fail(code, code == zip::kOutOfMemory
                          ? L"Out of memory while extracting the archive"
                          : L"The archive could not be extracted");
  } catch (...) {
    return code;
  }
}

int TZipMaster19::ExtractUnguarded() {
  {
    std::shared_ptr<zip::ByteSource> source;
    const int read = ReadDirectoryOf(&source);
    switch (read) {
      case zip::kOk:
        break;
      case zip::kNoArchiveName:
      case zip::kArchiveMissing:
        // The caller tells the user about a missing archive itself.
        return Fail(read, L"");
      case zip::kArchiveUnreadable:
        return Fail(read, L"The archive cannot be opened:\n" + zipFileName_);
      default:
        return TellNotAnArchive(zip::WidenAscii(invalidReason_));
    }
    if (ExtrBaseDir.empty() || !sink_->FolderExists(ExtrBaseDir))
      return Fail(zip::kBaseDirMissing,
                  L"The extract folder does not exist:\n" + ExtrBaseDir);
    // Judged from the directory, before anything is written: a small
    // package that claims gigabytes would fill the disk.
    const uint64_t declared = zip::DeclaredSize(directory_, FSpecArgs);
    if (zip::TooLarge(declared, source->Size()))
      return Fail(zip::kTooLarge,
                  L"This archive is too large to extract:\n" + zipFileName_ +
                      L"\n(its files would take " + Megabytes(declared) +
                      L" MB; at most " + Megabytes(zip::kMaxUnpackedTotal) +
                      L" MB, and at most " +
                      std::to_wstring(zip::kMaxExpansion) +
                      L" times the archive's size, are accepted)");

    zip::ExtractSettings settings;
    // Only this copy is trimmed: "C:\Apps\\" becomes "C:\Apps", while a lone separator stays.
    settings.baseDir = ExtrBaseDir;
    // One trailing separator would double up when paths are joined.
    while (settings.baseDir.size() > 1 && (settings.baseDir.back() == L'\\' ||
                                           settings.baseDir.back() == L'/'))
      settings.baseDir.pop_back();
    settings.specs = FSpecArgs;
    settings.dirNames = (ExtrOptions & ExtrDirNames) != 0;
    settings.overwrite = (ExtrOptions & ExtrOverWrite) != 0;
    settings.keep = KeepOpen;
    settings.kept = OnKeptFile;
    zip::ExtractResult result;
    {
      // Only while the entries are written: a failure's message below
      // shows the usual cursor.
      zip::WaitCursor cursor;
      // The lambda refers to `cursor`, which ends with this block, so settings.progress must not
      // be called afterwards.
      if (OnProgress)
        settings.progress = [this, &cursor] {
          OnProgress();
          // The window may have set its own cursor while messages were
          // pumped.
          cursor.Show();
        };
      zip::ExtractEntries(*source, directory_, *sink_, settings, &result);
    }
    successCount_ = result.extracted;
    written_ = std::move(result.written);
    kept_ = std::move(result.kept);
    if (result.failures.empty()) return zip::kOk;

    std::wstring text =
        std::to_wstring(result.failures.size()) +
        (result.failures.size() == 1 ? L" entry" : L" entries") + L" of " +
        zipFileName_ + L" could not be extracted:";
    // With 23 failures, 20 are listed and "... and 3 more" follows; with exactly 20 there is no
    // such line.
    for (size_t i = 0; i < result.failures.size() && i < kMaxListedFailures;
         ++i)
      text += L"\n" + result.failures[i];
    if (result.failures.size() > kMaxListedFailures)
      text += L"\n... and " +
              std::to_wstring(result.failures.size() - kMaxListedFailures) +
              L" more";
    return Fail(zip::kEntriesFailed, text);
  }
}
