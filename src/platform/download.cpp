#include "platform/download.h"

#include <wininet.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/download_guard.h"
#include "platform/plain_entry.h"
#include "platform/scoped.h"
#include "platform/system_library.h"
#include "platform/win_operations.h"

namespace platform {
namespace {

using Cause = repair::DownloadResult::Cause;
using Clock = std::chrono::steady_clock;

// WinINet is loaded at the first download, from the system folder.
struct InternetFunctions {
  template <typename Fn>
  static Fn Get(const char* name) {
    return SystemFunction<Fn>(L"wininet.dll", name);
  }
  decltype(&InternetOpenW) open =
      Get<decltype(&InternetOpenW)>("InternetOpenW");
  decltype(&InternetSetOptionW) setOption =
      Get<decltype(&InternetSetOptionW)>("InternetSetOptionW");
  decltype(&InternetCrackUrlW) crack =
      Get<decltype(&InternetCrackUrlW)>("InternetCrackUrlW");
  decltype(&InternetConnectW) connect =
      Get<decltype(&InternetConnectW)>("InternetConnectW");
  decltype(&HttpOpenRequestW) openRequest =
      Get<decltype(&HttpOpenRequestW)>("HttpOpenRequestW");
  decltype(&HttpSendRequestW) send =
      Get<decltype(&HttpSendRequestW)>("HttpSendRequestW");
  decltype(&HttpQueryInfoW) query =
      Get<decltype(&HttpQueryInfoW)>("HttpQueryInfoW");
  decltype(&InternetReadFile) read =
      Get<decltype(&InternetReadFile)>("InternetReadFile");
  decltype(&InternetCloseHandle) close =
      Get<decltype(&InternetCloseHandle)>("InternetCloseHandle");

  bool complete() const {
    return open && setOption && crack && connect && openRequest && send &&
           query && read && close;
  }
};

const InternetFunctions& Internet() {
  static const InternetFunctions functions;
  return functions;
}

// The service's own timeouts: connecting and sending the request. Its
// receive timeout is the silence rule: closing the handles ends a blocked
// call on Windows, but not under every system (Wine), where that timeout
// or the next bytes are what wake the worker. The caller's thread applies
// the rule too, a little later, should the service not.
constexpr DWORD kConnectTimeoutMs = 30000;
constexpr DWORD kSilenceGraceMs = 2000;
// Reads grow from the first size up to the largest while each one fills
// within kGrowBelowMs, and shrink again when one takes longer than
// kShrinkAboveMs: few calls while the bytes stream in (each call costs as
// much as a small read under Wine), and while they trickle no read that
// holds back for long what the bounds count. At the largest, a read could
// hold back bytes past the silence rule only below 4 KiB/s, where the
// package would not come within the time limit anyway.
constexpr DWORD kFirstReadBytes = 8 * 1024;
constexpr DWORD kReadBytes = 256 * 1024;
constexpr unsigned long kGrowBelowMs = 50;
constexpr unsigned long kShrinkAboveMs = 250;
// The disk's free space is looked at again after this many bytes.
constexpr long long kSpaceCheckBytes = 4ll * 1024 * 1024;
// The caller waits kWorkerAbandonMs for a worker it aborted. Closing the
// handles wakes the worker on Windows; under Wine only the next bytes or
// the receive timeout do, and a server that sends a byte now and then could
// hold it for hours.

// One transfer, shared by the worker that moves the bytes and the caller's
// thread that watches the bounds, and owned by both: the caller may stop
// waiting for a worker it aborted (see kWorkerAbandonMs). The connection handles
// may be closed by either, once, under the mutex: closing them is how the
// caller ends a transfer the worker is blocked in. After an abort the worker
// writes nothing more: each write is made under the mutex, after a look at
// the abort.
struct Transfer {
  Transfer(const std::wstring& a, HANDLE f, const std::wstring& d,
           const DownloadBounds& b)
      : address(a), file(f), folder(d), bounds(b) {}

  const std::wstring address;
  const HANDLE file;
  const std::wstring folder;
  const DownloadBounds bounds;

  std::mutex mutex;
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  Cause abortCause = Cause::None;  // set by the caller's thread
  long long received = 0;
  long long announced = -1;
  Clock::time_point lastArrival = Clock::now();
  // When the status line came: the stall rule counts from there. Before
  // it, the service's own timeouts (connect, receive) and the silence rule
  // bound the wait, and a timeout is tried again.
  bool replied = false;
  Clock::time_point repliedAt;

