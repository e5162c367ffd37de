// SHA-256 (FIPS 180-4), for the run's log: which file was installed over
// which.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace repair {

/// Hashes bytes given in any number of pieces.
class Sha256 {
 public:
  Sha256();
  void Update(const void* data, std::size_t size);
  /// The digest as 64 lower-case hex digits; the object is spent after.
  std::string HexDigest();

 private:
  void Block(const unsigned char* block);

  std::uint32_t state_[8];
  unsigned char buffer_[64];
  std::size_t buffered_ = 0;
  std::uint64_t length_ = 0;
};

/// The hex digest of `size` bytes at `data`.
std::string Sha256Hex(const void* data, std::size_t size);

}  // namespace repair
