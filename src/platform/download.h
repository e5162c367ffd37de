// The package download: WinINet's HTTP client, read as a stream on a worker
// thread and written through the file the run holds.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>

#include "repair/repair.h"

namespace platform {

// Shared by the transfers that a caller watches on its own thread (the
// download and the copy of a package file).

/// How often the caller's thread looks at the bounds when no message comes.
constexpr DWORD kWorkerWatchMs = 100;
/// How long the caller waits for a worker it cut off before it returns
/// without it; the worker then ends by itself and writes nothing more.
constexpr unsigned long kWorkerAbandonMs = 3000;

/// Waits up to kWorkerWatchMs for the thread `worker` to end, dispatching
/// the calling thread's window messages meanwhile when `pump`; true when it
/// ended.
bool WaitForWorker(HANDLE worker, bool pump);

/// Milliseconds since `start` on the steady clock.
unsigned long MillisecondsSince(std::chrono::steady_clock::time_point start);

/// The limits one transfer keeps to (the run's are the defaults; tests
/// shorten them).
struct DownloadBounds {
  long long maxBytes = repair::kMaxPackageBytes;
  long long freeSpaceReserve = repair::kFreeSpaceReserve;
  unsigned long stallWindowMs = repair::kStallWindowMs;
  long long stallMinBytes = repair::kStallMinBytes;
  unsigned long silenceMs = repair::kSilenceMs;
  /// The longest the call may take, connecting included: the run gives
  /// each try what is left of the whole download's time.
  unsigned long maxTransferMs = repair::kMaxTransferMs;
};

/// Told on the calling thread while the transfer runs: the body bytes
/// received so far and the size announced (-1 while unknown).
using DownloadProgress =
    std::function<void(long long received, long long announced)>;

/// Fetches `address` (bypassing and never filling the internet cache) into
/// `file`, an empty file open for reading and writing, from its start. The
/// transfer runs on a worker thread with its own COM apartment; the calling
/// thread waits for it, dispatching its window messages when `pump`, and
/// ends it as soon as a bound of `bounds` is crossed. `folder` is where
/// `file` lies, for its disk's free space. Succeeded only for a 200 reply
/// received whole that is a complete ZIP archive. On failure `file` is
/// emptied and, when it was opened with DELETE access, marked to go when
/// its last handle closes; a later call on the same file takes that mark
/// back first.
repair::DownloadResult DownloadPackage(const std::wstring& address, HANDLE file,
                                       const std::wstring& folder,
                                       const DownloadBounds& bounds = {},
                                       bool pump = true,
                                       const DownloadProgress& progress = {});

/// Nothing of a failed transfer stays: `file` is emptied through its handle
/// and, when it was opened with DELETE access, goes when its last handle
/// closes.
void DiscardPackageFile(HANDLE file);

/// True when the open file `file` (read access) passes LooksLikeCompleteZip.
bool HandleLooksLikeCompleteZip(HANDLE file);

}  // namespace platform
