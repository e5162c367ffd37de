// The component on the real file system (POSIX natively, Win32 under Wine).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "memory_io.h"
#include "scratch.h"
#include "zip/entry_names.h"
#include "zip/zip_master.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using ziptest::ReadFile;
using ziptest::ZipWriter;

std::set<std::string> Listing(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& item : fs::recursive_directory_iterator(dir))
    names.insert(fs::relative(item.path(), dir).generic_u8string() +
                 (item.is_directory() ? "/" : ""));
  return names;
}

TEST(FileSystemExtraction, WritesFilesAndFoldersAndNothingElse) {
  ziptest::Scratch scratch;
  ZipWriter writer;
  const std::string exe = ziptest::Noise(400000);
  writer.Add("vupdater.exe", exe)
      .Add("vupdater9.exe", "nine", 0)
      .Add("docs/", "", 0)
      .Add("lib/deep/x.dll", "dll")
      .Add("bad.bin", std::string(1000, 'b'))
      .Add("exists.txt", "new");
  std::string archive = writer.Finish();
  ziptest::Put32(&archive, writer.layout().items[4].central + 16, 7);
  ziptest::Put32(&archive, writer.layout().items[4].local + 14, 7);
  const fs::path out = scratch.dir() / "out";
  fs::create_directory(out);
  std::ofstream(out / "exists.txt") << "old";

  TZipMaster19 zip;
  int shown = 0;
  zip.ShowFailure = [&](const std::wstring&) { ++shown; };
  zip.SetZipFileName(scratch.Write("p.zip", archive));
  zip.FSpecArgs = {L"*.*"};
  zip.ExtrBaseDir = out.wstring() + zip::kPathSeparator;
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(zip.SuccessCnt(), 3u);
  EXPECT_EQ(Listing(out), (std::set<std::string>{
                              "vupdater.exe", "vupdater9.exe", "docs/", "lib/",
                              "lib/deep/", "lib/deep/x.dll", "exists.txt"}));
  EXPECT_TRUE(ReadFile(out / "vupdater.exe") == exe);
  EXPECT_EQ(ReadFile(out / "lib" / "deep" / "x.dll"), "dll");
  EXPECT_EQ(ReadFile(out / "exists.txt"), "old");
}

TEST(FileSystemExtraction, WritesNonAsciiNames) {
  ziptest::Scratch scratch;
  ziptest::FileSpec entry{"g\xc3\xbc\xc3\xa7/\xc5\x9f.txt", "tr"};
  entry.flags = 0x0800;
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.SetZipFileName(scratch.Write("u.zip", ZipWriter().Add(entry).Finish()));
  zip.ExtrBaseDir = scratch.Path();
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), 0) << zip::EncodeUtf8(zip.ErrMessage());
  EXPECT_EQ(ReadFile(scratch.dir() / fs::u8path("g\xc3\xbc\xc3\xa7") /
                     fs::u8path("\xc5\x9f.txt")),
            "tr");
}

TEST(FileSystemSink, NamingAFileNeverReplacesWithoutBeingAsked) {
  ziptest::Scratch scratch;
  auto sink = zip::MakeFileSystemSink();
  const std::wstring sep(1, zip::kPathSeparator);
  const std::wstring temp = scratch.Path() + sep + L"t.tmp";
  const std::wstring target = scratch.Path() + sep + L"target.exe";
  scratch.Write("target.exe", "installed");

  auto file = sink->CreateNewFile(temp);
  ASSERT_TRUE(file);
  EXPECT_FALSE(sink->CreateNewFile(temp)) << "creation must be exclusive";
  ASSERT_TRUE(file->Write("new", 3));
  EXPECT_EQ(file->CloseAs(target, false), zip::Naming::kNameTaken);
  EXPECT_EQ(ReadFile(scratch.dir() / "target.exe"), "installed");
  EXPECT_EQ(ReadFile(scratch.dir() / "t.tmp"), "new");
  EXPECT_TRUE(sink->Remove(temp));
  EXPECT_FALSE(sink->Exists(temp));

  file = sink->CreateNewFile(temp);
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->Write("newer", 5));
  EXPECT_EQ(file->CloseAs(target, true), zip::Naming::kNamed);
  EXPECT_EQ(ReadFile(scratch.dir() / "target.exe"), "newer");
  EXPECT_FALSE(sink->Exists(temp));
}

