#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <new>
#include <set>
#include <thread>

#include "memory_io.h"
#include "scratch.h"
#include "zip/entry_names.h"
#include "zip/extract.h"
#include "zip/zip_master.h"
#include "zip_writer.h"

namespace {

using zip::kPathSeparator;
using ziptest::FileSpec;
using ziptest::ZipWriter;

const std::wstring kBase = L"OUT";

std::wstring Under(const std::wstring& relative) {
  std::wstring path = kBase + kPathSeparator + relative;
  for (auto& c : path)
    if (c == L'/') c = kPathSeparator;
  return path;
}

// The component with an in-memory output and its failure window recorded.
class ComponentTest : public ::testing::Test {
 protected:
  ComponentTest() {
    auto sink = std::make_unique<zip::MemorySink>();
    sink_ = sink.get();
    sink_->folders.insert(kBase);
    zip_ = std::make_unique<TZipMaster19>(std::move(sink));
    zip_->ShowFailure = [this](const std::wstring& text) {
      shown_.push_back(text);
    };
  }

  // Unpacks `archive` the way the repair run does, plus `options`.
  int Unpack(const std::string& archive, unsigned options = ExtrDirNames) {
    zip_->SetZipFileName(scratch_.Write("package.zip", archive));
    zip_->FSpecArgs = {L"*.*"};
    zip_->ExtrBaseDir = kBase;
    zip_->ExtrOptions = options;
    return zip_->Extract();
  }

  bool HasFile(const std::wstring& relative) const {
    return sink_->files.count(Under(relative)) != 0;
  }
  std::string FileText(const std::wstring& relative) const {
    auto it = sink_->files.find(Under(relative));
    return it == sink_->files.end() ? "<missing>" : it->second;
  }
  // No temporary file survives an extraction, whatever happened.
  void ExpectNoTemporaries() const {
    for (const auto& file : sink_->files)
      EXPECT_EQ(file.first.find(L".zip~"), std::wstring::npos)
          << zip::EncodeUtf8(file.first);
  }

  ziptest::Scratch scratch_;
  zip::MemorySink* sink_;
  std::unique_ptr<TZipMaster19> zip_;
  std::vector<std::wstring> shown_;
};

TEST_F(ComponentTest, ExtractsFilesFoldersAndImplicitParents) {
  FileSpec utf8{"\xc3\xa7\xc4\xb1kt\xc4\xb1/\xc3\xbc.txt", "utf"};
  utf8.flags = 0x0800;
  const std::string big(700000, 'q');
  const std::string archive = ZipWriter()
                                  .Add("vupdater.exe", "MZ exe", 8)
                                  .Add("stored.bin", big, 0)
                                  .Add("empty.txt", "")
                                  .Add("emptydir/", "", 0)
                                  .Add("a/b\\c/deep.txt", "deep")
                                  .Add(utf8)
                                  .Add("\x80\x94.txt", "cp437")
                                  .Finish();
  EXPECT_EQ(Unpack(archive), 0);
  EXPECT_TRUE(shown_.empty());
  EXPECT_EQ(zip_->SuccessCnt(), 6u);
  EXPECT_EQ(FileText(L"vupdater.exe"), "MZ exe");
  EXPECT_EQ(FileText(L"stored.bin"), big);
  EXPECT_EQ(FileText(L"empty.txt"), "");
  EXPECT_EQ(FileText(L"a/b/c/deep.txt"), "deep");
  EXPECT_EQ(FileText(L"\u00e7\u0131kt\u0131/\u00fc.txt"), "utf");
  EXPECT_EQ(FileText(L"\u00c7\u00f6.txt"), "cp437");
  for (const wchar_t* folder :
       {L"emptydir", L"a", L"a/b", L"a/b/c", L"\u00e7\u0131kt\u0131"})
    EXPECT_TRUE(sink_->FolderExists(Under(folder))) << zip::EncodeUtf8(folder);
  ExpectNoTemporaries();
}

TEST_F(ComponentTest, ReadsTheDirectoryWhenTheNameIsSet) {
  zip_->SetZipFileName(scratch_.Write(
      "list.zip", ZipWriter().Add("x/", "", 0).Add("x/y.txt", "y").Finish()));
  ASSERT_EQ(zip_->Entries().size(), 2u);
  EXPECT_EQ(zip_->Entries()[1].name, L"x/y.txt");
  EXPECT_TRUE(sink_->log.empty());
}

TEST_F(ComponentTest, FlattensFoldersWithoutDirNames) {
  const std::string archive = ZipWriter()
                                  .Add("a/", "", 0)
                                  .Add("a/x.txt", "ax")
                                  .Add("b/c/y.txt", "bcy")
                                  .Add("b/x.txt", "bx")
                                  .Finish();
  EXPECT_EQ(Unpack(archive, 0), zip::kEntriesFailed);
  EXPECT_EQ(FileText(L"x.txt"), "ax");
  EXPECT_EQ(FileText(L"y.txt"), "bcy");
  EXPECT_EQ(sink_->folders, std::set<std::wstring>{kBase});
  // The second x.txt does not replace the first and is reported.
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"b/x.txt"), std::wstring::npos);
}

