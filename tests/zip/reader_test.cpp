#include <gtest/gtest.h>

#include "memory_io.h"
#include "zip/archive.h"
#include "zip_writer.h"

namespace zip {
namespace {

using ziptest::FileSpec;
using ziptest::Put16;
using ziptest::Put32;
using ziptest::ZipWriter;

// A sink for one entry's bytes.
class StringFile : public OutputFile {
 public:
  bool Write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    return true;
  }
  bool Close() override { return true; }
  Naming CloseAs(const std::wstring&, bool) override { return Naming::kNamed; }
  std::string text;
};

std::string Big(size_t size) {
  // Compressible but not trivial: text-like lines with a counter.
  std::string s;
  for (size_t i = 0; s.size() < size; ++i)
    s += "line " + std::to_string(i * 7919 % 100003) + " of the test data\n";
  s.resize(size);
  return s;
}

// Reads the directory and every entry; returns the first failure's reason
// ("" when all went well) and the entries' contents.
std::string ReadAll(const std::string& archive, Directory* dir,
                    std::vector<std::string>* contents = nullptr) {
  MemorySource source(archive.data(), archive.size());
  std::string reason;
  if (!ReadDirectory(source, dir, &reason)) return "directory: " + reason;
  EntryReader reader;
  for (const Entry& e : dir->entries) {
    StringFile file;
    if (!reader.Extract(source, e, file, &reason))
      return e.rawName + ": " + reason;
    if (contents) contents->push_back(file.text);
  }
  return "";
}

TEST(ArchiveReader, ReadsStoredDeflatedAndEmptyEntries) {
  const std::string big = Big(3 * EntryReader::kBufferSize + 123);
  const std::string archive = ZipWriter()
                                  .Add("stored.bin", big, 0)
                                  .Add("deflated.txt", big, 8)
                                  .Add("empty.txt", "", 8)
                                  .Add("empty-stored", "", 0)
                                  .Finish("archive comment");
  Directory dir;
  std::vector<std::string> contents;
  ASSERT_EQ(ReadAll(archive, &dir, &contents), "");
  ASSERT_EQ(dir.entries.size(), 4u);
  EXPECT_EQ(dir.comment, "archive comment");
  EXPECT_EQ(contents, (std::vector<std::string>{big, big, "", ""}));
  EXPECT_EQ(dir.entries[1].name, L"deflated.txt");
  EXPECT_EQ(dir.entries[1].uncompressedSize, big.size());
}

TEST(ArchiveReader, FindsTheEndRecordBehindALongCommentAndAPrefix) {
  const std::string archive = ZipWriter()
                                  .Prefix(std::string(5000, 'M'))
                                  .Add("a.txt", "A")
                                  .Finish(std::string(0xFFFF, 'c'));
  Directory dir;
  std::vector<std::string> contents;
  ASSERT_EQ(ReadAll(archive, &dir, &contents), "");
  EXPECT_EQ(contents, std::vector<std::string>{"A"});
  EXPECT_EQ(dir.comment.size(), 0xFFFFu);
}

TEST(ArchiveReader, ReadsZip64FieldsAndDataDescriptors) {
  FileSpec zip64{"z64.txt", Big(100000)};
  zip64.zip64 = true;
  FileSpec described{"dd.txt", Big(70000)};
  described.descriptor = true;
  FileSpec both{"both.bin", Big(5000), 0};
  both.zip64 = true;
  both.descriptor = true;
  const std::string archive =
      ZipWriter().Add(zip64).Add(described).Add(both).Finish("", true);
  Directory dir;
  std::vector<std::string> contents;
  ASSERT_EQ(ReadAll(archive, &dir, &contents), "");
  EXPECT_EQ(contents,
            (std::vector<std::string>{zip64.data, described.data, both.data}));
}

TEST(ArchiveReader, DecodesNamesByTheUtf8Flag) {
  FileSpec utf8{"\xc3\xa7\xc4\xb1kt\xc4\xb1.txt", "x"};
  utf8.flags = 0x0800;
  FileSpec badUtf8{"\xc0\xaf", "x"};
  badUtf8.flags = 0x0800;
  const std::string archive =
      ZipWriter().Add(utf8).Add("\x87\x94z.txt", "y").Add(badUtf8).Finish();
  Directory dir;
  ASSERT_EQ(ReadAll(archive, &dir), "");
  EXPECT_EQ(dir.entries[0].name, L"\u00e7\u0131kt\u0131.txt");
  EXPECT_EQ(dir.entries[1].name, L"\u00e7\u00f6z.txt");
  EXPECT_FALSE(dir.entries[2].nameDecoded);
}

TEST(ArchiveReader, KnowsFolderEntries) {
  FileSpec dosFolder{"DOSDIR", ""};
  dosFolder.externalAttributes = 0x10;
  const std::string archive =
      ZipWriter().Add("dir/", "", 0).Add(dosFolder).Add("file", "").Finish();
  Directory dir;
  ASSERT_EQ(ReadAll(archive, &dir), "");
  EXPECT_TRUE(dir.entries[0].IsFolder());
  EXPECT_TRUE(dir.entries[1].IsFolder());
  EXPECT_FALSE(dir.entries[2].IsFolder());
}

// Damage that makes the whole archive untrustworthy: the directory is
// refused before anything is written.
TEST(ArchiveReader, RefusesDamagedDirectories) {
  ZipWriter writer;
  writer.Add("one.txt", Big(4000)).Add("two.txt", Big(5000));
  const std::string good = writer.Finish();
  const ziptest::Layout layout = writer.layout();
  const size_t firstCentral = layout.items[0].central;
  const size_t secondCentral = layout.items[1].central;

  struct Damage {
    const char* what;
    std::string bytes;
  };
  std::vector<Damage> cases;
  cases.push_back({"empty file", ""});
  cases.push_back({"not a zip", std::string(1000, 'x')});
  cases.push_back({"truncated in the middle", good.substr(0, good.size() / 2)});
  cases.push_back({"end record cut", good.substr(0, good.size() - 3)});
  {
    std::string b = good;
    Put32(&b, layout.end, 0);  // no end record signature
    cases.push_back({"no end record", b});
  }
  {
    std::string b = good;
    Put32(&b, layout.end + 16, static_cast<uint32_t>(good.size()));
    cases.push_back({"directory offset past the end", b});
  }
  {
    std::string b = good;
    Put32(&b, layout.end + 12,
          static_cast<uint32_t>(layout.end - layout.centralDirectory - 10));
    cases.push_back({"directory size too small", b});
  }
  {
    std::string b = good;
    Put32(&b, layout.end + 12,
          static_cast<uint32_t>(layout.end - layout.centralDirectory + 50));
    cases.push_back({"directory size too large", b});
  }
  {
    std::string b = good;
    Put16(&b, layout.end + 8, 1);
    Put16(&b, layout.end + 10, 1);
    cases.push_back({"entry count too small", b});
  }
  {
    std::string b = good;
    Put16(&b, layout.end + 8, 3);
    Put16(&b, layout.end + 10, 3);
    cases.push_back({"entry count too large", b});
  }
  {
    std::string b = good;
    Put32(&b, secondCentral + 42, 0);  // both entries at offset 0
    cases.push_back({"overlapping entries", b});
  }
  {
    std::string b = good;
    Put32(&b, firstCentral + 20, 4500);  // data runs into the next entry
    cases.push_back({"compressed size into the next entry", b});
  }
  {
    std::string b = good;
    Put32(&b, secondCentral + 42, static_cast<uint32_t>(layout.end));
    cases.push_back({"local header in the directory", b});
  }
  {
    std::string b = good;
    Put32(&b, secondCentral + 42, 0xFFFFFFF0u);
    cases.push_back({"local header past the end", b});
  }
  {
    std::string b = good;
    Put32(&b, firstCentral + 20, 0xFFFFFFFF);  // ZIP64 marker, no field
    cases.push_back({"ZIP64 marker without field", b});
  }
  {
    std::string b = good;
    Put16(&b, firstCentral + 28, 0xFFFF);  // name runs past the directory
    cases.push_back({"name length too large", b});
  }
  {
    std::string b = good;
    Put16(&b, layout.end + 4, 1);
    cases.push_back({"split archive", b});
  }

  for (const Damage& c : cases) {
    Directory dir;
    const std::string result = ReadAll(c.bytes, &dir);
    EXPECT_EQ(result.rfind("directory: ", 0), 0u)
        << c.what << " -> " << (result.empty() ? "accepted" : result);
  }
}

// Damage inside one entry: the directory is fine, but that entry fails.
TEST(ArchiveReader, RefusesDamagedEntries) {
  ZipWriter writer;
  writer.Add("a.txt", Big(300000)).Add("b.bin", Big(1000), 0);
  const std::string good = writer.Finish();
  const ziptest::Layout layout = writer.layout();
  const size_t local = layout.items[0].local;
  const size_t central = layout.items[0].central;

  struct Damage {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::vector<Damage> cases;
  auto damaged = [&](auto change) {
    std::string b = good;
    change(&b);
    return b;
  };
  cases.push_back({"bad CRC", damaged([&](std::string* b) {
                     Put32(b, central + 16, 0x12345678);
                     Put32(b, local + 14, 0x12345678);
                   }),
                   "CRC-32"});
  cases.push_back({"flipped data byte", damaged([&](std::string* b) {
                     (*b)[layout.items[1].data + 10] ^= 1;
                   }),
                   "CRC-32"});
  cases.push_back({"damaged deflate stream", damaged([&](std::string* b) {
                     for (size_t i = 0; i < 64; ++i)
                       (*b)[layout.items[0].data + i] = '\xff';
                   }),
                   "damaged"});
  cases.push_back({"deflate stream cut short", damaged([&](std::string* b) {
                     Put32(b, central + 20, 400);
                     Put32(b, local + 18, 400);
                   }),
                   "truncated"});
  cases.push_back({"size larger than the data", damaged([&](std::string* b) {
                     Put32(b, central + 24, 300001);
                     Put32(b, local + 22, 300001);
                   }),
                   "shorter"});
  cases.push_back({"size smaller than the data", damaged([&](std::string* b) {
                     Put32(b, central + 24, 299999);
                     Put32(b, local + 22, 299999);
                   }),
                   "more data"});
  cases.push_back({"local name differs",
                   damaged([&](std::string* b) { (*b)[local + 30] = 'X'; }),
                   "differs"});
  cases.push_back({"local method differs",
                   damaged([&](std::string* b) { Put16(b, local + 8, 0); }),
                   "differs"});
  cases.push_back({"local sizes differ",
                   damaged([&](std::string* b) { Put32(b, local + 22, 5); }),
                   "differs"});
  cases.push_back({"no local header",
                   damaged([&](std::string* b) { Put32(b, local, 0); }),
                   "missing"});
  cases.push_back(
      {"local extra runs into the next entry",
       damaged([&](std::string* b) { Put16(b, local + 28, 0xFFFF); }),
       "overlap"});
  cases.push_back({"unsupported method", damaged([&](std::string* b) {
                     Put16(b, central + 10, 14);
                     Put16(b, local + 8, 14);
                   }),
                   "method"});
  cases.push_back({"encrypted", damaged([&](std::string* b) {
                     Put16(b, central + 8, 1);
                     Put16(b, local + 6, 1);
                   }),
                   "encrypted"});
  cases.push_back({"stored sizes disagree", damaged([&](std::string* b) {
                     const size_t c2 = layout.items[1].central;
                     Put32(b, c2 + 24, 999);
                     Put32(b, layout.items[1].local + 22, 999);
                   }),
                   "sizes do not agree"});
  cases.push_back({"impossible ratio", damaged([&](std::string* b) {
                     Put32(b, central + 24, 0xF0000000u);
                     Put32(b, local + 22, 0xF0000000u);
                   }),
                   "impossible"});

  for (const Damage& c : cases) {
    Directory dir;
    const std::string result = ReadAll(c.bytes, &dir);
    EXPECT_NE(result.find(c.reason), std::string::npos)
        << c.what << " -> " << (result.empty() ? "accepted" : result);
    EXPECT_EQ(result.rfind("directory: ", 0), std::string::npos) << c.what;
  }
}

}  // namespace
}  // namespace zip
