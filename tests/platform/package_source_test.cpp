// The package taken from a file: copied through the run's package file on a
// worker thread, under the download's bounds. A slow or hung source is a
// named pipe the test writes to on a schedule of its own (Wine refuses a
// Unix FIFO, like a pipe, as no file; a pipe's blocked read can be
// cancelled as a share's can on Windows).
#include "platform/package_source.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/run_log_text.h"
#include "platform/scoped.h"
#include "platform/win_operations.h"
#include "test_support.h"

namespace {

using Cause = repair::DownloadResult::Cause;
using platform_test::IsFile;
using platform_test::NewPackageFile;
using platform_test::ShortBounds;
using platform_test::TimerTicksDuring;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::StoredZip;
using platform_test::WriteBytes;

// A source that delivers `piece` bytes every `everyMs` until `total` bytes
// went (then closes its end), or until told to stop; `piece` 0: it never
// delivers anything. The read end is handed to the copy.
class PipeSource {
 public:
  PipeSource(DWORD piece, DWORD everyMs, long long total)
      : piece_(piece), everyMs_(everyMs), total_(total) {
    static int serial;
    const std::wstring name = L"\\\\.\\pipe\\zfx-package-source-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++serial);
    server_ = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX,
                               PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0,
                               nullptr);
    if (server_ == INVALID_HANDLE_VALUE) return;
    client_ = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                          OPEN_EXISTING, 0, nullptr);
    thread_ = CreateThread(nullptr, 0, Write, this, 0, nullptr);
  }
  ~PipeSource() {
    Stop();
    if (client_ != INVALID_HANDLE_VALUE) CloseHandle(client_);
    if (server_ != INVALID_HANDLE_VALUE) CloseHandle(server_);
  }
  bool valid() const {
    return client_ != INVALID_HANDLE_VALUE && thread_ != nullptr;
  }
  HANDLE TakeClient() {
    const HANDLE client = client_;
    client_ = INVALID_HANDLE_VALUE;
    return client;
  }
  long long written() const { return written_; }
  // True once nothing holds the read end any more, within `ms`: a look
  // into the pipe from this end then finds it broken. Nothing is written
  // meanwhile, which could wake a read still waiting. The writer is
  // stopped first.
  bool ReaderGone(DWORD ms) {
    Stop();
    for (DWORD waited = 0; waited < ms; waited += 50) {
      if (!PeekNamedPipe(server_, nullptr, 0, nullptr, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
      }
      Sleep(50);
    }
    return false;
  }

 private:
  void Stop() {
    stop_ = true;
    if (thread_) {
      WaitForSingleObject(thread_, 10000);
      CloseHandle(thread_);
      thread_ = nullptr;
    }
  }
  static DWORD WINAPI Write(void* parameter) {
    auto& self = *static_cast<PipeSource*>(parameter);
    const std::string bytes(self.piece_ ? self.piece_ : 1, 'q');
    while (!self.stop_ && self.written_ < self.total_) {
      if (self.piece_) {
        DWORD n = 0;
        if (!WriteFile(self.server_, bytes.data(), self.piece_, &n, nullptr))
          return 0;
        self.written_ += n;
      }
      Sleep(self.everyMs_);
    }
    // Its end of the pipe closes: the reader's next read fails.
    if (!self.stop_) DisconnectNamedPipe(self.server_);
    return 0;
  }

  const DWORD piece_;
  const DWORD everyMs_;
  const long long total_;
  HANDLE server_ = INVALID_HANDLE_VALUE;
  HANDLE client_ = INVALID_HANDLE_VALUE;
  HANDLE thread_ = nullptr;
  std::atomic<bool> stop_{false};
  std::atomic<long long> written_{0};
};

