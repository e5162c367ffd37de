// A small ZIP writer for the tests and the fuzzer's seeds: archives are made
// from code, so each fixture shows exactly what it holds, and the offsets
// it records let a test damage one chosen field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ziptest {

/// Raw deflate (no zlib header), as ZIP method 8 stores it.
std::string Deflate(const std::string& data);

struct FileSpec {
  std::string name;
  std::string data;
  uint16_t method = 8;      ///< 0 stored, 8 deflated; others stored as-is
  uint16_t flags = 0;       ///< extra general purpose flags (bit 11 UTF-8, ...)
  bool zip64 = false;       ///< sizes and offset through the ZIP64 field
  bool descriptor = false;  ///< sizes and CRC after the data (bit 3)
  bool descriptorSignature = true;  ///< the descriptor starts with one
  std::string comment = {};         ///< the entry's comment (directory only)
  uint32_t externalAttributes = 0;
};

/// Where each record landed in the archive.
struct Layout {
  struct Item {
    size_t local = 0;       ///< local header
    size_t data = 0;        ///< first byte of the (compressed) data
    size_t descriptor = 0;  ///< the data descriptor's CRC-32 (0: none)
    size_t central = 0;     ///< central directory record
  };
  std::vector<Item> items;
  size_t centralDirectory = 0;
  size_t end = 0;  ///< end of central directory record
};

class ZipWriter {
 public:
  ZipWriter& Add(const FileSpec& entry);
  ZipWriter& Add(const std::string& name, const std::string& data,
                 uint16_t method = 8);
  /// Bytes put before the first entry (like a self-extractor's stub).
  ZipWriter& Prefix(const std::string& bytes);
  /// The whole archive; with `zip64End` the end uses the ZIP64 records.
  std::string Finish(const std::string& comment = "", bool zip64End = false);
  const Layout& layout() const { return layout_; }

 private:
  std::vector<FileSpec> files_;
  std::string prefix_;
  Layout layout_;
};

/// `size` bytes that deflate hardly shrinks (the same for the same seed),
/// for entries the size limits must let through.
std::string Noise(size_t size, uint32_t seed = 1);

/// Little-endian field writers, for hand-made damage.
void Put16(std::string* s, size_t at, uint16_t v);
void Put32(std::string* s, size_t at, uint32_t v);

}  // namespace ziptest
