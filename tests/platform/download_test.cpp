// Download against the loopback test server (tests/support/serve.py).
#include "platform/download.h"

#include <gtest/gtest.h>
#include <windows.h>
// wininet.h needs the Windows types first.
#include <wininet.h>

#include <string>

#include "platform/scoped.h"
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
// none of them may count as the package, and none may be left behind. A
// reply that came but is no archive is told by the archive component, as a
// damaged archive is; a transfer that never came is not.
TEST_F(DownloadTest, FailuresReportFalseAndLeaveNoFile) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'c'));
  ASSERT_TRUE(Serve(L"cut.zip", package));
  ASSERT_TRUE(Serve(L"page.html", "<html><body>Maintenance</body></html>"));
  std::vector<std::wstring> told;
  zip_.ShowFailure = [&](const std::wstring& text) { told.push_back(text); };
  // Whether the service calls an error status or a cut body a success
  // differs between systems: those cases may be told or not.
  enum class Told { Yes, No, EitherWay };
  const struct {
    const char* what;
    std::wstring address;
    Told component;
  } cases[] = {
      {"404 page", server_ + L"/status/404", Told::EitherWay},
      {"500 page", server_ + L"/status/500", Told::EitherWay},
      {"missing file (404)", server_ + L"/file/absent.zip", Told::EitherWay},
      {"200 with an HTML body", server_ + L"/file/page.html", Told::Yes},
      {"body cut short", server_ + L"/cut/cut.zip", Told::EitherWay},
      {"connection refused", L"http://127.0.0.1:1/x.zip", Told::No},
      {"malformed address", L"http//nothing", Told::No},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = dir_ / L"UpdaterGuncel.zip";
    told.clear();
    EXPECT_FALSE(ops_.Download(c.address, path));
    EXPECT_FALSE(IsFile(path));
    EXPECT_LE(told.size(), 1u);
    if (c.component != Told::EitherWay) {
      EXPECT_EQ(told.size(), c.component == Told::Yes ? 1u : 0u);
    }
    for (const std::wstring& text : told) {
      EXPECT_EQ(
          text.rfind(
              L"This archive is not a valid Zip archive:\n" + path + L"\n", 0),
          0u);
    }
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

// A server that stops sending must not keep the run waiting: a transfer that
// receives nothing for the limit ends as a failed download. The stalling
// routes hold the connection for far longer than the whole test program may
// run (its ctest timeout), so without the limit these tests never return.
constexpr unsigned kShortStall = 1500;

// Reads the whole file through `file` from its start.
std::string ReadHeld(HANDLE file) {
  LARGE_INTEGER start = {};
  if (!SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
    return "<unreadable>";
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &n, nullptr) && n > 0) {
    bytes.append(buffer, n);
  }
  return bytes;
}

// The archive file as the repair run holds it during the download: created
// by the run, open with read and write sharing and no delete sharing.
platform::ScopedFile HoldNewFile(const std::wstring& path) {
  return platform::ScopedFile(
      CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                  FILE_ATTRIBUTE_NORMAL, nullptr));
}

TEST_F(DownloadTest, AStalledTransferEndsAsAFailureWithinTheLimit) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(300000, 's'));
  ASSERT_TRUE(Serve(L"stalled.zip", package));
  const struct {
    const char* what;
    std::wstring address;
  } cases[] = {
      {"stall after the headers and half the body",
       server_ + L"/stall/stalled.zip"},
      {"stall before the status line", server_ + L"/mute/stalled.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring path = dir_ / L"UpdaterGuncel.zip";
    EXPECT_FALSE(platform::DownloadPackage(c.address, path, kShortStall));
    EXPECT_FALSE(IsFile(path));
    // The wake-up posted to end the service's wait is not left for the
    // program's own message loop.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        << "message " << message.message << " left in the queue";
  }
}

// Bytes trickle in faster than the limit, while the whole transfer takes
// several times the limit: the limit is on silence, not on the duration.
TEST_F(DownloadTest, ASlowButSteadyTransferIsNotAbandoned) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(500000, 't'));
  ASSERT_TRUE(Serve(L"slow.zip", package));
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  ASSERT_TRUE(platform::DownloadPackage(server_ + L"/slow/slow.zip", path,
                                        kShortStall));
  EXPECT_EQ(ReadBytes(path), package);
}

TEST_F(DownloadTest, ThePackageIsWrittenIntoTheFileTheCallerHolds) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(250000, 'h'));
  ASSERT_TRUE(Serve(L"held.zip", package));
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  platform::ScopedFile held = HoldNewFile(path);
  ASSERT_TRUE(held.valid()) << GetLastError();
  ASSERT_TRUE(platform::DownloadPackage(server_ + L"/file/held.zip", path));
  EXPECT_EQ(ReadHeld(held.get()), package);
}

// A failed download into a held file cannot delete it; it empties it, so
// that neither an older package nor a part of the new one is left there.
TEST_F(DownloadTest, AFailedDownloadEmptiesTheFileTheCallerHolds) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'f'));
  ASSERT_TRUE(Serve(L"failing.zip", package));
  const std::string stale = StoredZip("vupdater.exe", "an older package");
  const struct {
    const char* what;
    std::wstring address;
  } cases[] = {
      {"stall after half the body", server_ + L"/stall/failing.zip"},
      {"body cut short", server_ + L"/cut/failing.zip"},
      {"404 page", server_ + L"/status/404"},
      {"connection refused", L"http://127.0.0.1:1/x.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    platform::ScopedFile held = HoldNewFile(path);
    ASSERT_TRUE(held.valid()) << GetLastError();
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(held.get(), stale.data(),
                          static_cast<DWORD>(stale.size()), &written, nullptr));
    EXPECT_FALSE(platform::DownloadPackage(c.address, path, kShortStall));
    EXPECT_TRUE(IsFile(path));  // still held, still there
    EXPECT_EQ(ReadHeld(held.get()).size(), 0u);
  }
}

}  // namespace
