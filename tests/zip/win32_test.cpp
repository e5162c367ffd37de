// The component on the Win32 file system only (run under Wine): held
// folders, planted folders and links, the wait cursor.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scratch.h"
#include "zip/entry_names.h"
#include "zip/extract.h"
#include "zip/zip_master.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using ziptest::ZipWriter;

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(Win32Folders, AFolderTheUnpackerMadeCannotBeRenamedUntilTheEnd) {
  ziptest::Scratch scratch;
  const std::wstring out = scratch.Path() + L"\\out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  const std::wstring sub = out + L"\\sub", deeper = sub + L"\\deeper";
  // While the big file is written (its temporary file exists, so both its
  // folders were made and held), another program tries to swap them.
  const std::wstring temp = zip::TemporaryName(deeper + L"\\big.bin", 0);
  int tries = 0;
  DWORD subError = 0, deeperError = 0;
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.OnProgress = [&] {
    if (tries || !Exists(temp)) return;
    ++tries;
    if (!MoveFileW(sub.c_str(), (out + L"\\moved").c_str()))
      subError = GetLastError();
    if (!MoveFileW(deeper.c_str(), (out + L"\\moved2").c_str()))
      deeperError = GetLastError();
  };
  zip.SetZipFileName(scratch.Write(
      "p.zip", ZipWriter()
                   .Add("sub/deeper/big.bin", ziptest::Noise(3 << 20))
                   .Add("sub/after.txt", "after")
                   .Finish()));
  zip.ExtrBaseDir = out;
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), 0) << zip::EncodeUtf8(zip.ErrMessage());
  ASSERT_EQ(tries, 1) << "the temporary file was never seen";
  EXPECT_NE(subError, 0u) << "renamed while held";
  EXPECT_NE(deeperError, 0u) << "renamed while held";
  EXPECT_FALSE(Exists(out + L"\\moved"));
  EXPECT_TRUE(Exists(sub + L"\\after.txt"));
  EXPECT_TRUE(Exists(deeper + L"\\big.bin"));
  // Let go at the end of the extraction.
  EXPECT_TRUE(MoveFileW(sub.c_str(), (out + L"\\moved").c_str()))
      << GetLastError();
}

TEST(Win32Folders, APlantedFolderOrFileGetsNothing) {
  ziptest::Scratch scratch;
  const std::wstring out = scratch.Path() + L"\\out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((out + L"\\planted").c_str(), nullptr));
  std::ofstream(fs::path(out + L"\\file")) << "in the way";
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.SetZipFileName(scratch.Write("p.zip", ZipWriter()
                                                .Add("planted/evil.dll", "e")
                                                .Add("file/evil.dll", "e")
                                                .Add("ok.txt", "ok")
                                                .Finish()));
  zip.ExtrBaseDir = out;
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_TRUE(fs::is_empty(fs::path(out + L"\\planted")));
  EXPECT_EQ(zip.WrittenFiles(), std::vector<std::wstring>{L"ok.txt"});
  EXPECT_NE(zip.ErrMessage().find(L"planted/evil.dll: its folder cannot"),
            std::wstring::npos);
}

// A link planted where the package has a folder. Wine programs cannot make
// links; run-link-tests.sh makes them on the host side and names the place
// in ZFX_ZIP_LINK_FIXTURE (a Windows path): "base" holds "linked", a
// symbolic link to the folder "outside" beside "base".
TEST(Win32Links, NothingIsWrittenThroughAPlantedLink) {
  const char* fixture = std::getenv("ZFX_ZIP_LINK_FIXTURE");
  if (!fixture || !*fixture) GTEST_SKIP() << "run through run-link-tests.sh";
  const fs::path dir = fs::u8path(fixture);
  const std::wstring base = (dir / "base").wstring();
  const std::wstring outside = (dir / "outside").wstring();
  ASSERT_TRUE(fs::is_empty(fs::path(outside)));
  // What Wine shows for the link by name (see the notes on links).
  const DWORD attributes = GetFileAttributesW((base + L"\\linked").c_str());
  ASSERT_NE(attributes, INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(attributes & FILE_ATTRIBUTE_REPARSE_POINT) << attributes;

  ziptest::Scratch scratch;
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.SetZipFileName(scratch.Write("p.zip", ZipWriter()
                                                .Add("linked/", "", 0)
                                                .Add("linked/evil.dll", "e")
                                                .Add("linked/sub/x.txt", "x")
                                                .Add("ok.txt", "ok")
                                                .Finish()));
  zip.ExtrBaseDir = base;
  zip.ExtrOptions = ExtrDirNames;
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_TRUE(fs::is_empty(fs::path(outside))) << "written through the link";
  EXPECT_EQ(zip.WrittenFiles(), std::vector<std::wstring>{L"ok.txt"});
  DeleteFileW((base + L"\\ok.txt").c_str());
}

TEST(Win32Cursor, TheWaitCursorShowsWhileUnpackingAndIsPutBack) {
  ziptest::Scratch scratch;
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  ASSERT_NE(arrow, wait);
  SetCursor(arrow);
  int calls = 0, waiting = 0;
  TZipMaster19 zip;
  zip.Unattended = true;
  zip.OnProgress = [&] {
    ++calls;
    if (GetCursor() == wait) ++waiting;
    // As a pumped WM_SETCURSOR would: the window puts its own back.
    SetCursor(arrow);
  };
  zip.SetZipFileName(
      scratch.Write("p.zip", ZipWriter()
                                 .Add("a.bin", ziptest::Noise(1 << 20))
                                 .Add("b", "b")
                                 .Finish()));
  zip.ExtrBaseDir = scratch.Path();
  EXPECT_EQ(zip.Extract(), 0) << zip::EncodeUtf8(zip.ErrMessage());
  EXPECT_GE(calls, 4);
  EXPECT_EQ(waiting, calls);
  EXPECT_EQ(GetCursor(), arrow);
}

TEST(Win32Cursor, AFailureIsToldWithTheUsualCursor) {
  ziptest::Scratch scratch;
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  SetCursor(arrow);
  int shown = 0;
  TZipMaster19 zip;
  zip.OnProgress = [] {};
  zip.ShowFailure = [&](const std::wstring&) {
    ++shown;
    EXPECT_FALSE(zip::WaitCursor::Shown());
    EXPECT_EQ(GetCursor(), arrow);
  };
  zip.SetZipFileName(scratch.Write(
      "p.zip", ZipWriter().Add("a", "a").Add("odd", "x", 99).Finish()));
  zip.ExtrBaseDir = scratch.Path();
  EXPECT_EQ(zip.Extract(), zip::kEntriesFailed);
  EXPECT_EQ(shown, 1);
}

}  // namespace
