// The "is this a Windows program" rules on small headers built here. Built
// natively and for Windows, like the other portable rules.
#include "platform/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

using platform::IsExecutableImage;

// A reader over bytes in memory; offsets past the end (and offset + size
// past it, however large) fail as a file's read would.
platform::ReadBytesAt Over(const std::string& bytes) {
  return [&bytes](std::uint64_t offset, void* out, std::size_t size) {
    if (offset > bytes.size() || size > bytes.size() - offset) return false;
    std::memcpy(out, bytes.data() + offset, size);
    return true;
  };
}

// Writes within the bytes already there (the headers are built full size).
void Put16(std::string& b, std::size_t at, std::uint16_t v) {
  const char bytes[2] = {static_cast<char>(v & 0xff),
                         static_cast<char>(v >> 8)};
  b.replace(at, 2, bytes, 2);
}
void Put32(std::string& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, static_cast<std::uint16_t>(v & 0xffff));
  Put16(b, at + 2, static_cast<std::uint16_t>(v >> 16));
}

constexpr std::size_t kPe = 0x80;         // e_lfanew of the built images
constexpr std::size_t kFile = kPe + 4;    // IMAGE_FILE_HEADER
constexpr std::size_t kOpt = kFile + 20;  // optional header

// A minimal but complete header of an x86 (PE32) or x64 (PE32+) program
// with 16 data directories and `sections` section headers.
std::string ProgramHeader(bool plus = false, std::uint16_t sections = 1) {
  const std::uint16_t optionalSize = plus ? 240 : 224;
  std::string b(kOpt + optionalSize + sections * 40u, '\0');
  b[0] = 'M', b[1] = 'Z';
  Put32(b, 0x3c, kPe);
  b.replace(kPe, 4, std::string("PE\0\0", 4));
  Put16(b, kFile, plus ? 0x8664 : 0x014c);
  Put16(b, kFile + 2, sections);
  Put16(b, kFile + 16, optionalSize);
  Put16(b, kFile + 18, 0x0102);  // executable image, 32-bit machine
  Put16(b, kOpt, plus ? 0x20b : 0x10b);
  Put32(b, kOpt + (plus ? 108 : 92), 16);  // NumberOfRvaAndSizes
  return b;
}

std::string With16(std::string b, std::size_t at, std::uint16_t v) {
  Put16(b, at, v);
  return b;
}
std::string With32(std::string b, std::size_t at, std::uint32_t v) {
  Put32(b, at, v);
  return b;
}

// The same program with its PE header moved to offset 4, over the DOS
// header (e_lfanew, at 0x3c, then falls inside the optional header).
std::string Overlapping(const std::string& exe) {
  std::string b = exe.substr(0, 4) + exe.substr(kPe);
  Put32(b, 0x3c, 4);
  return b;
}

TEST(ExecutableImage, AcceptsProgramsAndRefusesLibrariesArchivesAndText) {
  const std::string exe = ProgramHeader();
  const struct {
    const char* what;
    std::string bytes;
    bool program;
  } cases[] = {
      {"x86 program", exe, true},
      {"x64 program", ProgramHeader(true), true},
      {"program with three sections", ProgramHeader(false, 3), true},
      {"program with bytes after the headers", exe + std::string(4096, 'x'),
       true},
      {"fewer data directories, shorter optional header",
       With32(With16(exe, kFile + 16, 96 + 2 * 8), kOpt + 92, 2), true},
      {"DLL", With16(exe, kFile + 18, 0x2102), false},
      {"object file (not an executable image)", With16(exe, kFile + 18, 0x0100),
       false},
      {"cabinet", std::string("MSCF\0\0\0\0", 8) + std::string(400, '\0'),
       false},
      {"text", std::string(500, 'a'), false},
      {"MZ-only stub of the old DOS kind",
       std::string("MZ") + std::string(510, '\0'), false},
      {"empty", "", false},
      {"ZM", With16(exe, 0, 0x4d5a), false},
      {"NE signature", With16(exe, kPe, 0x454e), false},
      {"PE\\0\\1", With16(exe, kPe + 2, 0x0100), false},
      {"unknown machine", With16(exe, kFile, 0x1234), false},
      {"no sections", With16(exe, kFile + 2, 0), false},
      {"ROM optional header", With16(exe, kOpt, 0x107), false},
      {"PE32 optional header shorter than its fixed fields",
       With32(With16(exe, kFile + 16, 64), kOpt + 92, 0), false},
      {"PE32+ optional header shorter than its fixed fields",
       With16(ProgramHeader(true), kFile + 16, 104), false},
      {"directories past the declared optional size",
       With16(exe, kFile + 16, 96 + 15 * 8), false},
      {"section table past the end", With16(exe, kFile + 2, 2), false},
      {"e_lfanew past the end", With32(exe, 0x3c, 0x10000), false},
      {"e_lfanew at the last bytes", With32(exe, 0x3c, exe.size() - 2), false},
      {"e_lfanew inside the DOS header", With32(exe, 0x3c, 0x10), false},
      {"PE header overlapping the DOS header", Overlapping(exe), false},
      {"e_lfanew zero", With32(exe, 0x3c, 0), false},
      {"e_lfanew negative", With32(exe, 0x3c, 0x80000000u), false},
      {"e_lfanew -16 (wraps past 4 GiB when added)",
       With32(exe, 0x3c, 0xfffffff0u), false},
      {"e_lfanew largest positive", With32(exe, 0x3c, 0x7fffffffu), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsExecutableImage(Over(c.bytes)), c.program) << c.what;
  }
}

TEST(ExecutableImage, EveryTruncatedHeaderIsRefused) {
  for (const std::string& full : {ProgramHeader(), ProgramHeader(true, 2)}) {
    ASSERT_TRUE(IsExecutableImage(Over(full)));
    for (std::size_t length = 0; length < full.size(); ++length) {
      const std::string cut = full.substr(0, length);
      EXPECT_FALSE(IsExecutableImage(Over(cut))) << "cut at " << length;
    }
  }
}

TEST(ExecutableImage, AFarPeHeaderCountsWhereTheFileReallyReachesIt) {
  // A sparse 5 GiB "file" whose PE header sits near the largest e_lfanew:
  // the refusals above come from the file's end, not from a cap.
  const std::string exe = ProgramHeader();
  const std::uint64_t far = 0x7ffff000u;
  const std::uint64_t size = 5ull << 30;
  auto sparse = [&](std::uint64_t offset, void* out, std::size_t n) {
    if (offset > size || n > size - offset) return false;
    auto* bytes = static_cast<unsigned char*>(out);
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint64_t at = offset + i;
      unsigned char v = 0;
      if (at < kPe) {
        v = static_cast<unsigned char>(exe[at]);
        if (at >= 0x3c && at < 0x40)
          v = static_cast<unsigned char>(far >> 8 * (at - 0x3c));
      } else if (at >= far && at - far < exe.size() - kPe) {
        v = static_cast<unsigned char>(exe[kPe + (at - far)]);
      }
      bytes[i] = v;
    }
    return true;
  };
  EXPECT_TRUE(IsExecutableImage(sparse));
}

}  // namespace
