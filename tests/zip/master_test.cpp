#include <gtest/gtest.h>

#include <new>

#include "entry_names.h"
#include "extract.h"
#include "scratch.h"
#include "zip_master.h"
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

}  // namespace