TEST_F(ComponentTest, NeverOverwritesWithoutTheOption) {
  sink_->files[Under(L"keep.txt")] = "old";
  const std::string archive =
      ZipWriter().Add("keep.txt", "new").Add("other.txt", "o").Finish();
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_EQ(FileText(L"keep.txt"), "old");
  EXPECT_EQ(FileText(L"other.txt"), "o");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"keep.txt: a file of that name exists"),
            std::wstring::npos);

  shown_.clear();
  sink_->files.erase(Under(L"other.txt"));
  EXPECT_EQ(Unpack(archive, ExtrDirNames | ExtrOverWrite), 0);
  EXPECT_EQ(FileText(L"keep.txt"), "new");
  EXPECT_TRUE(shown_.empty());
  ExpectNoTemporaries();
}

TEST_F(ComponentTest, FailedEntriesLeaveNoFileBehind) {
  ZipWriter writer;
  writer.Add("bad-crc.exe", std::string(50000, 'b'))
      .Add("good.txt", "good")
      .Add("write-fails.txt", "w")
      .Add("method.bin", "m")
      .Add("rename-fails.txt", "r");
  std::string archive = writer.Finish();
  const auto& layout = writer.layout();
  ziptest::Put32(&archive, layout.items[0].central + 16, 1);
  ziptest::Put32(&archive, layout.items[0].local + 14, 1);
  ziptest::Put16(&archive, layout.items[3].central + 10, 12);
  ziptest::Put16(&archive, layout.items[3].local + 8, 12);
  sink_->failWritesTo.insert(zip::TemporaryName(Under(L"write-fails.txt"), 0));
  sink_->failRenamesTo.insert(Under(L"rename-fails.txt"));

  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_EQ(FileText(L"good.txt"), "good");
  EXPECT_FALSE(HasFile(L"bad-crc.exe"));
  EXPECT_FALSE(HasFile(L"write-fails.txt"));
  EXPECT_FALSE(HasFile(L"method.bin"));
  EXPECT_FALSE(HasFile(L"rename-fails.txt"));
  EXPECT_EQ(sink_->files.size(), 1u);
  // All failures in one window.
  ASSERT_EQ(shown_.size(), 1u);
  for (const wchar_t* expected :
       {L"4 entries", L"bad-crc.exe: the entry's CRC-32 does not match",
        L"rename-fails.txt: the file cannot be put in place",
        L"write-fails.txt: the file cannot be written",
        L"method.bin: the entry's compression method is not supported"})
    EXPECT_NE(shown_[0].find(expected), std::wstring::npos)
        << zip::EncodeUtf8(shown_[0]);
  EXPECT_EQ(zip_->ErrMessage(), shown_[0]);
}

TEST_F(ComponentTest, NeverWritesUnsafeNames) {
  const std::string archive = ZipWriter()
                                  .Add("../escape.txt", "x")
                                  .Add("a/../../escape2.txt", "x")
                                  .Add("/etc/cron.d/job", "x")
                                  .Add("\\\\server\\share\\x", "x")
                                  .Add("C:\\Windows\\x.dll", "x")
                                  .Add("ok.txt:hidden", "x")
                                  .Add("con.txt", "x")
                                  .Add("sub/trailing. ", "x")
                                  .Add("bad\x01name", "x")
                                  .Add("ok.txt", "fine")
                                  .Finish();
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_EQ(sink_->files.size(), 1u);
  EXPECT_EQ(FileText(L"ok.txt"), "fine");
  EXPECT_EQ(sink_->folders, std::set<std::wstring>{kBase});
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"9 entries"), std::wstring::npos);
  EXPECT_NE(shown_[0].find(L"bad?name"), std::wstring::npos);
}

TEST_F(ComponentTest, AFileInTheWayOfAFolderFailsThatEntry) {
  sink_->files[Under(L"a")] = "file";
  EXPECT_EQ(Unpack(ZipWriter().Add("a/x.txt", "x").Finish()),
            zip::kEntriesFailed);
  EXPECT_EQ(sink_->files.size(), 1u);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"folder cannot be created"), std::wstring::npos);
}

TEST_F(ComponentTest, SelectsEntriesBySpecification) {
  const std::string archive = ZipWriter()
                                  .Add("a.exe", "a")
                                  .Add("b.txt", "b")
                                  .Add("d/c.exe", "c")
                                  .Finish();
  zip_->SetZipFileName(scratch_.Write("sel.zip", archive));
  zip_->FSpecArgs = {L"*.exe"};
  zip_->ExtrBaseDir = kBase;
  zip_->ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip_->Extract(), 0);
  EXPECT_TRUE(HasFile(L"a.exe"));
  EXPECT_TRUE(HasFile(L"d/c.exe"));
  EXPECT_FALSE(HasFile(L"b.txt"));
}

