#include "platform/pe_image.h"

#include <vector>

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

namespace platform {
namespace {

constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::size_t kFixedFileInfoSize = 52;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
constexpr std::uint32_t kVersionResourceType = 16;  // RT_VERSION
// A version resource is a few kilobytes; more is not read.
constexpr std::uint32_t kMaxVersionResource = 64 * 1024;
constexpr std::uint32_t kSubdirectory = 0x80000000u;

std::size_t Align4(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

// One block of a VS_VERSIONINFO tree: its key, value and children, all
// inside [begin, end) of the data.
struct Block {
  std::u16string key;
  std::size_t value = 0, valueBytes = 0;  // offset and length of the value
  std::size_t children = 0, end = 0;      // first child, end of the block
  bool text = false;
};

bool ReadBlock(const unsigned char* data, std::size_t limit, std::size_t at,
               Block* block) {
  if (at + 6 > limit) return false;
  const std::size_t length = U16(data + at);
  const std::size_t valueLength = U16(data + at + 2);
  block->text = U16(data + at + 4) == 1;
  if (length < 6 || at + length > limit) return false;
  block->end = at + length;
  block->key.clear();
  std::size_t p = at + 6;
  for (;; p += 2) {
    if (p + 2 > block->end) return false;
    const char16_t c = static_cast<char16_t>(U16(data + p));
    if (c == 0) break;
    block->key.push_back(c);
  }
  block->value = Align4(p + 2);
  block->valueBytes = block->text ? valueLength * 2 : valueLength;
  if (block->value > block->end) block->value = block->end;
  if (block->value + block->valueBytes > block->end)
    block->valueBytes = block->end - block->value;
  block->children = Align4(block->value + block->valueBytes);
  return true;
}

// The text value of a string block, up to its terminating zero.
std::u16string TextValue(const unsigned char* data, const Block& block) {
  std::u16string text;
  for (std::size_t p = block.value; p + 2 <= block.value + block.valueBytes;
       p += 2) {
    const char16_t c = static_cast<char16_t>(U16(data + p));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

bool KeyIs(const std::u16string& key, const char* ascii) {
  std::size_t i = 0;
  for (; ascii[i]; ++i) {
    if (i >= key.size() || key[i] != static_cast<char16_t>(ascii[i]))
      return false;
  }
  return i == key.size();
}

}  // namespace

void ParseVersionInfo(const unsigned char* data, std::size_t size,
                      VersionResource* out) {
  Block root;
  if (!ReadBlock(data, size, 0, &root) || !KeyIs(root.key, "VS_VERSION_INFO"))
    return;
  if (root.valueBytes >= kFixedFileInfoSize &&
      U32(data + root.value) == kFixedFileInfoSignature) {
    const std::uint32_t ms = U32(data + root.value + 8);
    const std::uint32_t ls = U32(data + root.value + 12);
    out->hasFixed = true;
    out->fileVersion[0] = static_cast<std::uint16_t>(ms >> 16);
    out->fileVersion[1] = static_cast<std::uint16_t>(ms & 0xffff);
    out->fileVersion[2] = static_cast<std::uint16_t>(ls >> 16);
    out->fileVersion[3] = static_cast<std::uint16_t>(ls & 0xffff);
  }
  Block info;
  for (std::size_t at = root.children;
       at < root.end && ReadBlock(data, root.end, at, &info);
       at = Align4(info.end)) {
    if (!KeyIs(info.key, "StringFileInfo")) continue;
    Block table;
    for (std::size_t t = info.children;
         t < info.end && ReadBlock(data, info.end, t, &table);
         t = Align4(table.end)) {
      Block entry;
      for (std::size_t e = table.children;
           e < table.end && ReadBlock(data, table.end, e, &entry);
           e = Align4(entry.end)) {
        if (KeyIs(entry.key, "OriginalFilename")) {
          out->originalName = TextValue(data, entry);
          return;
        }
      }
    }
  }
}

bool ReadVersionResource(const ReadBytesAt& read, VersionResource* out) {
  *out = VersionResource();
  if (!IsExecutableImage(read)) return false;
  unsigned char dos[kDosHeaderSize];
  if (!read(0, dos, sizeof(dos))) return false;
  const std::uint64_t pe = U32(dos + kLfanewOffset);
  unsigned char header[4 + kFileHeaderSize];
  if (!read(pe, header, sizeof(header))) return false;
  const std::uint16_t sections = U16(header + 4 + 2);
  const std::uint16_t optionalSize = U16(header + 4 + 16);
  const std::uint64_t optional = pe + sizeof(header);
  unsigned char fixed[kPe32PlusFixedSize];
  if (!read(optional, fixed, 2)) return false;
  const std::size_t fixedSize =
      U16(fixed) == kPe32 ? kPe32FixedSize : kPe32PlusFixedSize;
  if (!read(optional, fixed, fixedSize)) return false;
  if (U32(fixed + fixedSize - 4) <= kResourceDirectoryIndex) return false;
  unsigned char directory[kDataDirectorySize];
  if (!read(optional + fixedSize + kResourceDirectoryIndex * kDataDirectorySize,
            directory, sizeof(directory)))
    return false;
  const std::uint32_t resourceRva = U32(directory);
  if (resourceRva == 0) return false;

  // A virtual address as an offset in the file, through the section table.
  const std::uint64_t table = optional + optionalSize;
  auto fileOffset = [&](std::uint32_t rva, std::uint64_t* offset) {
    for (std::uint16_t i = 0; i < sections; ++i) {
      unsigned char s[kSectionHeaderSize];
      if (!read(table + std::uint64_t{i} * kSectionHeaderSize, s, sizeof(s)))
        return false;
      const std::uint32_t virtualSize = U32(s + 8), address = U32(s + 12);
      const std::uint32_t rawSize = U32(s + 16), raw = U32(s + 20);
      const std::uint32_t span = virtualSize > rawSize ? virtualSize : rawSize;
      if (rva >= address && rva - address < span) {
        if (rva - address >= rawSize) return false;  // not in the file
        *offset = std::uint64_t{raw} + (rva - address);
        return true;
      }
    }
    return false;
  };
  std::uint64_t base = 0;
  if (!fileOffset(resourceRva, &base)) return false;

  // Three levels: the type (RT_VERSION), then the first name, then the
  // first language, which leads to the data entry.
  std::uint32_t node = 0;
  for (int level = 0; level < 3; ++level) {
    unsigned char dir[16];
    if (!read(base + node, dir, sizeof(dir))) return false;
    const std::uint32_t named = U16(dir + 12), ids = U16(dir + 14);
    const std::uint32_t count = named + ids;
    if (count == 0) return false;
    bool found = false;
    for (std::uint32_t i = level == 0 ? named : 0; i < count; ++i) {
      unsigned char entry[8];
      if (!read(base + node + 16 + std::uint64_t{i} * 8, entry, sizeof(entry)))
        return false;
      if (level == 0 && U32(entry) != kVersionResourceType) continue;
      const std::uint32_t target = U32(entry + 4);
      if ((level < 2) != ((target & kSubdirectory) != 0)) return false;
      node = target & ~kSubdirectory;
      found = true;
      break;
    }
    if (!found) return false;
  }
  unsigned char data[8];
  if (!read(base + node, data, sizeof(data))) return false;
  std::uint32_t size = U32(data + 4);
  if (size > kMaxVersionResource) size = kMaxVersionResource;
  std::uint64_t at = 0;
  if (size == 0 || !fileOffset(U32(data), &at)) return false;
  std::vector<unsigned char> bytes(size);
  if (!read(at, &bytes[0], size)) return false;
  ParseVersionInfo(bytes.data(), bytes.size(), out);
  return true;
}

}  // namespace platform
