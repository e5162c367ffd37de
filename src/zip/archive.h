// Reading a ZIP archive (PKWARE APPNOTE): the directory at its end, and the
// data of one entry streamed through fixed buffers. Every offset and size
// in the archive is checked against the file before it is used.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zip/zip_io.h"

namespace zip {

/// One entry as the central directory describes it.
struct Entry {
  std::string rawName;      ///< the name's bytes as stored
  std::wstring name;        ///< decoded (UTF-8 with flag bit 11, else CP437)
  bool nameDecoded = true;  ///< false: flagged UTF-8 but not valid UTF-8
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint32_t externalAttributes = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;
  /// Where the next entry's local header (or the directory) starts: this
  /// entry's header and data must end at or before it.
  uint64_t regionEnd = 0;

  bool IsFolder() const;
  bool IsEncrypted() const { return (flags & 0x0001) != 0; }
};

/// The archive's table of contents.
struct Directory {
  std::vector<Entry> entries;  ///< in central directory order
  std::string comment;         ///< the archive comment, raw bytes
};

/// Reads and checks the directory; false with an English `reason` when the
/// source is not a ZIP archive this reader can trust.
bool ReadDirectory(ByteSource& source, Directory* directory,
                   std::string* reason);

/// Streams entries out of one archive. Holds the buffers and the inflate
/// state, so memory stays the same whatever the entry or archive size.
class EntryReader {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;

  EntryReader();
  ~EntryReader();
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;

  /// Why the entry cannot be extracted at all (method, encryption), or
  /// nullptr when Extract may be tried.
  static const char* Unsupported(const Entry& entry);
  /// Writes the entry's data to `out`, checking the local header, the size
  /// and the CRC-32; false with an English `reason` on any mismatch or
  /// read/write error (`out` then holds a partial, unusable file).
  bool Extract(ByteSource& source, const Entry& entry, OutputFile& out,
               std::string* reason);

 private:
  struct Inflater;
  std::vector<unsigned char> in_;
  std::vector<unsigned char> out_;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace zip