TEST_F(ComponentTest, AMissingArchiveShowsNothing) {
  zip_->SetZipFileName(scratch_.Path() + kPathSeparator + L"none.zip");
  zip_->ExtrBaseDir = kBase;
  EXPECT_EQ(zip_->Extract(), zip::kArchiveMissing);
  EXPECT_TRUE(shown_.empty());
  EXPECT_TRUE(sink_->log.empty());
}

TEST_F(ComponentTest, AnInvalidArchiveIsShownOnce) {
  EXPECT_EQ(Unpack("This is an HTML error page, not an archive."),
            zip::kInvalidArchive);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].rfind(L"This archive is not a valid Zip archive", 0), 0u);
  EXPECT_TRUE(sink_->log.empty());
  EXPECT_TRUE(zip_->Entries().empty());
}

TEST_F(ComponentTest, UnattendedShowsNothing) {
  zip_->Unattended = true;
  EXPECT_EQ(Unpack("junk"), zip::kInvalidArchive);
  EXPECT_TRUE(shown_.empty());
  EXPECT_FALSE(zip_->ErrMessage().empty());
}

TEST_F(ComponentTest, AMissingBaseFolderIsAFailure) {
  sink_->folders.clear();
  EXPECT_EQ(Unpack(ZipWriter().Add("x.txt", "x").Finish()),
            zip::kBaseDirMissing);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"does not exist"), std::wstring::npos);
  EXPECT_TRUE(sink_->files.empty());
}

TEST_F(ComponentTest, ExtractNeverThrows) {
  zip_->ShowFailure = [](const std::wstring&) { throw std::bad_alloc(); };
  EXPECT_EQ(Unpack("junk"), zip::kInvalidArchive);

  class ThrowingSink : public zip::MemorySink {
    std::unique_ptr<zip::OutputFile> CreateNewFile(
        const std::wstring&) override {
      throw std::bad_alloc();
    }
  };
  auto sink = std::make_unique<ThrowingSink>();
  sink->folders.insert(kBase);
  TZipMaster19 zip(std::move(sink));
  zip.SetZipFileName(
      scratch_.Write("t.zip", ZipWriter().Add("x.txt", "x").Finish()));
  zip.ExtrBaseDir = kBase;
  EXPECT_EQ(zip.Extract(), zip::kOutOfMemory);
}

// The lines of the sink's log that start with `op`.
std::vector<std::wstring> Calls(const zip::MemorySink& sink,
                                const std::wstring& op) {
  std::vector<std::wstring> lines;
  for (const auto& line : sink.log)
    if (line.rfind(op + L" ", 0) == 0) lines.push_back(line);
  return lines;
}

TEST(UnpackLimits, TooLargeByTotalOrByExpansion) {
  const uint64_t MiB = 1u << 20;
  struct Case {
    const char* what;
    uint64_t declared, archiveSize;
    bool tooLarge;
  } cases[] = {
      {"empty", 0, 0, false},
      {"exactly 100 times", 100 * 1000, 1000, false},
      {"one byte over 100 times", 100 * 1000 + 1, 1000, true},
      {"exactly 512 MiB from a large archive", 512 * MiB, 400 * MiB, false},
      {"one byte over 512 MiB", 512 * MiB + 1, 400 * MiB, true},
      {"1 GiB of zeros in 1 MiB", 1024 * MiB, MiB, true},
      {"the largest size", UINT64_MAX, UINT64_MAX, true},
      {"a normal package", 30 * MiB, 12 * MiB, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(zip::TooLarge(c.declared, c.archiveSize), c.tooLarge) << c.what;
}

TEST(UnpackLimits, DeclaredSizeCountsTheSelectedEntriesAndSaturates) {
  zip::Directory directory;
  auto add = [&](const wchar_t* name, uint64_t size) {
    zip::Entry entry;
    entry.name = name;
    entry.uncompressedSize = size;
    directory.entries.push_back(entry);
  };
  add(L"vupdater.exe", 1000);
  add(L"docs/readme.txt", 20);
  add(L"sub/vupdater9.exe", 300);
  EXPECT_EQ(zip::DeclaredSize(directory, {}), 1320u);
  EXPECT_EQ(zip::DeclaredSize(directory, {L"*.*"}), 1320u);
  EXPECT_EQ(zip::DeclaredSize(directory, {L"*.exe"}), 1300u);
  add(L"huge.bin", UINT64_MAX - 10);
  EXPECT_EQ(zip::DeclaredSize(directory, {}), UINT64_MAX);
  EXPECT_EQ(zip::DeclaredSize(directory, {L"*.exe"}), 1300u);
}

TEST_F(ComponentTest, RefusesAnArchiveThatWouldUnpackTooLargeBeforeWriting) {
  // A few kilobytes of deflate that claim four megabytes, beside a folder
  // and a normal file: nothing at all is written.
  const std::string archive = ZipWriter()
                                  .Add("sub/", "", 0)
                                  .Add("vupdater.exe", "MZ", 0)
                                  .Add("zeros.bin", std::string(4 << 20, '\0'))
                                  .Finish();
  EXPECT_EQ(Unpack(archive), zip::kTooLarge);
  EXPECT_EQ(zip_->ErrCode(), zip::kTooLarge);
  EXPECT_TRUE(Calls(*sink_, L"create").empty());
  EXPECT_TRUE(Calls(*sink_, L"mkdir").empty());
  EXPECT_TRUE(sink_->files.empty());
  EXPECT_TRUE(zip_->WrittenFiles().empty());
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].rfind(L"This archive is too large to extract:\n" +
                                zip_->ZipFileName() + L"\n",
                            0),
            0u)
      << zip::EncodeUtf8(shown_[0]);
  EXPECT_NE(shown_[0].find(L"at most 512 MB"), std::wstring::npos);

  // The same archive unpacks when only the small entry is selected.
  shown_.clear();
  zip_->FSpecArgs = {L"*.exe"};
  EXPECT_EQ(zip_->Extract(), 0);
  EXPECT_EQ(FileText(L"vupdater.exe"), "MZ");
  EXPECT_TRUE(shown_.empty());

  // Unattended: refused all the same, silently.
  zip_->Unattended = true;
  zip_->FSpecArgs = {L"*.*"};
  EXPECT_EQ(zip_->Extract(), zip::kTooLarge);
  EXPECT_TRUE(shown_.empty());
}

