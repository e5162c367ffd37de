// Safe extraction of a read directory into an output sink.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zip/archive.h"
#include "zip/zip_io.h"

namespace zip {

/// The most an archive may unpack to in all, whatever its own size.
constexpr uint64_t kMaxUnpackedTotal = 512ull << 20;
/// The most an archive may unpack to, as a multiple of its own size.
constexpr uint64_t kMaxExpansion = 100;
/// What a written entry must leave free on the disk.
constexpr uint64_t kDiskReserve = 64ull << 20;

struct ExtractSettings {
  std::wstring baseDir;             ///< an existing folder; nothing goes above
  std::vector<std::wstring> specs;  ///< entry name patterns; empty = all
  bool dirNames = false;            ///< re-create stored folders (else flatten)
  bool overwrite = false;           ///< replace existing files
  /// Called on the thread running ExtractEntries, if set: once per output
  /// buffer of an entry's data, and once for each entry without any (a
  /// folder, an empty or a skipped file), so at least once per entry.
  std::function<void()> progress;
  /// Names of files at the archive's top (entries without a folder) that
  /// stay open once written and are handed back in ExtractResult::kept:
  /// created with OutputSink::CreateNewFileToKeep and named with
  /// NameKeepingOpen. Compared as Windows compares file names, whatever
  /// their letter case.
  std::vector<std::wstring> keep;
  /// Called on the thread that writes the files, if set, the moment a file
  /// of `keep` has been written and named, before the next entry's file is
  /// made: its slot in `keep`, its full path, and the file, still open and
  /// still the result's (the callee may read it, not close it).
  std::function<void(size_t slot, const std::wstring& path, OutputFile& file)>
      kept;
};

/// A file written and still open, as ExtractSettings::keep asks.
struct KeptFile {
  std::wstring path;  ///< its full path, under the entry's own spelling
  std::unique_ptr<OutputFile> file;
};

struct ExtractResult {
  unsigned extracted = 0;  ///< files written under their final names
  /// The files now under their final names, relative to the base folder,
  /// parts joined with "\", each once, in the order they were written.
  std::vector<std::wstring> written;
  /// One line per entry that was skipped or failed: "name: reason".
  std::vector<std::wstring> failures;
  /// One per name of ExtractSettings::keep, in that order: the file written
  /// under it (its first entry), or none (null `file`).
  std::vector<KeptFile> kept;
};

/// True when `a` and `b` name the same file on Windows: equal but for the
/// letter case.
bool SameFileName(const std::wstring& a, const std::wstring& b);

/// Whether `name` is one of the entries `specs` select (empty: all).
bool Selected(const std::vector<std::wstring>& specs, const std::wstring& name);

/// The uncompressed bytes the selected entries declare in all (saturating).
uint64_t DeclaredSize(const Directory& directory,
                      const std::vector<std::wstring>& specs);

/// True when `declared` bytes are more than an archive of `archiveSize`
/// bytes may unpack to (kMaxUnpackedTotal, kMaxExpansion times its size).
bool TooLarge(uint64_t declared, uint64_t archiveSize);

/// Extracts the selected entries. A file appears under its final name only
/// when all its data arrived and its CRC-32 matched; it is written under a
/// temporary name in the same folder first, removed again on failure.
/// Folders are created only new (see OutputSink) and released at the end.
/// An entry whose declared size would leave less than kDiskReserve free on
/// the disk is refused before it is created.
void ExtractEntries(ByteSource& source, const Directory& directory,
                    OutputSink& sink, const ExtractSettings& settings,
                    ExtractResult* result);

/// The temporary name an entry is written under before it is complete.
std::wstring TemporaryName(const std::wstring& finalPath, unsigned attempt);

}  // namespace zip
