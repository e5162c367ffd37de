#include "platform/download_guard.h"

namespace platform {
namespace {

std::uint32_t Read16(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1])
                                                << 8;
}

std::uint32_t Read32(const unsigned char* p) {
  return Read16(p) | Read16(p + 2) << 16;
}

bool IsSignature(const unsigned char* p, unsigned char third,
                 unsigned char fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

}  // namespace

bool LooksLikeCompleteZip(const unsigned char* head, std::size_t headSize,
                          const unsigned char* tail, std::size_t tailSize,
                          std::uint64_t fileSize) {
  constexpr std::size_t kEndRecord = 22;
  if (headSize < 4 || fileSize < kEndRecord || tailSize < kEndRecord ||
      tailSize > fileSize) {
    return false;
  }
  if (!IsSignature(head, 3, 4) && !IsSignature(head, 5, 6)) return false;
  // Search backwards: the last record whose comment ends at the file's end.
  for (std::size_t at = tailSize - kEndRecord + 1; at-- > 0;) {
    const unsigned char* record = tail + at;
    if (!IsSignature(record, 5, 6)) continue;
    if (at + kEndRecord + Read16(record + 20) != tailSize) continue;
    const std::uint64_t recordOffset = fileSize - tailSize + at;
    const std::uint32_t directorySize = Read32(record + 12);
    const std::uint32_t directoryOffset = Read32(record + 16);
    // ZIP64 archives keep the real values elsewhere.
    if (directorySize == 0xFFFFFFFFu || directoryOffset == 0xFFFFFFFFu) {
      return true;
    }
    return std::uint64_t{directoryOffset} + directorySize <= recordOffset;
  }
  return false;
}

}  // namespace platform