TEST_F(ComponentTest, AnEntryInflatingPastItsSizeIsStoppedAtThatSize) {
  // Declares 100,000 bytes, holds 8 MB of zeros: the archive's totals pass,
  // the entry's data must not.
  ZipWriter writer;
  writer.Add("bomb.bin", std::string(8 << 20, '\0')).Add("ok.txt", "ok");
  std::string archive = writer.Finish();
  ziptest::Put32(&archive, writer.layout().items[0].central + 24, 100000);
  ziptest::Put32(&archive, writer.layout().items[0].local + 22, 100000);
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_LE(sink_->peakBytes, 100000u) << "wrote past the declared size";
  EXPECT_FALSE(HasFile(L"bomb.bin"));
  EXPECT_EQ(FileText(L"ok.txt"), "ok");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"bomb.bin: the entry holds more data"),
            std::wstring::npos)
      << zip::EncodeUtf8(shown_[0]);
  ExpectNoTemporaries();
}

TEST_F(ComponentTest, AnEntryThatWouldLeaveTheDiskNearlyFullIsNeverCreated) {
  // Room for the reserve and 1 MiB: the first 600 KiB fit, the next 600 KiB
  // would not (the first one counts), the small one after them does.
  sink_->volumeSize = zip::kDiskReserve + (1u << 20);
  const std::string archive = ZipWriter()
                                  .Add("first.bin", ziptest::Noise(600 << 10))
                                  .Add("second.bin", ziptest::Noise(600 << 10))
                                  .Add("small.txt", "small")
                                  .Finish();
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_TRUE(HasFile(L"first.bin"));
  EXPECT_EQ(FileText(L"small.txt"), "small");
  EXPECT_FALSE(HasFile(L"second.bin"));
  for (const auto& line : Calls(*sink_, L"create"))
    EXPECT_EQ(line.find(L"second.bin"), std::wstring::npos)
        << "created before the check: " << zip::EncodeUtf8(line);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"second.bin: it would leave the disk nearly full"),
            std::wstring::npos)
      << zip::EncodeUtf8(shown_[0]);
  EXPECT_EQ(zip_->WrittenFiles(),
            (std::vector<std::wstring>{L"first.bin", L"small.txt"}));

  // With less than the reserve free, not even an empty file is written.
  shown_.clear();
  sink_->files.clear();
  sink_->volumeSize = zip::kDiskReserve - 1;
  EXPECT_EQ(Unpack(ZipWriter().Add("empty.txt", "").Finish()),
            zip::kEntriesFailed);
  EXPECT_TRUE(sink_->files.empty());
}

TEST_F(ComponentTest, AnEntryWhoseDescriptorContradictsTheDirectoryFails) {
  FileSpec contradicted{"vupdater.exe", "MZ one"};
  contradicted.descriptor = true;
  FileSpec agreeing{"vupdater9.exe", "MZ nine"};
  agreeing.descriptor = true;
  ZipWriter writer;
  writer.Add(contradicted).Add(agreeing);
  std::string archive = writer.Finish();
  // The data and the directory agree; only the descriptor's CRC-32 is off.
  archive[writer.layout().items[0].descriptor] ^= 1;
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_FALSE(HasFile(L"vupdater.exe"));
  EXPECT_EQ(FileText(L"vupdater9.exe"), "MZ nine");
  EXPECT_EQ(zip_->WrittenFiles(), std::vector<std::wstring>{L"vupdater9.exe"});
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"1 entry of "), std::wstring::npos);
  EXPECT_NE(shown_[0].find(L"\nvupdater.exe: the entry's data descriptor "
                           L"differs from the central directory"),
            std::wstring::npos)
      << zip::EncodeUtf8(shown_[0]);
  ExpectNoTemporaries();
}

