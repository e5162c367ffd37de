// Download against the loopback test server (tests/support/serve.py).
#include "platform/download.h"

#include <gtest/gtest.h>
#include <windows.h>
// wininet.h needs the Windows types first.
#include <wininet.h>

#include <string>
#include <vector>

#include "platform/scoped.h"
#include "platform/win_operations.h"
#include "test_support.h"

namespace {

using Cause = repair::DownloadResult::Cause;
using platform_test::Env;
using platform_test::IsFile;
using platform_test::NewPackageFile;
using platform_test::ShortBounds;
using platform_test::TimerTicksDuring;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::StoredZip;
using platform_test::WinePathOf;
using platform_test::WriteBytes;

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

class DownloadTest : public testing::Test {
 protected:
  void SetUp() override {
    server_ = Env(L"ZFX_TEST_SERVER");
    if (server_.empty()) GTEST_SKIP() << "run through with-server.sh";
    root_ = WinePathOf(Env(L"ZFX_TEST_SERVER_ROOT"));
    ops_.logLine = [this](const std::wstring& line) { log_.push_back(line); };
  }
  bool Serve(const std::wstring& name, const std::string& bytes) {
    return WriteBytes(root_ + L"\\" + name, bytes);
  }
  // The run's way: the package file made and held, then the download.
  repair::DownloadResult Fetch(const std::wstring& address,
                               const std::wstring& path,
                               std::string* bytes = nullptr) {
    std::unique_ptr<repair::HeldFile> held;
    EXPECT_EQ(ops_.CreatePackageFile(path, &held), repair::FileError::None);
    if (!held) return {};
    const repair::DownloadResult result =
        ops_.Download(address, *held, repair::kMaxTransferMs);
    if (bytes) *bytes = ReadBytes(path);
    return result;
  }

  TZipMaster19 zip_;
  platform::WinRepairOperations ops_{nullptr, zip_};
  ScratchFolder dir_;
  std::wstring server_;
  std::wstring root_;
  std::vector<std::wstring> log_;
};

TEST_F(DownloadTest, AWholeArchiveArrivesByteForByteThroughTheHeldFile) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(300000, 'x'));
  ASSERT_TRUE(Serve(L"whole.zip", package));
  ASSERT_TRUE(Serve(L"package.zip", package));
  for (const std::wstring& address :
       {server_ + L"/file/whole.zip", server_ + repair::kPackagePath}) {
    SCOPED_TRACE(testing::PrintToString(address));
    ScratchFolder dir;
    std::string bytes;
    const repair::DownloadResult result =
        Fetch(address, dir / L"UpdaterGuncel.zip", &bytes);
    EXPECT_TRUE(result.Succeeded()) << static_cast<int>(result.cause);
    EXPECT_EQ(result.httpStatus, 200);
    EXPECT_EQ(result.received, static_cast<long long>(package.size()));
    EXPECT_EQ(result.announced, static_cast<long long>(package.size()));
    EXPECT_EQ(bytes, package);
  }
}

