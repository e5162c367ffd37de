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

// Twenty bytes before the end record that start with the ZIP64 locator's
// signature are a locator only where the end record points past itself or
// where they lie outside the directory; inside it they are its own bytes.
TEST(ArchiveReader, TellsZip64LocatorsFromDirectoryBytesThatLookLikeOne) {
  const std::string data = "111222\n";
  // The locator's layout: signature, disk of the ZIP64 record, its offset,
  // the number of disks.
  auto locatorLike = [](uint32_t disk, uint32_t disks) {
    std::string bytes = "PK\x06\x07";
    for (uint32_t value : {disk, 0u, 0u, disks})
      for (int i = 0; i < 4; ++i)
        bytes.push_back(static_cast<char>(value >> (8 * i)));
    return bytes;
  };
  auto withComment = [&](const std::string& comment) {
    FileSpec entry{"a.txt", data, 0};
    entry.comment = comment;
    return ZipWriter().Add(entry).Finish();
  };
  // ZIP64 end records behind an end record whose fields hold the real
  // values (no all-ones marker), with the locator's disk count `disks`.
  auto zip64Unmarked = [&](uint32_t disks) {
    ZipWriter writer;
    writer.Add("a.txt", data, 0);
    std::string bytes = writer.Finish("", true);
    const ziptest::Layout& layout = writer.layout();
    Put16(&bytes, layout.end + 8, 1);
    Put16(&bytes, layout.end + 10, 1);
    Put32(&bytes, layout.end + 12,
          static_cast<uint32_t>(layout.end - 76 - layout.centralDirectory));
    Put32(&bytes, layout.end + 16,
          static_cast<uint32_t>(layout.centralDirectory));
    Put32(&bytes, layout.end - 4, disks);
    return bytes;
  };

  struct Case {
    const char* what;
    std::string archive;
    const char* refusal;  ///< nullptr: reads `data`
  };
  const Case cases[] = {
      {"comment ends in a locator for a second disk",
       withComment("note " + locatorLike(1, 2)), nullptr},
      {"comment ends in a locator pointing at the first entry",
       withComment(locatorLike(0, 1)), nullptr},
      {"the same behind bytes put in front",
       std::string(300, 'P') + withComment("x" + locatorLike(1, 2)), nullptr},
      {"ZIP64 records without markers", zip64Unmarked(1), nullptr},
      {"ZIP64 records without markers, two disks", zip64Unmarked(2),
       "several disks"},
  };
  for (const Case& c : cases) {
    Directory dir;
    std::vector<std::string> contents;
    const std::string result = ReadAll(c.archive, &dir, &contents);
    if (c.refusal) {
      EXPECT_EQ(result.rfind("directory: ", 0), 0u) << c.what << " -> " << result;
      EXPECT_NE(result.find(c.refusal), std::string::npos)
          << c.what << " -> " << result;
    } else {
      EXPECT_EQ(result, "") << c.what;
      EXPECT_EQ(contents, std::vector<std::string>{data}) << c.what;
    }
  }
}

