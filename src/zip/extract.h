// Safe extraction of a read directory into an output sink.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "archive.h"
#include "zip_io.h"

namespace zip {

struct ExtractSettings {
  std::wstring baseDir;             ///< an existing folder; nothing goes above
  std::vector<std::wstring> specs;  ///< entry name patterns; empty = all
  bool dirNames = false;            ///< re-create stored folders (else flatten)
  bool overwrite = false;           ///< replace existing files
  std::function<void()> progress;   ///< called once per entry, if set
};

struct ExtractResult {
  unsigned extracted = 0;  ///< files written under their final names
  /// One line per entry that was skipped or failed: "name: reason".
  std::vector<std::wstring> failures;
};

/// Extracts the selected entries. A file appears under its final name only
/// when all its data arrived and its CRC-32 matched; it is written under a
/// temporary name in the same folder first, removed again on failure.
void ExtractEntries(ByteSource& source, const Directory& directory,
                    OutputSink& sink, const ExtractSettings& settings,
                    ExtractResult* result);

/// The temporary name an entry is written under before it is complete.
std::wstring TemporaryName(const std::wstring& finalPath, unsigned attempt);

}  // namespace zip