  // Written by the worker, read after it ended (never once abandoned).
  repair::DownloadResult result;

  // Ends the transfer from the caller's thread: the worker's blocking call
  // returns with an error, and the worker reports `cause`.
  void Abort(Cause cause) {
    std::lock_guard<std::mutex> lock(mutex);
    if (abortCause == Cause::None) abortCause = cause;
    CloseHandlesLocked();
  }
  void CloseHandles() {
    std::lock_guard<std::mutex> lock(mutex);
    CloseHandlesLocked();
  }
  void CloseHandlesLocked() {
    for (HINTERNET* handle : {&request, &connection, &session}) {
      if (*handle) Internet().close(*handle);
      *handle = nullptr;
    }
  }
  // Keeps `handle` in `*slot` for closing; false (and closed) when the
  // transfer was aborted meanwhile.
  bool Keep(HINTERNET handle, HINTERNET* slot) {
    std::lock_guard<std::mutex> lock(mutex);
    if (abortCause != Cause::None) {
      Internet().close(handle);
      return false;
    }
    *slot = handle;
    return true;
  }
};

// The free bytes on the disk of `folder`; -1 when the system cannot tell.
long long FreeBytes(const std::wstring& folder) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) {
    return -1;
  }
  return static_cast<long long>(available.QuadPart);
}

// True when `more` bytes can still be written leaving the reserve free.
bool RoomFor(const Transfer& t, long long more) {
  const long long free = FreeBytes(t.folder);
  return free < 0 || free - more >= t.bounds.freeSpaceReserve;
}

// The Content-Length as sent; -1 when there is none or it is no number.
long long AnnouncedLength(HINTERNET request) {
  wchar_t text[32];
  DWORD size = sizeof(text);
  if (!Internet().query(request, HTTP_QUERY_CONTENT_LENGTH, text, &size,
                        nullptr)) {
    return -1;
  }
  long long value = 0;
  const DWORD length = size / sizeof(wchar_t);
  if (length == 0) return -1;
  for (DWORD i = 0; i < length; ++i) {
    if (text[i] < L'0' || text[i] > L'9') return -1;
    if (value > (0x7FFFFFFFFFFFFFFFll - 9) / 10) return 0x7FFFFFFFFFFFFFFFll;
    value = value * 10 + (text[i] - L'0');
  }
  return value;
}

// A failure of the service, with its code.
void ServiceFailed(Transfer& t, DWORD code, bool afterHeaders) {
  t.result.cause = CauseOfServiceError(code, afterHeaders);
  t.result.serviceCode = HresultOfError(code);
  t.result.serviceCodeName = ServiceErrorName(code);
}

