#include "platform/package_source.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/download_guard.h"
#include "platform/scoped.h"
#include "platform/win_operations.h"

namespace platform {
namespace {

using Cause = repair::DownloadResult::Cause;
using Clock = std::chrono::steady_clock;

// A read of a share returns only once its whole size came, and only then
// do its bytes count for the bounds. So each read is at most half of what
// the stall rule asks for in its window: a source that keeps above that
// rate ends every read well within the silence time too, however much
// slower it became since the last one.
constexpr DWORD kSmallestReadBytes = 4 * 1024;
constexpr DWORD kLargestReadBytes = 256 * 1024;

DWORD ReadSizeFor(const DownloadBounds& bounds) {
  const long long half = bounds.stallMinBytes / 2;
  if (half < kSmallestReadBytes) return kSmallestReadBytes;
  if (half > kLargestReadBytes) return kLargestReadBytes;
  return static_cast<DWORD>(half);
}
// The caller waits kWorkerAbandonMs for a worker it cut off. Cancelling
// the read wakes a worker blocked on a share; one that still does not end
// (a read the system cannot cancel) is left behind.

std::wstring Reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return L"bulunamadı";
    case ERROR_ACCESS_DENIED:
      return L"erişim reddedildi";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return L"başka bir program kullanıyor";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return L"disk dolu";
    default:
      return L"okunamadı (hata " + std::to_wstring(code) + L")";
  }
}


// One copy, shared by the worker that moves the bytes and the caller's
// thread that watches the bounds, and owned by both: the caller may stop
// waiting for a worker it cut off. The worker touches the run's package file
// only under the mutex, after a look at the abort: once the caller aborted,
// it writes, flushes and reads nothing of it any more. The source handle is
// the copy's own, closed when the last owner lets go.
struct Copy {
  Copy(const std::wstring& p, HANDLE s, HANDLE t, const std::wstring& f,
       const DownloadBounds& b)
      : path(p), source(s), target(t), folder(f), bounds(b) {}
  ~Copy() {
    if (source != INVALID_HANDLE_VALUE && source != nullptr)
      CloseHandle(source);
  }
  Copy(const Copy&) = delete;
  Copy& operator=(const Copy&) = delete;

  const std::wstring path;  // empty: `source` came open
  HANDLE source;            // set once by the worker when it opens `path`
  const HANDLE target;
  const std::wstring folder;
  const DownloadBounds bounds;
  const Clock::time_point start = Clock::now();

  // Read by the caller's thread without the mutex.
  std::atomic<long long> copied{0};
  std::atomic<long long> size{-1};
  std::atomic<bool> opened{false};
  std::atomic<long long> openedAtMs{0};     // since `start`
  std::atomic<long long> lastArrivalMs{0};  // since `start`

  std::mutex mutex;
  Cause abortCause = Cause::None;  // set by the caller's thread
  // The worker's outcome, written under the mutex once it is known.
  bool done = false;
  Cause cause = Cause::Other;
  std::wstring text;

  long long NowMs() const { return MillisecondsSince(start); }
  void Finish(Cause c, const std::wstring& t) {
    std::lock_guard<std::mutex> lock(mutex);
    cause = c;
    text = t;
    done = true;
  }
  bool Aborted() {
    std::lock_guard<std::mutex> lock(mutex);
    return abortCause != Cause::None;
  }
};