// A leftover at the package's name goes first; a file held open by another
// program that cannot go stops the creation (Exists), never opened.
TEST_F(DownloadTest, ThePackageFileIsCreatedNewAndHeldAgainstOthers) {
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(path, "a leftover"));
  std::unique_ptr<repair::HeldFile> held;
  ASSERT_EQ(ops_.CreatePackageFile(path, &held), repair::FileError::None);
  EXPECT_EQ(ReadBytes(path), "");
  // Others may read it (sharing what the holder does), but neither write,
  // rename nor delete it.
  platform::ScopedFile reader(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_TRUE(reader.valid());
  platform::ScopedFile writer(
      CreateFileW(path.c_str(), GENERIC_WRITE,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(writer.valid());
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  EXPECT_FALSE(MoveFileW(path.c_str(), (dir_ / L"moved.zip").c_str()));
  held.reset();

  // Held by another program without delete sharing: not removed, not used.
  platform::ScopedFile other(CreateFileW(path.c_str(), GENERIC_READ,
                                         FILE_SHARE_READ, nullptr,
                                         OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(other.valid());
  EXPECT_NE(ops_.CreatePackageFile(path, &held), repair::FileError::None);
  EXPECT_FALSE(held);
}

// Every failure keeps nothing: the held file is emptied and is gone once
// it is released. A reply that came but is no archive is told by the
// archive component, as a damaged archive is; one that never came is not.
TEST_F(DownloadTest, FailuresSayTheirCauseAndKeepNothing) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'c'));
  ASSERT_TRUE(Serve(L"cut.zip", package));
  ASSERT_TRUE(Serve(L"page.html", "<html><body>Maintenance</body></html>"));
  std::vector<std::wstring> told;
  zip_.ShowFailure = [&](const std::wstring& text) { told.push_back(text); };
  const struct {
    const char* what;
    std::wstring address;
    Cause cause;
    int status;
    const wchar_t* codeName;  // nullptr: any
    bool componentTells;
  } cases[] = {
      {"404 page", server_ + L"/status/404", Cause::Refused, 404, L"", false},
      {"500 page", server_ + L"/status/500", Cause::ServerError, 500, L"",
       false},
      {"503 page", server_ + L"/status/503", Cause::ServerError, 503, L"",
       false},
      {"missing file", server_ + L"/file/absent.zip", Cause::Refused, 404, L"",
       false},
      {"200 with an HTML body", server_ + L"/file/page.html", Cause::NotArchive,
       200, L"", true},
      {"body cut short", server_ + L"/cut/cut.zip", Cause::Broken, 200, nullptr,
       false},
      {"connection reset", server_ + L"/reset/cut.zip", Cause::Broken, 200,
       nullptr, false},
      {"connection refused", L"http://127.0.0.1:1/x.zip", Cause::Unreachable, 0,
       L"ERROR_INTERNET_CANNOT_CONNECT", false},
      {"malformed address", L"http//nothing", Cause::Other, 0, nullptr, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    told.clear();
    std::unique_ptr<repair::HeldFile> held;
    ASSERT_EQ(ops_.CreatePackageFile(path, &held), repair::FileError::None);
    const repair::DownloadResult result =
        ops_.Download(c.address, *held, repair::kMaxTransferMs);
    EXPECT_EQ(result.cause, c.cause);
    EXPECT_EQ(result.httpStatus, c.status);
    if (c.codeName) {
      EXPECT_EQ(result.serviceCodeName, c.codeName);
    }
    EXPECT_EQ(ReadBytes(path), "");
    held.reset();
    EXPECT_FALSE(IsFile(path)) << "kept after the release";
    EXPECT_EQ(told.size(), c.componentTells ? 1u : 0u);
    for (const std::wstring& text : told) {
      EXPECT_EQ(
          text.rfind(
              L"This archive is not a valid Zip archive:\n" + path + L"\n", 0),
          0u);
    }
  }
}

TEST_F(DownloadTest,
       ASecondDownloadFetchesTheChangedPackageAndNothingIsCached) {
  const std::string first = StoredZip("vupdater.exe", "first build");
  const std::string second = StoredZip("vupdater.exe", "second build!");
  ASSERT_TRUE(Serve(L"changing.zip", first));
  const std::wstring address = server_ + L"/file/changing.zip";
  std::string bytes;
  ASSERT_TRUE(Fetch(address, dir_ / L"first.zip", &bytes).Succeeded());
  ASSERT_EQ(bytes, first);

  // Same address, same second, new bytes: a cache keyed on Last-Modified
  // could hand back the first build.
  ASSERT_TRUE(Serve(L"changing.zip", second));
  ASSERT_TRUE(Fetch(address, dir_ / L"second.zip", &bytes).Succeeded());
  EXPECT_EQ(bytes, second);

  // And no copy of the package is in the internet cache.
  DWORD size = 0;
  EXPECT_FALSE(GetUrlCacheEntryInfoW(address.c_str(), nullptr, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// Each bound ends the transfer as a failure with its own cause. The
// misbehaving routes go on for far longer than the whole test program may
// run (its ctest timeout), so without the bound these never return.
TEST_F(DownloadTest, EachBoundEndsTheTransferWithItsCause) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(300000, 's'));
  ASSERT_TRUE(Serve(L"bounded.zip", package));
  platform::DownloadBounds roomless = ShortBounds();
  roomless.freeSpaceReserve = 1ll << 60;
  // Silence alone: the stall rule's window is long.
  platform::DownloadBounds quiet = ShortBounds();
  quiet.stallWindowMs = 60000;
  platform::DownloadBounds brief = ShortBounds();
  brief.maxTransferMs = 1200;
  brief.stallWindowMs = 60000;
  brief.silenceMs = 60000;
  const struct {
    const char* what;
    std::wstring address;
    platform::DownloadBounds bounds;
    Cause cause;
    long long maxReceived;
  } cases[] = {
      {"an endless body", server_ + L"/endless/x", ShortBounds(),
       Cause::TooLarge, 1024 * 1024},
      // Paced: the service drains an unread body when its handle closes
      // under Wine, which a sender at loopback speed keeps busy.
      {"a Content-Length above the limit",
       server_ + L"/endless/x?length=1073741824&every=0.05", ShortBounds(),
       Cause::TooLarge, 0},
      {"a drip of 4 KiB a second",
       server_ + L"/drip/bounded.zip?piece=2048&every=0.5", ShortBounds(),
       Cause::Stalled, 16 * 1024},
      // Never silent long enough for the service's timeout, and too slow to
      // fill a read: the worker cannot be woken under Wine, and is left.
      {"a byte every half second",
       server_ + L"/drip/bounded.zip?piece=1&every=0.5", ShortBounds(),
       Cause::Stalled, 16 * 1024},
      {"half the body, then silence", server_ + L"/stall/bounded.zip", quiet,
       Cause::Silent, static_cast<long long>(package.size() / 2)},
      // A reply that never begins is the service's timeout, a transient
      // failure (tried again); Wine calls it a bad server response.
      {"silence before the status line", server_ + L"/mute/x", quiet,
       Cause::TimedOut, 0},
      // The same with the stall window as long as the silence, as in the
      // run: nothing has stalled before the reply began.
      {"silence before the status line, windows alike", server_ + L"/mute/x",
       ShortBounds(), Cause::TimedOut, 0},
      {"no room on the disk", server_ + L"/file/bounded.zip", roomless,
       Cause::DiskFull, 0},
      {"a steady transfer past the total time",
       server_ + L"/drip/bounded.zip?piece=20000&every=0.2", brief,
       Cause::TooLong, 200000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    platform::ScopedFile file = NewPackageFile(path);
    ASSERT_TRUE(file.valid());
    const repair::DownloadResult result =
        platform::DownloadPackage(c.address, file.get(), dir.path(), c.bounds);
    if (c.cause == Cause::TimedOut) {
      EXPECT_TRUE(result.Transient()) << static_cast<int>(result.cause);
    } else {
      EXPECT_EQ(result.cause, c.cause)
          << result.received << " bytes in " << result.milliseconds << " ms";
    }
    EXPECT_LE(result.received, c.maxReceived);
    EXPECT_EQ(ReadHeld(file.get()), "");
    file.reset();
    EXPECT_FALSE(IsFile(path));
    // The thread's own message queue holds nothing the transfer left.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        << "message " << message.message << " left in the queue";
  }
}

// Bytes trickle in faster than the stall rule asks, while the whole transfer
// takes several times its window: the rule is on the rate, not the duration.
TEST_F(DownloadTest, ASlowButSteadyTransferIsNotAbandoned) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(500000, 't'));
  ASSERT_TRUE(Serve(L"slow.zip", package));
  const std::wstring path = dir_ / L"UpdaterGuncel.zip";
  platform::ScopedFile file = NewPackageFile(path);
  ASSERT_TRUE(file.valid());
  const repair::DownloadResult result = platform::DownloadPackage(
      server_ + L"/slow/slow.zip", file.get(), dir_.path(), ShortBounds());
  EXPECT_TRUE(result.Succeeded()) << static_cast<int>(result.cause);
  EXPECT_EQ(ReadHeld(file.get()), package);
}

// The waiting thread keeps handling its window messages: a timer of the
// thread fires all through a two-second transfer, and the progress is told
// with the size announced.
TEST_F(DownloadTest, TheCallingThreadHandlesItsMessagesMeanwhile) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(40000, 'p'));
  ASSERT_TRUE(Serve(L"drip.zip", package));
  for (const bool pump : {true, false}) {
    SCOPED_TRACE(pump ? "pumping" : "not pumping");
    ScratchFolder dir;
    platform::ScopedFile file = NewPackageFile(dir / L"UpdaterGuncel.zip");
    ASSERT_TRUE(file.valid());
    long long lastReceived = -1, announced = -1;
    repair::DownloadResult result;
    const int ticks = TimerTicksDuring([&] {
      result = platform::DownloadPackage(
          server_ + L"/drip/drip.zip?piece=4096&every=0.2", file.get(),
          dir.path(), ShortBounds(), pump,
          [&](long long received, long long size) {
            lastReceived = received;
            announced = size;
          });
    });
    ASSERT_GE(ticks, 0) << "no timer";
    EXPECT_TRUE(result.Succeeded()) << static_cast<int>(result.cause);
    if (pump) {
      EXPECT_GE(ticks, 10) << "the timer did not fire during the transfer";
    } else {
      EXPECT_EQ(ticks, 0);
    }
    EXPECT_EQ(announced, static_cast<long long>(package.size()));
    EXPECT_GT(lastReceived, 0);
  }
}