// The run's way: the package file made and held, then Download with a file
// as the address. A whole archive is copied byte for byte and said so; any
// failure says its cause and leaves nothing.
TEST(PackageSource, AFileIsCopiedWholeOrNothingStays) {
  TZipMaster19 zip;
  std::vector<std::wstring> told;
  zip.ShowFailure = [&](const std::wstring& text) { told.push_back(text); };
  platform::WinRepairOperations ops(nullptr, zip);
  std::vector<std::wstring> log;
  ops.logLine = [&](const std::wstring& line) { log.push_back(line); };
  ScratchFolder sources;
  const std::string package =
      StoredZip("vupdater.exe", std::string(700000, 'k'));
  ASSERT_TRUE(WriteBytes(sources / L"paket.zip", package));
  ASSERT_TRUE(WriteBytes(sources / L"junk.zip", "<html>not a package</html>"));
  const std::wstring url =
      L"file:///" + sources.path().substr(0, 2) + L"/" + sources.path().substr(3) +
      L"/paket.zip";
  const struct {
    const char* what;
    std::wstring address;
    Cause cause;
    std::wstring line;  // the log's line, or how it begins
  } cases[] = {
      {"a plain path", sources / L"paket.zip", Cause::None,
       L"Paket kaynağı: paket kaynağından " + std::to_wstring(package.size()) +
           L" bayt kopyalandı"},
      {"a file: address", url, Cause::None,
       L"Paket kaynağı: paket kaynağından " + std::to_wstring(package.size()) +
           L" bayt kopyalandı"},
      {"a missing file", sources / L"absent.zip", Cause::Other,
       L"Paket kaynağı: paket kaynağı \"" + (sources / L"absent.zip") +
           L"\" bulunamadı"},
      // A folder is not opened as a file at all.
      {"a folder", sources.path(), Cause::Other,
       L"Paket kaynağı: paket kaynağı \"" + sources.path() +
           L"\" erişim reddedildi"},
      {"no archive", sources / L"junk.zip", Cause::NotArchive,
       L"Paket kaynağı: paket kaynağı \"" + (sources / L"junk.zip") +
           L"\" bir ZIP arşivi değil"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    std::unique_ptr<repair::HeldFile> held;
    ASSERT_EQ(ops.CreatePackageFile(path, &held), repair::FileError::None);
    log.clear();
    told.clear();
    const repair::DownloadResult result =
        ops.Download(c.address, *held, repair::kMaxTransferMs);
    EXPECT_EQ(result.cause, c.cause);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(platform::Utf8(log[0]), platform::Utf8(c.line));
    EXPECT_EQ(told.size(), c.cause == Cause::NotArchive ? 1u : 0u);
    if (c.cause == Cause::None) {
      EXPECT_EQ(result.received, static_cast<long long>(package.size()));
      EXPECT_EQ(result.announced, static_cast<long long>(package.size()));
      EXPECT_TRUE(ReadBytes(path) == package);
    } else {
      EXPECT_EQ(ReadBytes(path), "");
      held.reset();
      EXPECT_FALSE(IsFile(path)) << "kept after the release";
    }
  }
  // The size bounds before a byte is copied.
  platform::DownloadBounds small = ShortBounds();
  small.maxBytes = static_cast<long long>(package.size()) - 1;
  platform::DownloadBounds roomless = ShortBounds();
  roomless.freeSpaceReserve = 1ll << 60;
  const struct {
    const char* what;
    platform::DownloadBounds bounds;
    std::wstring text;
  } bounded[] = {
      {"above the size limit", small,
       L"paket kaynağı " + std::to_wstring(package.size()) +
           L" bayt: 512 MiB sınırının üstünde"},
      {"no room on the disk", roomless,
       L"çalışma klasörünün diskinde yer yok ("},
  };
  for (const auto& c : bounded) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    platform::ScopedFile file = NewPackageFile(dir / L"UpdaterGuncel.zip");
    ASSERT_TRUE(file.valid());
    std::wstring text;
    const repair::DownloadResult result = platform::CopyPackageFile(
        sources / L"paket.zip", file.get(), dir.path(), &text, c.bounds);
    EXPECT_EQ(result.cause, Cause::Other);
    EXPECT_EQ(platform::Utf8(text.substr(0, c.text.size())), platform::Utf8(c.text));
    EXPECT_EQ(result.received, 0);
    file.reset();
    EXPECT_FALSE(IsFile(dir / L"UpdaterGuncel.zip"));
  }
}