// The worker's part: the source opened and looked at (unless it came open),
// then its bytes into the package file, then the archive check.
void Run(Copy& c) {
  if (!c.path.empty()) {
    // Read, shared for reading only: while the copy runs nobody writes,
    // renames or deletes the source, so what is copied is one file's bytes.
    const HANDLE in = CreateFileW(c.path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (in == INVALID_HANDLE_VALUE) {
      return c.Finish(Cause::Other, L"paket kaynağı \"" + c.path + L"\" " +
                                        Reason(GetLastError()));
    }
    c.source = in;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(in, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      return c.Finish(Cause::Other,
                      L"paket kaynağı \"" + c.path + L"\" bir dosya değil");
    }
    const unsigned long long size =
        static_cast<unsigned long long>(info.nFileSizeHigh) << 32 |
        info.nFileSizeLow;
    if (size > static_cast<unsigned long long>(c.bounds.maxBytes)) {
      return c.Finish(Cause::Other, L"paket kaynağı " + std::to_wstring(size) +
                                        L" bayt: 512 MiB sınırının üstünde");
    }
    ULARGE_INTEGER available;
    if (GetDiskFreeSpaceExW(c.folder.c_str(), &available, nullptr, nullptr) &&
        available.QuadPart <
            size + static_cast<unsigned long long>(c.bounds.freeSpaceReserve)) {
      return c.Finish(Cause::Other, L"çalışma klasörünün diskinde yer yok (" +
                                        std::to_wstring(available.QuadPart) +
                                        L" bayt boş)");
    }
    c.size = static_cast<long long>(size);
  }
  c.openedAtMs = c.NowMs();
  c.lastArrivalMs = c.openedAtMs.load();
  c.opened = true;

  const DWORD readSize = ReadSizeFor(c.bounds);
  std::vector<char> buffer(readSize);
  long long copied = 0;
  for (;;) {
    if (c.Aborted()) return;
    DWORD got = 0;
    if (!ReadFile(c.source, buffer.data(), readSize, &got, nullptr)) {
      return c.Finish(Cause::Other,
                      L"paket kaynağı okunurken: " + Reason(GetLastError()));
    }
    if (got == 0) break;
    // The size is known, but a file that grows past it is not this file.
    if (copied + got > c.bounds.maxBytes) {
      return c.Finish(Cause::Other, L"paket kaynağı 512 MiB sınırının üstünde");
    }
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.abortCause != Cause::None) return;
    DWORD written = 0;
    if (!WriteFile(c.target, buffer.data(), got, &written, nullptr) ||
        written != got) {
      const DWORD error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      c.cause = Cause::Other;
      c.text = L"paket dosyası yazılırken: " + Reason(error);
      c.done = true;
      return;
    }
    copied += got;
    c.copied = copied;
    c.lastArrivalMs = c.NowMs();
  }
  std::lock_guard<std::mutex> lock(c.mutex);
  if (c.abortCause != Cause::None) return;
  c.done = true;
  if (!FlushFileBuffers(c.target)) {
    c.cause = Cause::Other;
    c.text = L"paket dosyası yazılırken: " + Reason(GetLastError());
  } else if (!HandleLooksLikeCompleteZip(c.target)) {
    // The check a download passes: a whole ZIP archive, not just any file.
    c.cause = Cause::NotArchive;
    c.text = L"paket kaynağı \"" + c.path + L"\" bir ZIP arşivi değil";
  } else {
    c.cause = Cause::None;
    c.text =
        L"paket kaynağından " + std::to_wstring(copied) + L" bayt kopyalandı";
  }
}

DWORD WINAPI CopyThread(void* parameter) {
  const std::unique_ptr<std::shared_ptr<Copy>> owner(
      static_cast<std::shared_ptr<Copy>*>(parameter));
  Run(**owner);
  return 0;
}

// The log's text for a copy the caller cut off.
std::wstring BoundText(Cause cause, long long copied) {
  const std::wstring bytes =
      std::to_wstring(copied) + L" bayt kopyalanmıştı";
  switch (cause) {
    case Cause::TooLong:
      return L"paket kaynağı okunurken: 30 dakikalık süre doldu; " + bytes;
    case Cause::Stalled:
      return L"paket kaynağı okunurken: aktarım durdu (60 saniyede 16 KiB'tan "
             L"az); " +
             bytes;
    default:
      return L"paket kaynağı okunurken: 60 saniye hiçbir şey gelmedi; " +
             bytes;
  }
}