// A data descriptor repeats the CRC-32 and the sizes after the data; one
// that contradicts the directory makes the entry damaged even when the
// data itself matches the directory.
TEST(ArchiveReader, ComparesDataDescriptorsWithTheDirectory) {
  struct Form {
    const char* what;
    bool signature;
    bool zip64;
    uint16_t method;
    std::string data;
  };
  const Form forms[] = {
      {"signed, deflated", true, false, 8, Big(40000)},
      {"unsigned, stored", false, false, 0, "stored bytes"},
      {"signed, 8-byte sizes", true, true, 8, Big(3000)},
      {"unsigned, 8-byte sizes", false, true, 0, "z"},
      {"empty", false, false, 8, ""},
      // Past the first read: the descriptor is read on its own.
      {"after a large entry", true, false, 0,
       ziptest::Noise(EntryReader::kBufferSize + 100)},
  };
  ZipWriter writer;
  for (const Form& f : forms) {
    FileSpec entry{f.what, f.data, f.method};
    entry.descriptor = true;
    entry.descriptorSignature = f.signature;
    entry.zip64 = f.zip64;
    writer.Add(entry);
  }
  const std::string good = writer.Finish();
  const ziptest::Layout layout = writer.layout();
  {
    Directory dir;
    std::vector<std::string> contents;
    ASSERT_EQ(ReadAll(good, &dir, &contents), "");
    for (size_t i = 0; i < std::size(forms); ++i)
      EXPECT_EQ(contents[i], forms[i].data) << forms[i].what;
  }

  // One bit of one entry's descriptor flipped; `offset` is from its CRC.
  struct Damage {
    size_t entry;
    size_t offset;
    const char* field;
  };
  const Damage damages[] = {
      {0, 0, "CRC-32"},
      {1, 3, "CRC-32's last byte"},
      {0, 4, "compressed size"},
      {1, 8, "uncompressed size"},
      {2, 5, "8-byte compressed size"},
      {3, 12, "8-byte uncompressed size"},
      {3, 16, "high half of the 8-byte uncompressed size"},
      {4, 0, "CRC-32"},
      {5, 0, "CRC-32"},
  };
  for (const Damage& d : damages) {
    std::string bytes = good;
    bytes[layout.items[d.entry].descriptor + d.offset] ^= 1;
    const std::string what =
        std::string(forms[d.entry].what) + ": " + d.field;
    MemorySource source(bytes.data(), bytes.size());
    Directory dir;
    std::string reason;
    ASSERT_TRUE(ReadDirectory(source, &dir, &reason)) << what << ": " << reason;
    EntryReader reader;
    for (size_t i = 0; i < dir.entries.size(); ++i) {
      StringFile file;
      const bool ok = reader.Extract(source, dir.entries[i], file, &reason);
      if (i == d.entry) {
        EXPECT_FALSE(ok) << what;
        EXPECT_EQ(reason,
                  "the entry's data descriptor differs from the central "
                  "directory")
            << what;
      } else {
        EXPECT_TRUE(ok) << what << ", entry " << i << ": " << reason;
      }
    }
  }

  // Flagged as followed by a descriptor, but the next header comes first.
  FileSpec flaggedOnly{"flagged.txt", "f"};
  flaggedOnly.flags = 0x0008;
  Directory dir;
  EXPECT_EQ(ReadAll(ZipWriter().Add(flaggedOnly).Add("b.txt", "b").Finish(),
                    &dir),
            "flagged.txt: the entry's data descriptor is missing");
}