TEST(FileSystemExtraction, AMissingArchiveIsReportedAsMissing) {
  ziptest::Scratch scratch;
  TZipMaster19 zip;
  int shown = 0;
  zip.ShowFailure = [&](const std::wstring&) { ++shown; };
  zip.SetZipFileName(scratch.Path() + zip::kPathSeparator + L"gone.zip");
  zip.ExtrBaseDir = scratch.Path();
  EXPECT_EQ(zip.Extract(), zip::kArchiveMissing);
  EXPECT_EQ(shown, 0);
}

// The in-memory sink stands in for the real one in most tests, so both
// must keep the same written contract.
void ExpectSinkContract(zip::OutputSink& sink, const std::wstring& base,
                        const std::function<void(const std::wstring&)>& plant,
                        const std::function<void(const std::wstring&)>& dig) {
  const std::wstring sep(1, zip::kPathSeparator);
  const std::wstring made = base + sep + L"made";
  EXPECT_TRUE(sink.CreateFolder(made));
  EXPECT_TRUE(sink.FolderExists(made));
  EXPECT_FALSE(sink.CreateFolder(made)) << "only a new folder is created";
  dig(base + sep + L"planted");
  EXPECT_FALSE(sink.CreateFolder(base + sep + L"planted"));
  plant(base + sep + L"file");
  EXPECT_FALSE(sink.CreateFolder(base + sep + L"file"));
  EXPECT_FALSE(sink.CreateFolder(base + sep + L"missing" + sep + L"child"));
  EXPECT_FALSE(sink.FolderExists(base + sep + L"missing"));
  EXPECT_TRUE(sink.CreateFolder(made + sep + L"inner"));

  EXPECT_FALSE(sink.CreateNewFile(base + sep + L"file"));
  EXPECT_TRUE(sink.Remove(base + sep + L"file"));
  EXPECT_FALSE(sink.Exists(base + sep + L"file"));
  EXPECT_TRUE(sink.Remove(base + sep + L"never")) << "gone is gone";

  uint64_t space = 0;
  EXPECT_TRUE(sink.FreeSpace(base, &space));
  EXPECT_GT(space, 0u);
  sink.ReleaseFolders();
}

TEST(SinkContract, TheFileSystemSinkKeepsIt) {
  ziptest::Scratch scratch;
  auto sink = zip::MakeFileSystemSink();
  ExpectSinkContract(
      *sink, scratch.Path(),
      [](const std::wstring& path) {
        std::ofstream(fs::path(path)) << "planted";
      },
      [](const std::wstring& path) { fs::create_directory(fs::path(path)); });
}

TEST(SinkContract, TheMemorySinkKeepsIt) {
  zip::MemorySink sink;
  sink.folders.insert(L"B");
  ExpectSinkContract(
      sink, L"B",
      [&](const std::wstring& path) { sink.files[path] = "planted"; },
      [&](const std::wstring& path) { sink.folders.insert(path); });
  EXPECT_TRUE(sink.heldFolders.empty());
}

TEST(FileSystemExtraction, APlantedFolderIsNotWrittenInto) {
  ziptest::Scratch scratch;
  const fs::path out = scratch.dir() / "out";
  fs::create_directories(out / "lib");
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.SetZipFileName(scratch.Write("p.zip", ZipWriter()
                                                .Add("lib/x.dll", "dll")
                                                .Add("new/y.txt", "y")
                                                .Add("top.txt", "top")
                                                .Finish()));
  zip.ExtrBaseDir = out.wstring();
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_EQ(Listing(out),
            (std::set<std::string>{"lib/", "new/", "new/y.txt", "top.txt"}));
  const std::wstring sep = L"\\";
  EXPECT_EQ(zip.WrittenFiles(),
            (std::vector<std::wstring>{L"new" + sep + L"y.txt", L"top.txt"}));
}

}  // namespace
