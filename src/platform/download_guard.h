// The check that a downloaded file is a whole ZIP archive and not an error
// page or a transfer cut short. The URL download service reports success for
// both under some systems, so its result alone is not enough. Portable.
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform {

/// Bytes the check needs from the end of the file: the end record (22) and
/// the longest archive comment (65535).
constexpr std::size_t kZipTailBytes = 22 + 65535;

/// True when a file of `fileSize` bytes starting with `head` (at least its
/// first 4 bytes) and ending with `tail` (its last min(size, kZipTailBytes)
/// bytes) starts with a ZIP signature ("PK\3\4" or "PK\5\6") and ends with a
/// consistent end-of-central-directory record (its comment reaching exactly
/// to the end, its central directory lying before it).
bool LooksLikeCompleteZip(const unsigned char* head, std::size_t headSize,
                          const unsigned char* tail, std::size_t tailSize,
                          std::uint64_t fileSize);

}  // namespace platform
