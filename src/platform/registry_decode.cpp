#include "platform/registry_decode.h"

#include <vector>

namespace platform {

std::optional<std::wstring> DecodeRegistryText(std::uint32_t type,
                                               const unsigned char* data,
                                               std::size_t size) {
  if (type != kRegSz && type != kRegExpandSz && type != kRegBinary)
    return std::nullopt;
  std::vector<char16_t> units;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // A path holds no zero: whatever follows the first one (its terminator,
    // stale bytes of a longer old value) is not part of the text.
    if (unit == 0) break;
    units.push_back(unit);
  }
  std::wstring text;
  if constexpr (sizeof(wchar_t) == 2) {
    text.assign(units.begin(), units.end());
  } else {
    // Natively wchar_t holds code points: join surrogate pairs.
    for (std::size_t i = 0; i < units.size(); ++i) {
      const char32_t u = units[i];
      if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() &&
          units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
        const char32_t low = units[++i];
        text.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) +
                                            (low - 0xDC00)));
      } else {
        text.push_back(static_cast<wchar_t>(u));
      }
    }
  }
  return text;
}

}  // namespace platform
