// The "is this a Windows program" rules on small headers built here. Built
// natively and for Windows, like the other portable rules.
#include "platform/pe_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// ---------------------------------------------------------------------------
// The version resource: VS_VERSIONINFO blocks built here, alone and inside
// a program's resource section.

namespace version_test {

std::string U16Text(const std::string& ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out + std::string(2, '\0');
}

void Pad4(std::string& b) {
  while (b.size() % 4) b += '\0';
}

// One block: length, value length (characters for text), type, key, value,
// children; padded as the resource compiler pads it.
std::string Block(const std::string& key, const std::string& value, bool text,
                  const std::vector<std::string>& children = {}) {
  std::string b(6, '\0');
  b += U16Text(key);
  Pad4(b);
  b += value;
  Pad4(b);
  for (const std::string& child : children) {
    b += child;
    Pad4(b);
  }
  Put16(b, 0, static_cast<std::uint16_t>(b.size()));
  Put16(b, 2,
        static_cast<std::uint16_t>(text ? value.size() / 2 : value.size()));
  Put16(b, 4, text ? 1 : 0);
  return b;
}

std::string Fixed(std::uint16_t a, std::uint16_t b, std::uint16_t c,
                  std::uint16_t d) {
  std::string f(52, '\0');
  Put32(f, 0, 0xFEEF04BD);
  Put32(f, 4, 0x10000);
  Put32(f, 8, static_cast<std::uint32_t>(a) << 16 | b);
  Put32(f, 12, static_cast<std::uint32_t>(c) << 16 | d);
  return f;
}

std::string String(const std::string& key, const std::string& value) {
  return Block(key, U16Text(value), true);
}

std::string VersionInfo(const std::string& fixed,
                        const std::vector<std::string>& tables) {
  return Block("VS_VERSION_INFO", fixed, false,
               {Block("StringFileInfo", "", true, tables),
                Block("VarFileInfo", "", true,
                      {Block("Translation", std::string("\x1f\x04\xb0\x04", 4),
                             false)})});
}

std::u16string U(const char* ascii) {
  std::u16string s;
  while (*ascii) s.push_back(static_cast<char16_t>(*ascii++));
  return s;
}

platform::VersionResource Parse(const std::string& info) {
  platform::VersionResource out;
  platform::ParseVersionInfo(
      reinterpret_cast<const unsigned char*>(info.data()), info.size(), &out);
  return out;
}

TEST(VersionResource, ParsesTheFixedVersionAndTheOriginalName) {
  const std::string table1 = Block(
      "041F04B0", "", true,
      {String("FileDescription", "Updater"),
       String("OriginalFilename", "vupdater9.exe"), String("Comments", "x")});
  const struct {
    const char* what;
    std::string info;
    bool hasFixed;
    std::uint16_t version[4];
    const char* name;
  } cases[] = {
      {"both", VersionInfo(Fixed(9, 10, 3, 41), {table1}), true, {9, 10, 3, 41},
       "vupdater9.exe"},
      {"the name in a second table",
       VersionInfo(Fixed(1, 2, 3, 4),
                   {Block("040904B0", "", true, {String("ProductName", "D")}),
                    table1}),
       true, {1, 2, 3, 4}, "vupdater9.exe"},
      {"no string table", VersionInfo(Fixed(7, 0, 0, 0), {}), true,
       {7, 0, 0, 0}, ""},
      {"an empty original name",
       VersionInfo(Fixed(1, 0, 0, 0),
                   {Block("041F04B0", "", true,
                          {String("OriginalFilename", "")})}),
       true, {1, 0, 0, 0}, ""},
      {"no fixed part", VersionInfo("", {table1}), false, {0, 0, 0, 0},
       "vupdater9.exe"},
      {"a wrong signature in the fixed part",
       VersionInfo(std::string(52, '\x01'), {table1}), false, {0, 0, 0, 0},
       "vupdater9.exe"},
      {"another root key", Block("VS_OTHER_INFO", Fixed(1, 1, 1, 1), false),
       false, {0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const platform::VersionResource r = Parse(c.info);
    EXPECT_EQ(r.hasFixed, c.hasFixed);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.fileVersion[i], c.version[i]);
    EXPECT_TRUE(r.originalName == U(c.name));
  }
}

TEST(VersionResource, NeverReadsOutsideTheBlock) {
  const std::string info = VersionInfo(
      Fixed(9, 2, 0, 0),
      {Block("041F04B0", "", true, {String("OriginalFilename", "v.exe")})});
  // Every cut: parsed from a copy of exactly that size (ASan sees a read
  // past it), and never a name longer than what was there.
  for (std::size_t n = 0; n < info.size(); ++n) {
    std::vector<unsigned char> cut(info.begin(), info.begin() + n);
    platform::VersionResource r;
    platform::ParseVersionInfo(cut.data(), cut.size(), &r);
    EXPECT_LE(r.originalName.size(), 5u) << n;
  }
  // Lengths that claim more than there is.
  std::string lying = info;
  Put16(lying, 0, 0xffff);
  EXPECT_FALSE(Parse(lying).hasFixed);
  // A value longer than its block is cut at the block's end.
  std::string longValue = info;
  Put16(longValue, 2, 0xfff0);
  const platform::VersionResource r = Parse(longValue);
  EXPECT_TRUE(r.hasFixed);
  EXPECT_TRUE(r.originalName.empty());
}

// A program whose single section holds a resource tree with `info` as
// its RT_VERSION resource (type `type`).
std::string ProgramWithResource(const std::string& info,
                                std::uint32_t type = 16) {
  std::string b = ProgramHeader();
  const std::size_t raw = (b.size() + 0x1ff) & ~std::size_t{0x1ff};
  b.resize(raw, '\0');
  const std::uint32_t rva = 0x1000;
  std::string res(0x58, '\0');
  auto dir = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
    Put16(res, at + 14, 1);  // one id entry
    Put32(res, at + 16, id);
    Put32(res, at + 20, target);
  };
  dir(0x00, type, 0x80000000u | 0x18);
  dir(0x18, 1, 0x80000000u | 0x30);
  dir(0x30, 0x41f, 0x48);
  Put32(res, 0x48, rva + 0x58);
  Put32(res, 0x4c, static_cast<std::uint32_t>(info.size()));
  res += info;
  b += res;
  Put32(b, kOpt + 96 + 2 * 8, rva);  // the resource directory
  Put32(b, kOpt + 96 + 2 * 8 + 4, static_cast<std::uint32_t>(res.size()));
  const std::size_t section = kOpt + 224;
  Put32(b, section + 8, static_cast<std::uint32_t>(res.size()));
  Put32(b, section + 12, rva);
  Put32(b, section + 16, static_cast<std::uint32_t>(res.size()));
  Put32(b, section + 20, static_cast<std::uint32_t>(raw));
  return b;
}

TEST(VersionResource, IsFoundInTheProgramsResourceSection) {
  const std::string info = VersionInfo(
      Fixed(9, 2, 0, 5), {Block("041F04B0", "", true,
                                {String("OriginalFilename", "vupdater.exe")})});
  const std::string exe = ProgramWithResource(info);
  platform::VersionResource r;
  ASSERT_TRUE(platform::ReadVersionResource(Over(exe), &r));
  EXPECT_TRUE(r.hasFixed);
  EXPECT_EQ(r.fileVersion[1], 2);
  EXPECT_EQ(r.fileVersion[3], 5);
  EXPECT_TRUE(r.originalName == U("vupdater.exe"));

  const struct {
    const char* what;
    std::string bytes;
  } none[] = {
      {"no resource directory", ProgramHeader()},
      {"resources, but no version", ProgramWithResource(info, 3)},
      {"no program", With16(exe, kFile + 18, 0x2102)},  // a DLL
      {"the resource cut off", exe.substr(0, exe.size() - 10)},
  };
  for (const auto& c : none) {
    platform::VersionResource nothing;
    EXPECT_FALSE(platform::ReadVersionResource(Over(c.bytes), &nothing))
        << c.what;
    EXPECT_FALSE(nothing.hasFixed) << c.what;
  }
  // Any cut of the image: no read outside it, no crash.
  for (std::size_t n = 0; n < exe.size(); n += 7) {
    const std::string cut = exe.substr(0, n);
    platform::VersionResource any;
    platform::ReadVersionResource(Over(cut), &any);
  }
}

}  // namespace version_test