repair::DownloadResult RunCopy(const std::shared_ptr<Copy>& shared,
                               std::wstring* text, bool pump,
                               const DownloadProgress& progress) {
  Copy& c = *shared;
  repair::DownloadResult result;
  result.cause = Cause::Other;
  auto* workerShare = new std::shared_ptr<Copy>(shared);
  ScopedFile worker(
      CreateThread(nullptr, 0, CopyThread, workerShare, 0, nullptr));
  if (!worker.valid()) {
    const DWORD error = GetLastError();
    delete workerShare;
    *text = L"paket kaynağı okunurken: " + Reason(error);
    DiscardPackageFile(c.target);
    return result;
  }
  const DownloadBounds& bounds = c.bounds;
  StallMeter stall(bounds.stallWindowMs, bounds.stallMinBytes);
  bool aborted = false;
  Clock::time_point abortedAt;
  for (;;) {
    if (WaitForWorker(worker.get(), pump)) break;
    if (progress) progress(c.copied, c.size);
    if (aborted) {
      if (MillisecondsSince(abortedAt) > kWorkerAbandonMs) break;
      // Again each time: a read the worker began after the last cancel.
      CancelSynchronousIo(worker.get());
      continue;
    }
    const long long now = c.NowMs();
    Cause bound = Cause::None;
    if (now > static_cast<long long>(bounds.maxTransferMs)) {
      bound = Cause::TooLong;
    } else if (now - c.lastArrivalMs > static_cast<long long>(bounds.silenceMs)) {
      bound = Cause::Silent;
    } else if (c.opened &&
               stall.Stalled(static_cast<unsigned long>(now - c.openedAtMs),
                             c.copied)) {
      bound = Cause::Stalled;
    }
    if (bound != Cause::None) {
      std::unique_lock<std::mutex> lock(c.mutex, std::try_to_lock);
      // A worker writing, flushing or checking the package file is not
      // waiting for the source: looked at again at the next tick, the
      // window answering meanwhile. One that has read it all keeps its own
      // outcome.
      if (!lock.owns_lock() || c.done) continue;
      c.abortCause = bound;
      lock.unlock();
      aborted = true;
      abortedAt = Clock::now();
      CancelSynchronousIo(worker.get());
    }
  }
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.abortCause != Cause::None) {
      result.cause = c.abortCause;
      *text = BoundText(c.abortCause, c.copied);
    } else {
      // Not aborted, so the worker ended and said how.
      result.cause = c.cause;
      *text = c.text;
    }
  }
  result.received = c.copied;
  result.announced = c.size;
  result.milliseconds = MillisecondsSince(c.start);
  if (!result.Succeeded()) DiscardPackageFile(c.target);
  return result;
}

// A retry writes into the file an earlier try emptied and marked.
void ReuseTarget(HANDLE target) {
  FILE_DISPOSITION_INFO keep = {};
  keep.DeleteFile = FALSE;
  SetFileInformationByHandle(target, FileDispositionInfo, &keep, sizeof(keep));
  LARGE_INTEGER zero = {};
  SetFilePointerEx(target, zero, nullptr, FILE_BEGIN);
  SetEndOfFile(target);
}

}  // namespace

repair::DownloadResult CopyPackageFile(const std::wstring& source,
                                       HANDLE target,
                                       const std::wstring& targetFolder,
                                       std::wstring* cause,
                                       const DownloadBounds& bounds, bool pump,
                                       const DownloadProgress& progress) {
  ReuseTarget(target);
  return RunCopy(std::make_shared<Copy>(source, INVALID_HANDLE_VALUE, target,
                                        targetFolder, bounds),
                 cause, pump, progress);
}

repair::DownloadResult CopyPackageFromHandle(HANDLE source, HANDLE target,
                                             const std::wstring& targetFolder,
                                             std::wstring* cause,
                                             const DownloadBounds& bounds,
                                             bool pump,
                                             const DownloadProgress& progress) {
  ReuseTarget(target);
  return RunCopy(std::make_shared<Copy>(std::wstring(), source, target,
                                        targetFolder, bounds),
                 cause, pump, progress);
}

}  // namespace platform
