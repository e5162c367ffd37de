// Turning the bytes of a registry value into text. Portable (no Windows
// header) so the rule is tested natively.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

/// Registry value types, as the registry numbers them.
enum RegistryType : std::uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegMultiSz = 7,
};

/// The text held by a value of `type` with `size` bytes at `data`:
/// REG_SZ, REG_EXPAND_SZ (not expanded) and REG_BINARY are read as UTF-16LE
/// up to the first zero or the end of the data (an odd last byte is
/// ignored); any other type yields nothing. Never reads past `size` bytes.
std::optional<std::wstring> DecodeRegistryText(std::uint32_t type,
                                               const unsigned char* data,
                                               std::size_t size);

}  // namespace platform