// The run's limit for a try is the one the transfer keeps, whatever the other
// bounds (the built-in ones here): a steady drip of a few seconds is cut by a
// limit shorter than it and passes under a longer one, and the time before
// the first byte counts too (a server that never answers).
TEST_F(DownloadTest, TheLimitGivenForATryIsTheOneTheTransferKeeps) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'l'));
  ASSERT_TRUE(Serve(L"limit.zip", package));
  const std::wstring drip = server_ + L"/drip/limit.zip?piece=20000&every=0.3";
  const struct {
    const char* what;
    std::wstring address;
    unsigned long limitMs;
    Cause cause;
  } cases[] = {
      {"a drip past a short limit", drip, 1500, Cause::TooLong},
      {"the same drip within a longer one", drip, 60000, Cause::None},
      {"no answer at all past a short limit", server_ + L"/mute/x?seconds=20",
       1500, Cause::TooLong},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    std::unique_ptr<repair::HeldFile> held;
    ASSERT_EQ(ops_.CreatePackageFile(path, &held), repair::FileError::None);
    const repair::DownloadResult result =
        ops_.Download(c.address, *held, c.limitMs);
    EXPECT_EQ(result.cause, c.cause)
        << result.received << " bytes in " << result.milliseconds << " ms";
    const std::string kept = ReadBytes(path);
    if (c.cause == Cause::None) {
      EXPECT_TRUE(kept == package) << kept.size() << " bytes kept";
    } else {
      // Nothing of a cut transfer is kept.
      EXPECT_LT(result.received, static_cast<long long>(package.size()));
      EXPECT_TRUE(kept.empty()) << kept.size() << " bytes kept";
      held.reset();
      EXPECT_FALSE(IsFile(path)) << "kept after the release";
    }
  }
}