// Bytes put in front of an archive whose offsets were not moved along: the
// directory lies that many bytes after where the end record says, and so
// does every entry. Read as the archive alone would be, refusals included.
TEST(ArchiveReader, ReadsArchivesWithBytesInFrontAsTheArchiveAlone) {
  FileSpec described{"dd.txt", Big(20000)};
  described.descriptor = true;
  FileSpec zip64{"z64.bin", Big(3000), 0};
  zip64.zip64 = true;
  FileSpec encrypted{"secret.txt", "s"};
  encrypted.flags = 0x0001;
  FileSpec method{"method.bin", "m", 14};

  ZipWriter split;
  split.Add("a.txt", "a");
  std::string splitBytes = split.Finish();
  Put16(&splitBytes, split.layout().end + 4, 1);
  ZipWriter overlapping;
  overlapping.Add("a.txt", Big(3000)).Add("b.txt", Big(4000));
  std::string overlappingBytes = overlapping.Finish();
  Put32(&overlappingBytes, overlapping.layout().items[1].central + 42, 0);

  struct Case {
    const char* what;
    std::string archive;
    const char* failure;  ///< how the archive alone fails; "" reads
  };
  const Case cases[] = {
      {"plain",
       ZipWriter()
           .Add("vupdater.exe", Big(50000))
           .Add("dir/", "", 0)
           .Add("dir/stored.txt", "stored", 0)
           .Add(described)
           .Finish("comment"),
       ""},
      {"ZIP64 end records",
       ZipWriter().Add(zip64).Add("b", "b").Finish("", true), ""},
      {"no entries", ZipWriter().Finish(), ""},
      {"no entries, ZIP64 end records", ZipWriter().Finish("", true), ""},
      {"encrypted entry",
       ZipWriter().Add("ok.txt", "ok").Add(encrypted).Finish(),
       "secret.txt: the entry is encrypted"},
      {"unknown method", ZipWriter().Add(method).Finish(),
       "method.bin: the entry's compression method"},
      {"split archive", splitBytes, "directory: archives split"},
      {"overlapping entries", overlappingBytes, "directory: entries overlap"},
  };
  for (const Case& c : cases) {
    Directory alone;
    std::vector<std::string> aloneContents;
    const std::string expected = ReadAll(c.archive, &alone, &aloneContents);
    if (*c.failure)
      EXPECT_EQ(expected.rfind(c.failure, 0), 0u) << c.what << ": " << expected;
    else
      EXPECT_EQ(expected, "") << c.what;
    for (size_t prefix : {size_t{1}, size_t{20}, size_t{76}, size_t{70000}}) {
      Directory dir;
      std::vector<std::string> contents;
      EXPECT_EQ(ReadAll(std::string(prefix, 'M') + c.archive, &dir, &contents),
                expected)
          << c.what << ", " << prefix << " bytes in front";
      EXPECT_EQ(contents, aloneContents) << c.what << ", " << prefix;
    }
  }
}

// A shift is taken only when all of the archive bears it out.
TEST(ArchiveReader, RefusesArchivesShiftedUnevenly) {
  const size_t prefix = 1000;
  ZipWriter writer;
  writer.Add("a.txt", Big(3000)).Add("b.txt", Big(4000)).Add("c.txt", "c");
  std::string alone = writer.Finish();
  const ziptest::Layout layout = writer.layout();
  // Room between the last entry and the directory, so that an entry moved
  // a little still fits where it then seems to lie.
  const size_t room = 16;
  alone.insert(layout.centralDirectory, room, 'G');
  Put32(&alone, layout.end + room + 16,
        static_cast<uint32_t>(layout.centralDirectory + room));
  const std::string archive = std::string(prefix, 'M') + alone;
  auto centralOf = [&](size_t entry) {
    return prefix + room + layout.items[entry].central;
  };
  ZipWriter writer64;
  writer64.Add("a.txt", "a");
  const std::string archive64 =
      std::string(prefix, 'M') + writer64.Finish("", true);
  const ziptest::Layout layout64 = writer64.layout();

  struct Case {
    const char* what;
    std::string bytes;
    const char* reason;
  };
  std::vector<Case> cases;
  {
    Directory dir;
    ASSERT_EQ(ReadAll(archive, &dir), "");
  }
  {
    std::string b = archive;
    Put32(&b, centralOf(1) + 42,
          static_cast<uint32_t>(prefix + layout.items[1].local));
    cases.push_back({"one entry's offset moved along", b, "overlap"});
  }
  {
    std::string b = archive;
    Put32(&b, centralOf(2) + 42,
          static_cast<uint32_t>(layout.items[2].local + 7));
    cases.push_back({"one entry elsewhere", b, "do not agree"});
  }
  {
    // The locator's offset moved along, the directory's not.
    std::string b = archive64;
    const size_t locator = prefix + layout64.end - 20;
    Put32(&b, locator + 8,
          static_cast<uint32_t>(prefix + layout64.end - 20 - 56));
    cases.push_back({"ZIP64 record moved along", b, "do not agree"});
  }
  for (const Case& c : cases) {
    Directory dir;
    const std::string result = ReadAll(c.bytes, &dir);
    EXPECT_EQ(result.rfind("directory: ", 0), 0u) << c.what << " -> " << result;
    EXPECT_NE(result.find(c.reason), std::string::npos)
        << c.what << " -> " << result;
  }
}

}  // namespace
}  // namespace zip