// Bytes put in front of an archive, its offsets not moved along: unpacked
// as the archive alone is, with the same names, limits and messages.
TEST_F(ComponentTest, AnArchiveWithBytesInFrontUnpacksAsTheArchiveAlone) {
  ZipWriter tooLarge;
  tooLarge.Add("vupdater.exe", "MZ");
  std::string tooLargeBytes = tooLarge.Finish();
  ziptest::Put32(&tooLargeBytes, tooLarge.layout().items[0].central + 24,
                 0x7FFFFFFF);
  struct Case {
    const char* what;
    std::string archive;
    int code;
  };
  const Case cases[] = {
      {"package", ZipWriter()
                      .Add("vupdater.exe", "MZ one")
                      .Add("vupdater9.exe", std::string(90000, '9'), 0)
                      .Add("sub/readme.txt", "r")
                      .Finish(),
       zip::kOk},
      {"unsafe names", ZipWriter()
                           .Add("vupdater.exe", "MZ")
                           .Add("../escape.exe", "x")
                           .Add("con.txt", "x")
                           .Finish(),
       zip::kEntriesFailed},
      {"too large", tooLargeBytes, zip::kTooLarge},
  };
  for (const Case& c : cases) {
    std::map<std::wstring, std::string> files[2];
    std::vector<std::wstring> shown[2];
    for (int prefixed = 0; prefixed < 2; ++prefixed) {
      sink_->files.clear();
      sink_->folders = {kBase};
      shown_.clear();
      EXPECT_EQ(Unpack((prefixed ? std::string(4096, '\x90') : std::string()) +
                       c.archive),
                c.code)
          << c.what << (prefixed ? ", bytes in front" : "");
      files[prefixed] = sink_->files;
      shown[prefixed] = shown_;
    }
    // Something to compare: files written, or a message shown.
    EXPECT_FALSE(files[0].empty() && shown[0].empty()) << c.what;
    EXPECT_EQ(files[1], files[0]) << c.what;
    EXPECT_EQ(shown[1], shown[0]) << c.what;
  }
}

TEST_F(ComponentTest, FreeSpaceIsAskedOncePerExtractionNotPerFile) {
  ZipWriter writer;
  for (int i = 0; i < 200; ++i)
    writer.Add("f" + std::to_string(i) + ".txt", ziptest::Noise(100, i));
  EXPECT_EQ(Unpack(writer.Finish()), 0);
  EXPECT_EQ(sink_->files.size(), 200u);
  EXPECT_EQ(Calls(*sink_, L"free space").size(), 1u);
}

TEST_F(ComponentTest, FreeSpaceIsAskedAgainOnceAReservesWorthWasDeclared) {
  // Plenty of room at the start; meanwhile another program fills the disk
  // to just the reserve. "big.bin" declares a reserve's worth (it holds
  // one byte and fails), so the space is asked again before "after.txt",
  // which then no longer fits. The padding keeps the archive's declared
  // total within what its size allows.
  sink_->freeSpaceAnswers = {1ull << 30, zip::kDiskReserve + 2};
  ZipWriter writer;
  writer.Add("padding.bin", ziptest::Noise(800 << 10), 0)
      .Add("big.bin", "x")
      .Add("after.txt", "after");
  std::string archive = writer.Finish();
  const uint32_t declared = static_cast<uint32_t>(zip::kDiskReserve);
  ziptest::Put32(&archive, writer.layout().items[1].central + 24, declared);
  ziptest::Put32(&archive, writer.layout().items[1].local + 22, declared);
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_TRUE(HasFile(L"padding.bin"));
  EXPECT_FALSE(HasFile(L"after.txt"));
  EXPECT_EQ(Calls(*sink_, L"free space").size(), 2u);
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_NE(shown_[0].find(L"after.txt: it would leave the disk nearly full"),
            std::wstring::npos)
      << zip::EncodeUtf8(shown_[0]);
  ExpectNoTemporaries();
}

TEST_F(ComponentTest, EachFileCostsOneCreateAndOneRenameAndNoLookup) {
  // The rename that does not replace is the check for a taken name.
  EXPECT_EQ(Unpack(ZipWriter().Add("x.txt", "x").Finish()), 0);
  const std::wstring target = Under(L"x.txt");
  const std::wstring temp = zip::TemporaryName(target, 0);
  EXPECT_EQ(sink_->log,
            (std::vector<std::wstring>{
                L"free space " + kBase, L"create " + temp,
                L"rename " + temp + L" -> " + target, L"release folders"}));
}