// The run's tries through the real transfer, on a clock moved on after the
// first try as if it had taken nearly the whole time: the try after the pause
// is given only what is left and is cut by it, or, when the pause no longer
// fits, none is made.
TEST_F(DownloadTest, ALaterTryGetsWhatIsLeftOfTheWholeDownloadsTime) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'w'));
  ASSERT_TRUE(Serve(L"whole-time.zip", package));
  struct LateOperations : platform::WinRepairOperations {
    using WinRepairOperations::WinRepairOperations;
    unsigned long long ClockMs() override {
      return SessionOperations::ClockMs() + skippedMs;
    }
    unsigned long long skippedMs = 0;
  };
  const struct {
    const char* what;
    const wchar_t* key;
    unsigned long leftAfterFirstMs;
    size_t tries;
    Cause cause;
    bool notTriedLogged;
  } cases[] = {
      {"the later try is cut by what is left", L"left-a", 4000, 2,
       Cause::TooLong, false},
      {"the pause no longer fits", L"left-b", 2500, 1, Cause::ServerError,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LateOperations ops(nullptr, zip_);
    std::vector<std::wstring> lines;
    const unsigned long long start = ops.ClockMs();
    ops.logLine = [&](const std::wstring& line) {
      lines.push_back(line);
      if (lines.size() == 1) {
        // From now on the clock says only `leftAfterFirstMs` are left.
        ops.skippedMs = start + repair::kMaxTransferMs - c.leftAfterFirstMs -
                        ops.SessionOperations::ClockMs();
      }
    };
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    std::unique_ptr<repair::HeldFile> held;
    ASSERT_EQ(ops.CreatePackageFile(path, &held), repair::FileError::None);
    const std::wstring address = server_ + L"/flaky/whole-time.zip?fail=1&key=" +
                                 c.key + L"&piece=20000&every=0.3";
    const repair::DownloadResult result =
        repair::DownloadToFile(ops, address, *held);
    EXPECT_EQ(result.cause, c.cause)
        << result.received << " bytes in " << result.milliseconds << " ms";
    size_t tries = 0, notTried = 0;
    for (const std::wstring& line : lines) {
      tries += line.rfind(L"İndirme denemesi ", 0) == 0;
      notTried += line.rfind(L"İndirme yeniden denenmedi: ", 0) == 0;
    }
    EXPECT_EQ(tries, c.tries) << testing::PrintToString(lines);
    EXPECT_EQ(notTried, c.notTriedLogged ? 1u : 0u);
    EXPECT_TRUE(ReadBytes(path).empty());
    held.reset();
    EXPECT_FALSE(IsFile(path)) << "kept after the release";
  }
}

