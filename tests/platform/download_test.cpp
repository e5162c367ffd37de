// Download against the loopback test server (tests/support/serve.py).
#include "platform/download.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/win_operations.h"
#include "test_support.h"

namespace {

using platform_test::Env;
using platform_test::IsFile;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::WinePathOf;
using platform_test::WriteBytes;

// A stored archive with one entry; its CRC is real so any reader accepts it.
std::string StoredZip(const std::string& name, const std::string& data) {
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  std::string z;
  auto u16 = [&z](unsigned v) {
    z += char(v & 0xFF), z += char(v >> 8 & 0xFF);
  };
  auto u32 = [&u16](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  z += "PK\x03\x04";
  u16(10), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(data.size()), u32(data.size()), u16(name.size()), u16(0);
  z += name + data;
  const unsigned directory = z.size();
  z += "PK\x01\x02";
  u16(20), u16(10), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(data.size()), u32(data.size()), u16(name.size());
  u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
  z += name;
  const unsigned directorySize = z.size() - directory;
  z += "PK\x05\x06";
  u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
  return z;
}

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
}

}  // namespace