TEST_F(ComponentTest, WritesOnlyIntoFoldersItCreatedAndHoldsThemMeanwhile) {
  // Records which folders are held whenever a file is created (on the
  // output thread, where the sink is used).
  class RecordingSink : public zip::MemorySink {
   public:
    std::unique_ptr<zip::OutputFile> CreateNewFile(
        const std::wstring& path) override {
      heldAtCreate[path] = heldFolders;
      return MemorySink::CreateNewFile(path);
    }
    std::map<std::wstring, std::set<std::wstring>> heldAtCreate;
  };
  auto owned = std::make_unique<RecordingSink>();
  RecordingSink& sink = *owned;
  sink.folders.insert(kBase);
  // "planted" was there before the run (another program's folder, or a
  // link): nothing goes into it. "made" and "made/deeper" are new.
  sink.folders.insert(Under(L"planted"));
  TZipMaster19 zip(std::move(owned));
  std::vector<std::wstring> shown;
  zip.ShowFailure = [&](const std::wstring& text) { shown.push_back(text); };
  zip.SetZipFileName(
      scratch_.Write("planted.zip", ZipWriter()
                                        .Add("planted/evil.dll", "evil")
                                        .Add("planted/", "", 0)
                                        .Add("made/", "", 0)
                                        .Add("made/deeper/ok.txt", "ok")
                                        .Add("top.txt", "top")
                                        .Finish()));
  zip.ExtrBaseDir = kBase;
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_EQ(sink.files.count(Under(L"made/deeper/ok.txt")), 1u);
  EXPECT_EQ(sink.files.size(), 2u);
  for (const auto& file : sink.files)
    EXPECT_EQ(file.first.find(Under(L"planted")), std::wstring::npos)
        << zip::EncodeUtf8(file.first);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find(L"2 entries"), std::wstring::npos);
  EXPECT_NE(shown[0].find(L"planted/evil.dll: its folder cannot be created"),
            std::wstring::npos)
      << zip::EncodeUtf8(shown[0]);
  // Held while files went in, let go at the end.
  const std::wstring temp = zip::TemporaryName(Under(L"made/deeper/ok.txt"), 0);
  ASSERT_EQ(sink.heldAtCreate.count(temp), 1u);
  EXPECT_EQ(sink.heldAtCreate[temp],
            (std::set<std::wstring>{Under(L"made"), Under(L"made/deeper")}));
  EXPECT_TRUE(sink.heldFolders.empty());

  // A second run finds the folders of the first one: they are not its own.
  shown.clear();
  zip.SetZipFileName(scratch_.Write(
      "again.zip", ZipWriter().Add("made/again.txt", "a").Finish()));
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_EQ(sink.files.count(Under(L"made/again.txt")), 0u);
}

TEST_F(ComponentTest, WrittenFilesAreExactlyTheFilesThisRunNamed) {
  sink_->files[Under(L"planted.exe")] = "planted by another program";
  ZipWriter writer;
  writer.Add("vupdater.exe", "MZ one")
      .Add("lib/deep/x.dll", "dll")
      .Add("planted.exe", "ours")
      .Add("bad.bin", "bad")
      .Add("b/vupdater9.exe", "MZ nine");
  std::string archive = writer.Finish();
  ziptest::Put32(&archive, writer.layout().items[3].central + 16, 7);
  ziptest::Put32(&archive, writer.layout().items[3].local + 14, 7);
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  EXPECT_EQ(zip_->ErrCode(), zip::kEntriesFailed);
  EXPECT_EQ(zip_->WrittenFiles(),
            (std::vector<std::wstring>{L"vupdater.exe", L"lib\\deep\\x.dll",
                                       L"b\\vupdater9.exe"}));
  EXPECT_EQ(zip_->SuccessCnt(), 3u);
  for (std::wstring name : zip_->WrittenFiles()) {
    std::replace(name.begin(), name.end(), L'\\', L'/');
    EXPECT_TRUE(HasFile(name)) << zip::EncodeUtf8(name);
  }
  EXPECT_EQ(FileText(L"planted.exe"), "planted by another program");

  // Flattened with replacing: a name written twice is listed once.
  sink_->files.clear();
  const std::string twice = ZipWriter()
                                .Add("a/x.txt", "first")
                                .Add("b/x.txt", "second")
                                .Add("y.txt", "y")
                                .Finish();
  EXPECT_EQ(Unpack(twice, ExtrOverWrite), 0);
  EXPECT_EQ(zip_->ErrCode(), 0);
  EXPECT_EQ(zip_->WrittenFiles(),
            (std::vector<std::wstring>{L"x.txt", L"y.txt"}));
  EXPECT_EQ(FileText(L"x.txt"), "second");

  // The list belongs to the last run only.
  EXPECT_EQ(Unpack("junk"), zip::kInvalidArchive);
  EXPECT_TRUE(zip_->WrittenFiles().empty());
}