// The worker's part: request, status, then the body into the file. Sets
// t.result's cause, status and codes; the byte counts are filled in later.
void Fetch(Transfer& t) {
  const InternetFunctions& net = Internet();
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.dwHostNameLength = 1;  // asks for each part
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  if (!net.crack(t.address.c_str(), 0, 0, &parts)) {
    return ServiceFailed(t, GetLastError(), false);
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTP &&
      parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return ServiceFailed(t, ERROR_INTERNET_UNRECOGNIZED_SCHEME, false);
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring object(parts.lpszUrlPath, parts.dwUrlPathLength);
  object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (object.empty()) object = L"/";

  HINTERNET session = net.open(L"ZeduzazuFix", INTERNET_OPEN_TYPE_PRECONFIG,
                               nullptr, nullptr, 0);
  if (!session) return ServiceFailed(t, GetLastError(), false);
  if (!t.Keep(session, &t.session)) return;
  HINTERNET connection =
      net.connect(session, host.c_str(), parts.nPort, nullptr, nullptr,
                  INTERNET_SERVICE_HTTP, 0, 0);
  if (!connection) return ServiceFailed(t, GetLastError(), false);
  if (!t.Keep(connection, &t.connection)) return;

  // From the server each time, and nothing written to the internet cache.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE |
                INTERNET_FLAG_PRAGMA_NOCACHE | INTERNET_FLAG_NO_UI |
                INTERNET_FLAG_NO_COOKIES;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  HINTERNET request = net.openRequest(connection, L"GET", object.c_str(),
                                      nullptr, nullptr, nullptr, flags, 0);
  if (!request) return ServiceFailed(t, GetLastError(), false);
  if (!t.Keep(request, &t.request)) return;
  // Set on the request itself: the connection it opens takes them.
  DWORD connectTimeout = kConnectTimeoutMs;
  DWORD receiveTimeout = t.bounds.silenceMs;
  net.setOption(request, INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeout,
                sizeof(connectTimeout));
  net.setOption(request, INTERNET_OPTION_SEND_TIMEOUT, &connectTimeout,
                sizeof(connectTimeout));
  net.setOption(request, INTERNET_OPTION_RECEIVE_TIMEOUT, &receiveTimeout,
                sizeof(receiveTimeout));
  {
    // Silence counts from the request on, as the receive timeout does.
    std::lock_guard<std::mutex> lock(t.mutex);
    t.lastArrival = Clock::now();
  }
  if (!net.send(request, nullptr, 0, nullptr, 0)) {
    return ServiceFailed(t, GetLastError(), false);
  }

  DWORD status = 0;
  DWORD size = sizeof(status);
  if (!net.query(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                 &status, &size, nullptr)) {
    return ServiceFailed(t, GetLastError(), true);
  }
  t.result.httpStatus = static_cast<int>(status);
  const long long announced = AnnouncedLength(request);
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    t.announced = announced;
    t.lastArrival = Clock::now();
    t.replied = true;
    t.repliedAt = t.lastArrival;
  }
  t.result.cause = CauseOfStatus(t.result.httpStatus);
  if (t.result.cause != Cause::None) return;  // an error page is not read
  // Too big, or no room for it: ends before the body is read.
  if (announced > t.bounds.maxBytes) {
    t.result.cause = Cause::TooLarge;
    return;
  }
  if (announced > 0 && !RoomFor(t, announced)) {
    t.result.cause = Cause::DiskFull;
    return;
  }

  std::vector<char> buffer(kReadBytes);
  DWORD readSize = kFirstReadBytes;
  long long received = 0;
  long long nextSpaceCheck = kSpaceCheckBytes;
  for (;;) {
    // A read returns only once its whole size came, and only then do its
    // bytes count for the bounds: start small, and ask for more while the
    // bytes keep up, less when they do not.
    DWORD got = 0;
    const Clock::time_point before = Clock::now();
    if (!net.read(request, buffer.data(), readSize, &got)) {
      return ServiceFailed(t, GetLastError(), true);
    }
    if (got == 0) break;  // the end of the body
    const unsigned long took = MillisecondsSince(before);
    if (got == readSize && took < kGrowBelowMs && readSize < kReadBytes) {
      readSize *= 2;
    } else if (took > kShrinkAboveMs && readSize > kFirstReadBytes) {
      readSize /= 2;
    }
    if (received + got > t.bounds.maxBytes) {
      t.result.cause = Cause::TooLarge;
      return;
    }
    if (received + got >= nextSpaceCheck) {
      nextSpaceCheck += kSpaceCheckBytes;
      if (!RoomFor(t, kSpaceCheckBytes)) {
        t.result.cause = Cause::DiskFull;
        return;
      }
    }
    DWORD written = 0;
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.abortCause != Cause::None) return;
    if (!WriteFile(t.file, buffer.data(), got, &written, nullptr) ||
        written != got) {
      const DWORD error = written != got ? ERROR_WRITE_FAULT : GetLastError();
      t.result.cause =
          error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL
              ? Cause::DiskFull
              : Cause::WriteFailed;
      t.result.serviceCode = HresultOfError(error);
      t.result.serviceCodeName = ServiceErrorName(error);
      return;
    }
    received += got;
    t.received = received;
    t.lastArrival = Clock::now();
  }
  // The connection closed before the announced end: cut short.
  if (announced >= 0 && received != announced) {
    t.result.cause = Cause::Broken;
    return;
  }
  std::lock_guard<std::mutex> lock(t.mutex);
  if (t.abortCause != Cause::None) return;
  t.result.cause =
      HandleLooksLikeCompleteZip(t.file) ? Cause::None : Cause::NotArchive;
}

DWORD WINAPI TransferThread(void* parameter) {
  const std::unique_ptr<std::shared_ptr<Transfer>> owner(
      static_cast<std::shared_ptr<Transfer>*>(parameter));
  Transfer& t = **owner;
  // The worker's own apartment, whatever the service needs of COM.
  const CoInitializeScope com;
  t.result.cause = Cause::Other;
  Fetch(t);
  t.CloseHandles();
  return 0;
}

// Sets the delete-on-close mark of `file` (opened with DELETE access).
void MarkForDeletion(HANDLE file, bool remove) {
  FILE_DISPOSITION_INFO disposition = {};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                             sizeof(disposition));
}

}  // namespace

