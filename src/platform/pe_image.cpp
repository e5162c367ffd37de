#include "platform/pe_image.h"

namespace platform {
namespace {

// Little-endian fields, whatever the host's order.
std::uint16_t U16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t U32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) |
         static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 |
         static_cast<std::uint32_t>(p[3]) << 24;
}

constexpr std::size_t kDosHeaderSize = 64;
constexpr std::size_t kLfanewOffset = 0x3c;
constexpr std::size_t kFileHeaderSize = 20;  // after "PE\0\0"
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::uint16_t kExecutableImage = 0x0002;
constexpr std::uint16_t kDll = 0x2000;
constexpr std::uint16_t kPe32 = 0x10b;
constexpr std::uint16_t kPe32Plus = 0x20b;
// The optional header's fields before the data directories, and where
// NumberOfRvaAndSizes sits, for PE32 and PE32+.
constexpr std::size_t kPe32FixedSize = 96;
constexpr std::size_t kPe32PlusFixedSize = 112;
constexpr std::size_t kDataDirectorySize = 8;
// The loader reads no more directories than this, whatever the count says.
constexpr std::uint32_t kMaxDataDirectories = 16;

bool KnownMachine(std::uint16_t machine) {
  switch (machine) {
    case 0x014c:  // x86
    case 0x8664:  // x64
    case 0x01c4:  // ARM Thumb-2
    case 0xaa64:  // ARM64
    case 0x0200:  // Itanium
      return true;
    default:
      return false;
  }
}

}  // namespace

bool IsExecutableImage(const ReadBytesAt& read) {
  unsigned char dos[kDosHeaderSize];
  if (!read(0, dos, sizeof(dos))) return false;
  if (dos[0] != 'M' || dos[1] != 'Z') return false;
  // e_lfanew is a signed LONG; the PE header never overlaps the DOS header
  // in a program anyone ships. 64-bit arithmetic: nothing below overflows.
  const std::int32_t lfanew =
      static_cast<std::int32_t>(U32(dos + kLfanewOffset));
  if (lfanew < static_cast<std::int32_t>(kDosHeaderSize)) return false;
  const std::uint64_t pe = static_cast<std::uint64_t>(lfanew);

  unsigned char header[4 + kFileHeaderSize];
  if (!read(pe, header, sizeof(header))) return false;
  if (header[0] != 'P' || header[1] != 'E' || header[2] != 0 || header[3] != 0)
    return false;
  const unsigned char* file = header + 4;
  const std::uint16_t machine = U16(file);
  const std::uint16_t sections = U16(file + 2);
  const std::uint16_t optionalSize = U16(file + 16);
  const std::uint16_t characteristics = U16(file + 18);
  if (!KnownMachine(machine) || sections == 0) return false;
  if (!(characteristics & kExecutableImage) || (characteristics & kDll))
    return false;

  const std::uint64_t optional = pe + sizeof(header);
  if (optionalSize < 2) return false;
  unsigned char magicBytes[2];
  if (!read(optional, magicBytes, 2)) return false;
  const std::uint16_t magic = U16(magicBytes);
  std::size_t fixedSize = 0;
  if (magic == kPe32) {
    fixedSize = kPe32FixedSize;
  } else if (magic == kPe32Plus) {
    fixedSize = kPe32PlusFixedSize;
  } else {
    return false;
  }
  if (optionalSize < fixedSize) return false;
  unsigned char fixed[kPe32PlusFixedSize];
  if (!read(optional, fixed, fixedSize)) return false;
  // NumberOfRvaAndSizes is the last fixed field; its directories must fit
  // in the declared optional header.
  std::uint32_t directories = U32(fixed + fixedSize - 4);
  if (directories > kMaxDataDirectories) directories = kMaxDataDirectories;
  if (fixedSize + directories * kDataDirectorySize > optionalSize) return false;

  // The whole optional header and the section table are in the file: their
  // last byte can be read.
  const std::uint64_t end =
      optional + optionalSize + std::uint64_t{sections} * kSectionHeaderSize;
  unsigned char last;
  return read(end - 1, &last, 1);
}

}  // namespace platform
