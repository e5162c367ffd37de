// libFuzzer target: any bytes as an archive, read and extracted into memory.
#include <cstddef>
#include <cstdint>

#include "memory_io.h"
#include "zip/archive.h"
#include "zip/extract.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zip::MemorySource source(data, size);
  zip::Directory directory;
  std::string reason;
  if (!zip::ReadDirectory(source, &directory, &reason)) return 0;
  // Bounded, so a claimed 4 GB entry cannot exhaust the fuzzer's memory.
  zip::MemorySink sink(64u << 20);
  sink.folders.insert(L"B");
  zip::ExtractSettings settings;
  settings.baseDir = L"B";
  settings.dirNames = (size & 1) == 0;
  settings.overwrite = (size & 2) == 0;
  zip::ExtractResult result;
  zip::ExtractEntries(source, directory, sink, settings, &result);
  // Whatever the input, nothing may land outside the base folder, and no
  // temporary file may stay behind.
  for (const auto& file : sink.files) {
    if (file.first.compare(0, 2, std::wstring(L"B") + zip::kPathSeparator) !=
            0 ||
        file.first.find(L".zip~") != std::wstring::npos)
      __builtin_trap();
  }
  // Every file listed as written is there under that name, and no folder
  // stays held after the extraction.
  for (std::wstring name : result.written) {
    for (auto& c : name)
      if (c == L'\\') c = zip::kPathSeparator;
    if (!sink.files.count(std::wstring(L"B") + zip::kPathSeparator + name))
      __builtin_trap();
  }
  if (!sink.heldFolders.empty()) __builtin_trap();
  return 0;
}