bool WaitForWorker(HANDLE worker, bool pump) {
  const DWORD woke =
      pump ? MsgWaitForMultipleObjects(1, &worker, FALSE, kWorkerWatchMs,
                                       QS_ALLINPUT)
           : WaitForSingleObject(worker, kWorkerWatchMs);
  if (woke == WAIT_OBJECT_0) return true;
  if (pump) PumpPendingMessages();
  return false;
}

unsigned long MillisecondsSince(std::chrono::steady_clock::time_point start) {
  return static_cast<unsigned long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now() - start)
          .count());
}

void DiscardPackageFile(HANDLE file) {
  LARGE_INTEGER start = {};
  if (SetFilePointerEx(file, start, nullptr, FILE_BEGIN)) SetEndOfFile(file);
  MarkForDeletion(file, true);
}

bool HandleLooksLikeCompleteZip(HANDLE file) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart <= 0) return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
  const DWORD tailSize =
      static_cast<DWORD>(fileSize < kZipTailBytes ? fileSize : kZipTailBytes);
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(file, fileSize - tailSize, tail.data(), tailSize)) return false;
  return LooksLikeCompleteZip(tail.data(), tail.size(), fileSize);
}

repair::DownloadResult DownloadPackage(const std::wstring& address, HANDLE file,
                                       const std::wstring& folder,
                                       const DownloadBounds& bounds, bool pump,
                                       const DownloadProgress& progress) {
  const Clock::time_point start = Clock::now();
  // A retry writes into the file an earlier try emptied and marked.
  MarkForDeletion(file, false);
  LARGE_INTEGER zero = {};
  SetFilePointerEx(file, zero, nullptr, FILE_BEGIN);
  SetEndOfFile(file);

  const auto shared = std::make_shared<Transfer>(address, file, folder, bounds);
  Transfer& t = *shared;
  const InternetFunctions& net = Internet();
  // Without the service there is no download: the same failure as any other.
  if (!net.complete()) {
    DiscardPackageFile(file);
    t.result.cause = Cause::Other;
    return t.result;
  }
  // Nothing of the reply goes into the user's internet cache: the request
  // neither reads nor writes it (see Fetch).

  auto* workerShare = new std::shared_ptr<Transfer>(shared);
  ScopedFile worker(
      CreateThread(nullptr, 0, TransferThread, workerShare, 0, nullptr));
  if (!worker.valid()) {
    delete workerShare;
    DiscardPackageFile(file);
    t.result.cause = Cause::Other;
    t.result.serviceCode = HresultOfError(GetLastError());
    return t.result;
  }
  StallMeter stall(bounds.stallWindowMs, bounds.stallMinBytes);
  bool aborted = false;
  bool ended = false;
  Clock::time_point abortedAt;
  for (;;) {
    if (WaitForWorker(worker.get(), pump)) {
      ended = true;
      break;
    }
    if (aborted && MillisecondsSince(abortedAt) > kWorkerAbandonMs) break;

    long long received, announced;
    Clock::time_point lastArrival, repliedAt;
    bool replied;
    {
      std::lock_guard<std::mutex> lock(t.mutex);
      received = t.received;
      announced = t.announced;
      lastArrival = t.lastArrival;
      replied = t.replied;
      repliedAt = t.repliedAt;
    }
    if (progress) progress(received, announced);
    const unsigned long elapsed = MillisecondsSince(start);
    if (aborted) continue;  // waiting for the worker to notice
    Cause bound = Cause::None;
    if (elapsed > bounds.maxTransferMs) {
      bound = Cause::TooLong;
    } else if (MillisecondsSince(lastArrival) >
               bounds.silenceMs + kSilenceGraceMs) {
      bound = Cause::Silent;
    } else if (replied &&
               stall.Stalled(MillisecondsSince(repliedAt), received)) {
      bound = Cause::Stalled;
    }
    if (bound != Cause::None) {
      t.Abort(bound);
      aborted = true;
      abortedAt = Clock::now();
    }
  }

  // A worker left behind still owns its result.
  repair::DownloadResult result;
  if (ended) result = t.result;
  {
    std::lock_guard<std::mutex> lock(t.mutex);
    if (t.abortCause != Cause::None) {
      // The error the abort made the service return is not the cause.
      result.cause = t.abortCause;
      result.serviceCode = 0;
      result.serviceCodeName.clear();
    }
    result.received = t.received;
    result.announced = t.announced;
  }
  result.milliseconds = MillisecondsSince(start);
  if (!result.Succeeded()) DiscardPackageFile(file);
  return result;
}

}  // namespace platform
