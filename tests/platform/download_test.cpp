// Download against the loopback test server (tests/support/serve.py).
#include "platform/download.h"

#include <gtest/gtest.h>
#include <windows.h>
// wininet.h needs the Windows types first.
#include <wininet.h>

#include <string>

#include "platform/win_operations.h"
#include "test_support.h"

namespace {

using platform_test::Env;
using platform_test::IsFile;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::StoredZip;
using platform_test::WinePathOf;
using platform_test::WriteBytes;

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = Env(L"ZFX_TEST_SERVER");
    if (server_.empty()) GTEST_SKIP() << "run through with-server.sh";
    root_ = WinePathOf(Env(L"ZFX_TEST_SERVER_ROOT"));
  }
  bool Serve(const std::wstring& name, const std::string& bytes) {
    return WriteBytes(root_ + L"\\" + name, bytes);
  }

  TZipMaster19 zip_;
  platform::WinRepairOperations ops_{nullptr, zip_};
  ScratchFolder dir_;
  std::wstring server_;
  std::wstring root_;
};

TEST_F(DownloadTest, AWholeArchiveArrivesByteForByte) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(300000, 'x'));
  ASSERT_TRUE(Serve(L"whole.zip", package));
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  ASSERT_TRUE(ops_.Download(server_ + L"/file/whole.zip", path));
  EXPECT_EQ(ReadBytes(path), package);
}

TEST_F(DownloadTest, ThePackagePathOfTheServerIsServed) {
  const std::string package = StoredZip("vupdater.exe", "MZ");
  ASSERT_TRUE(Serve(L"package.zip", package));
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  ASSERT_TRUE(ops_.Download(server_ + repair::kPackagePath, path));
  EXPECT_EQ(ReadBytes(path), package);
}

// The download service reports success for error pages and cut bodies;
// none of them may count as the package, and none may be left behind.
TEST_F(DownloadTest, FailuresReportFalseAndLeaveNoFile) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'c'));
  ASSERT_TRUE(Serve(L"cut.zip", package));
  ASSERT_TRUE(Serve(L"page.html", "<html><body>Maintenance</body></html>"));
  const struct {
    const char* what;
    std::wstring address;
  } cases[] = {
      {"404 page", server_ + L"/status/404"},
      {"500 page", server_ + L"/status/500"},
      {"missing file (404)", server_ + L"/file/absent.zip"},
      {"200 with an HTML body", server_ + L"/file/page.html"},
      {"body cut short", server_ + L"/cut/cut.zip"},
      {"connection refused", L"http://127.0.0.1:1/x.zip"},
      {"malformed address", L"http//nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = dir_ / L"UpdaterGuncel.zip";
    EXPECT_FALSE(ops_.Download(c.address, path));
    EXPECT_FALSE(IsFile(path));
  }
}

TEST_F(DownloadTest, ASecondDownloadFetchesTheChangedPackageNotACachedCopy) {
  const std::string first = StoredZip("vupdater.exe", "first build");
  const std::string second = StoredZip("vupdater.exe", "second build!");
  ASSERT_TRUE(Serve(L"changing.zip", first));
  const std::wstring address = server_ + L"/file/changing.zip";
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  ASSERT_TRUE(ops_.Download(address, path));
  ASSERT_EQ(ReadBytes(path), first);
  ASSERT_TRUE(DeleteFileW(path.c_str()));

  // Same address, same second, new bytes: a cache keyed on Last-Modified
  // could hand back the first build.
  ASSERT_TRUE(Serve(L"changing.zip", second));
  ASSERT_TRUE(ops_.Download(address, path));
  EXPECT_EQ(ReadBytes(path), second);

  // And no copy of the package stays in the internet cache.
  DWORD size = 0;
  EXPECT_FALSE(GetUrlCacheEntryInfoW(address.c_str(), nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