// A source that never delivers, or too slowly, or steadily past the time
// given, is cut with its cause and leaves nothing; the writer goes on far
// longer than the whole test program may run, so without the bound these
// never return. The copy's read of the source ends too: nothing holds it
// afterwards. A source that keeps up with the rate is read to its end,
// however long that takes.
TEST(PackageSource, EachBoundCutsASlowSourceAndKeepsNothing) {
  platform::DownloadBounds quiet = ShortBounds();
  quiet.stallWindowMs = 60000;
  platform::DownloadBounds brief = ShortBounds();
  brief.maxTransferMs = 1200;
  brief.stallWindowMs = 60000;
  brief.silenceMs = 60000;
  const long long endless = 1ll << 40;
  const struct {
    const char* what;
    DWORD piece, everyMs;
    long long total;
    platform::DownloadBounds bounds;
    Cause cause;
    const wchar_t* text;  // how the log's text begins
  } cases[] = {
      {"nothing ever", 0, 100, endless, quiet, Cause::Silent,
       L"paket kaynağı okunurken: 60 saniye hiçbir şey gelmedi; "},
      {"2 KiB every half second", 2048, 500, endless, ShortBounds(),
       Cause::Stalled,
       L"paket kaynağı okunurken: aktarım durdu (60 saniyede 16 KiB'tan az); "},
      {"a byte every half second", 1, 500, endless, ShortBounds(),
       Cause::Stalled,
       L"paket kaynağı okunurken: aktarım durdu (60 saniyede 16 KiB'tan az); "},
      {"steady, past the time given", 20000, 200, endless, brief,
       Cause::TooLong, L"paket kaynağı okunurken: 30 dakikalık süre doldu; "},
      // Three stall windows at twice the rate, then the source ends; a pipe
      // that ends is a failed read, never an archive.
      {"slow but steady", 8192, 250, 18 * 8192, ShortBounds(), Cause::Other,
       L"paket kaynağı okunurken: okunamadı (hata "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipeSource source(c.piece, c.everyMs, c.total);
    ASSERT_TRUE(source.valid());
    ScratchFolder dir;
    const std::wstring path = dir / L"UpdaterGuncel.zip";
    platform::ScopedFile file = NewPackageFile(path);
    ASSERT_TRUE(file.valid());
    std::wstring text;
    const repair::DownloadResult result = platform::CopyPackageFromHandle(
        source.TakeClient(), file.get(), dir.path(), &text, c.bounds);
    EXPECT_EQ(result.cause, c.cause)
        << result.received << " bytes in " << result.milliseconds << " ms";
    const std::wstring begins(c.text);
    EXPECT_EQ(platform::Utf8(text.substr(0, begins.size())), platform::Utf8(begins));
    if (c.cause == Cause::Other) {
      EXPECT_EQ(result.received, c.total);
    } else {
      EXPECT_LE(result.received, source.written());
      EXPECT_NE(text.find(std::to_wstring(result.received) +
                          L" bayt kopyalanmıştı"),
                std::wstring::npos);
    }
    EXPECT_EQ(ReadBytes(path), "");
    file.reset();
    EXPECT_FALSE(IsFile(path)) << "kept after the release";
    // A read left waiting on a cut source is ended, not left behind.
    if (c.cause != Cause::Other) {
      EXPECT_TRUE(source.ReaderGone(5000)) << "the source is still being read";
    }
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE))
        << "message " << message.message << " left in the queue";
  }
}

// The waiting thread keeps handling its messages while a source stays
// silent, and is told the bytes copied so far; unless told not to pump.
TEST(PackageSource, TheCallingThreadHandlesItsMessagesMeanwhile) {
  for (const bool pump : {true, false}) {
    SCOPED_TRACE(pump ? "pumping" : "not pumping");
    PipeSource source(4096, 300, 5 * 4096);
    ASSERT_TRUE(source.valid());
    ScratchFolder dir;
    platform::ScopedFile file = NewPackageFile(dir / L"UpdaterGuncel.zip");
    ASSERT_TRUE(file.valid());
    platform::DownloadBounds bounds = ShortBounds();
    bounds.stallWindowMs = 60000;
    long long lastCopied = -1;
    std::wstring text;
    repair::DownloadResult result;
    // Five pieces, then the writer's end closes: a failed read.
    const int ticks = TimerTicksDuring([&] {
      result = platform::CopyPackageFromHandle(
          source.TakeClient(), file.get(), dir.path(), &text, bounds, pump,
          [&](long long copied, long long) { lastCopied = copied; });
    });
    ASSERT_GE(ticks, 0) << "no timer";
    EXPECT_EQ(result.cause, Cause::Other) << platform::Utf8(text);
    EXPECT_EQ(result.received, 5 * 4096);
    if (pump) {
      EXPECT_GE(ticks, 10) << "the timer did not fire during the copy";
    } else {
      EXPECT_EQ(ticks, 0);
    }
    EXPECT_GT(lastCopied, 0);
  }
}

}  // namespace