// Transient failures are tried again, through the same held file, and each
// try is logged; the third try is the last.
TEST_F(DownloadTest, TransientFailuresAreTriedAgainAndEachTryLogged) {
  const std::string package =
      StoredZip("vupdater.exe", std::string(200000, 'r'));
  ASSERT_TRUE(Serve(L"retry.zip", package));
  const struct {
    const char* what;
    std::wstring address;
    bool succeeds;
    size_t tries;
  } cases[] = {
      {"a 503, then the package",
       server_ + L"/flaky/retry.zip?fail=1&how=503&key=a", true, 2},
      {"a reset connection, then the package",
       server_ + L"/flaky/retry.zip?fail=1&how=reset&key=b", true, 2},
      {"a 404 is not tried again", server_ + L"/status/404", false, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    std::unique_ptr<repair::HeldFile> held;
    ASSERT_EQ(ops_.CreatePackageFile(path, &held), repair::FileError::None);
    log_.clear();
    const repair::DownloadResult result =
        repair::DownloadToFile(ops_, c.address, *held);
    EXPECT_EQ(result.Succeeded(), c.succeeds);
    EXPECT_EQ(log_.size(), c.tries);
    if (c.succeeds) {
      EXPECT_EQ(ReadBytes(path), package);
      ASSERT_FALSE(log_.empty());
      EXPECT_EQ(
          log_.back().rfind(L"İndirme denemesi " + std::to_wstring(c.tries) +
                                L": başarılı; HTTP 200",
                            0),
          0u)
          << testing::PrintToString(log_.back());
    }
  }
}

}  // namespace