struct KeepCase {
  const char* name;
  std::vector<const char*> entries;  // the package, in order
  const char* kept[2];  // entry whose file each kept name holds, or null
};

class KeepOpenTest : public ComponentTest,
                     public ::testing::WithParamInterface<KeepCase> {};

TEST_P(KeepOpenTest, TopLevelFilesOfTheNamesStayOpenWhateverTheirCase) {
  ZipWriter writer;
  for (const char* entry : GetParam().entries)
    writer.Add(entry, std::string("bytes of ") + entry);
  zip_->KeepOpen = {L"vupdater.exe", L"vupdater9.exe"};
  ASSERT_EQ(Unpack(writer.Finish()), 0);
  std::set<std::wstring> expectedOpen;
  for (size_t i = 0; i < 2; ++i) {
    const char* entry = GetParam().kept[i];
    std::wstring path;
    std::unique_ptr<zip::OutputFile> file = zip_->TakeKeptFile(i, &path);
    if (!entry) {
      EXPECT_FALSE(file) << "slot " << i;
      EXPECT_EQ(path, L"");
      continue;
    }
    ASSERT_TRUE(file) << "slot " << i;
    const std::wstring expected = Under(zip::DecodeCp437(entry));
    EXPECT_EQ(path, expected);
    EXPECT_EQ(sink_->files.at(path), std::string("bytes of ") + entry);
    EXPECT_EQ(sink_->keptOpen.count(path), 1u) << "it stays open";
    // Held: nobody deletes it while it is open.
    EXPECT_FALSE(sink_->Remove(path));
    file.reset();
    EXPECT_EQ(sink_->keptOpen.count(path), 0u) << "closed with its object";
    EXPECT_FALSE(zip_->TakeKeptFile(i, &path)) << "handed over once";
  }
  EXPECT_TRUE(sink_->keptOpen.empty()) << "every other file is closed";
  // Only the kept ones were made to be kept.
  size_t madeToKeep = 0;
  for (const auto& line : sink_->log)
    madeToKeep += line.rfind(L"create to keep ", 0) == 0;
  EXPECT_EQ(madeToKeep, (GetParam().kept[0] ? 1u : 0u) +
                            (GetParam().kept[1] ? 1u : 0u));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeepOpenTest,
    ::testing::Values(
        KeepCase{"Both", {"readme.txt", "vupdater9.exe", "vupdater.exe"},
                 {"vupdater.exe", "vupdater9.exe"}},
        KeepCase{"OtherCase", {"VUPDATER.EXE", "VUpdater9.Exe"},
                 {"VUPDATER.EXE", "VUpdater9.Exe"}},
        KeepCase{"OnlyAtTheTop",
                 {"pkg/vupdater.exe", "vupdater9.exe.bak", "vupdater9.ex"},
                 {nullptr, nullptr}},
        KeepCase{"OneOfThem", {"lib/vupdater9.exe", "vupdater.exe"},
                 {"vupdater.exe", nullptr}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ComponentTest, AKeptFileIsToldOfWrittenAndNamedBeforeTheNextEntry) {
  struct Told {
    size_t index;
    std::wstring path;
    std::string bytes;   // what its name held then
    bool open;           // still the component's open file
    size_t logAt;        // how far the sink's log was then
  };
  std::vector<Told> told;
  zip_->KeepOpen = {L"vupdater.exe", L"vupdater9.exe"};
  zip_->OnKeptFile = [&](size_t index, const std::wstring& path,
                         zip::OutputFile&) {
    told.push_back({index, path, sink_->files[path],
                    sink_->keptOpen.count(path) == 1, sink_->log.size()});
  };
  const std::string big(300000, 'n');  // more than one output buffer
  ASSERT_EQ(Unpack(ZipWriter()
                       .Add("VUpdater9.exe", big, 0)
                       .Add("lib/a.dll", "a")
                       .Add("vupdater.exe", "one")
                       .Add("z.txt", "z")
                       .Finish()),
            0);
  ASSERT_EQ(told.size(), 2u);
  const std::string names[] = {"VUpdater9.exe", "vupdater.exe"};
  const std::string bytes[] = {big, "one"};
  const std::string next[] = {"lib", "z.txt"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(told[i].index, 1 - i);
    EXPECT_EQ(told[i].path, Under(zip::DecodeCp437(names[i])));
    EXPECT_EQ(told[i].bytes, bytes[i]) << "whole, under its final name";
    EXPECT_TRUE(told[i].open);
    // Nothing of the next entry was made before.
    for (size_t at = 0; at < told[i].logAt; ++at)
      EXPECT_EQ(sink_->log[at].find(zip::DecodeCp437(next[i])),
                std::wstring::npos)
          << zip::EncodeUtf8(sink_->log[at]);
  }
  std::wstring path;
  EXPECT_TRUE(zip_->TakeKeptFile(0, &path)) << "still handed over after";
}

TEST_F(ComponentTest, AKeptNameWhoseEntryFailsKeepsNothing) {
  ZipWriter writer;
  writer.Add("vupdater.exe", std::string(5000, 'v')).Add("vupdater9.exe", "9");
  std::string archive = writer.Finish();
  ziptest::Put32(&archive, writer.layout().items[0].central + 16, 1);
  ziptest::Put32(&archive, writer.layout().items[0].local + 14, 1);
  zip_->KeepOpen = {L"vupdater.exe", L"vupdater9.exe"};
  EXPECT_EQ(Unpack(archive), zip::kEntriesFailed);
  std::wstring path;
  EXPECT_FALSE(zip_->TakeKeptFile(0, &path));
  EXPECT_FALSE(HasFile(L"vupdater.exe"));
  EXPECT_TRUE(zip_->TakeKeptFile(1, &path));
  ExpectNoTemporaries();

  // A planted file at the name is never taken for the package's.
  sink_->files.clear();
  sink_->files[Under(L"vupdater.exe")] = "planted";
  EXPECT_EQ(Unpack(ZipWriter().Add("vupdater.exe", "ours").Finish()),
            zip::kEntriesFailed);
  EXPECT_FALSE(zip_->TakeKeptFile(0, &path));
  EXPECT_EQ(FileText(L"vupdater.exe"), "planted");
}

TEST_F(ComponentTest, ReadsAnArchiveItIsGivenOpenNotItsName) {
  const std::string archive =
      ZipWriter().Add("a.txt", "from the held bytes").Finish();
  auto source = std::make_shared<zip::MemorySource>(archive.data(),
                                                    archive.size());
  // The name leads to other bytes (or nothing): they are never read.
  const std::wstring name = scratch_.Write(
      "named.zip", ZipWriter().Add("b.txt", "from the name").Finish());
  zip_->SetZipSource(source, name);
  EXPECT_EQ(zip_->Entries().size(), 1u);
  zip_->FSpecArgs = {L"*.*"};
  zip_->ExtrBaseDir = kBase;
  zip_->ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip_->Extract(), 0);
  EXPECT_EQ(FileText(L"a.txt"), "from the held bytes");
  EXPECT_FALSE(HasFile(L"b.txt"));
  // Messages still name the archive.
  const std::string junk = "no archive";
  zip_->SetZipSource(
      std::make_shared<zip::MemorySource>(junk.data(), junk.size()), name);
  EXPECT_EQ(zip_->Extract(), zip::kInvalidArchive);
  EXPECT_NE(zip_->ErrMessage().find(name), std::wstring::npos);
  // SetZipFileName goes back to opening by name.
  zip_->SetZipFileName(name);
  EXPECT_EQ(zip_->Extract(), 0);
  EXPECT_EQ(FileText(L"b.txt"), "from the name");
}

TEST_F(ComponentTest, ProgressComesPerBufferOnTheCallersThread) {
  // One deflated entry of 3 MB: twelve output buffers of 256 KiB.
  const std::thread::id caller = std::this_thread::get_id();
  size_t calls = 0, elsewhere = 0;
  zip_->OnProgress = [&] {
    ++calls;
    if (std::this_thread::get_id() != caller) ++elsewhere;
  };
  const std::string data = ziptest::Noise(3 << 20);
  EXPECT_EQ(Unpack(ZipWriter().Add("big.bin", data).Finish()), 0);
  EXPECT_TRUE(FileText(L"big.bin") == data);
  EXPECT_GE(calls, data.size() / zip::EntryReader::kBufferSize);
  EXPECT_EQ(elsewhere, 0u);
}

// In a window each call pumps messages: an entry whose data came in
// buffers is not reported a second time at its end, and one without data
// is reported once.
TEST_F(ComponentTest, ProgressComesOncePerBufferOrOncePerEntryWithoutData) {
  const size_t buffer = zip::EntryReader::kBufferSize;
  const struct {
    const char* what;
    std::vector<FileSpec> entries;
    size_t calls;
  } cases[] = {
      {"three small files", {{"a", "a"}, {"b/c", "c"}, {"d", "d", 0}}, 3},
      {"three buffers, deflated",
       {{"big.bin", ziptest::Noise(2 * buffer + buffer / 2)}}, 3},
      {"three buffers, stored",
       {{"big.bin", ziptest::Noise(2 * buffer + buffer / 2), 0}}, 3},
      {"a folder and an empty file", {{"dir/", "", 0}, {"empty", ""}}, 2},
      {"an unsupported method", {{"odd", "x", 99}}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t calls = 0;
    zip_->OnProgress = [&] { ++calls; };
    ZipWriter writer;
    for (const auto& entry : c.entries) writer.Add(entry);
    Unpack(writer.Finish());
    EXPECT_EQ(calls, c.calls);
    sink_->files.clear();
    sink_->folders = {kBase};
  }
}

}  // namespace
