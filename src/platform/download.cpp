#include "platform/download.h"

#include <urlmon.h>
#include <windows.h>
#include <wininet.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/download_guard.h"
#include "platform/scoped.h"
#include "platform/system_library.h"

namespace platform {
namespace {

bool ReadAt(HANDLE file, std::uint64_t offset, unsigned char* buffer,
            DWORD size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
  DWORD done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + done, size - done, &n, nullptr) || n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

// The URL services are loaded at the first download, not at start.
struct DownloadFunctions {
  decltype(&URLDownloadToFileW) download =
      SystemFunction<decltype(&URLDownloadToFileW)>(L"urlmon.dll",
                                                    "URLDownloadToFileW");
  decltype(&DeleteUrlCacheEntryW) dropCached =
      SystemFunction<decltype(&DeleteUrlCacheEntryW)>(L"wininet.dll",
                                                      "DeleteUrlCacheEntryW");
};

const DownloadFunctions& Functions() {
  static const DownloadFunctions functions;
  return functions;
}

// Asks the watch window to abort the transfer; sent by the stall watch.
constexpr UINT kAbortStalledTransfer = WM_APP + 1;

// Measures the silence of a transfer from a second thread. The transfer's
// binding may only be called on the thread that started it, so once nothing
// has arrived for the limit the watch does not touch the binding: it asks
// the watch window, which that thread owns, to abort it.
//
// The synchronous download waits inside the URL service. Under Wine that
// wait takes only the service's own window's posted messages off the queue,
// so a timer of ours never fires during a transfer. A message sent from
// another thread, though, is delivered to its window by every message
// retrieval of the thread, the service's own included. The WM_NULL posted
// with it wakes the service's wait at once (else it looks again only every
// few seconds); it goes away with the watch window. No other window of the
// thread gets a message from this.
class StallWatch {
 public:
  StallWatch(HWND window, unsigned limitMilliseconds)
      : window_(window),
        limit_(limitMilliseconds),
        last_(std::chrono::steady_clock::now()),
        thread_([this] { Run(); }) {}
  ~StallWatch() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_one();
    thread_.join();
  }
  StallWatch(const StallWatch&) = delete;
  StallWatch& operator=(const StallWatch&) = delete;

  /// Something arrived: the silence starts again from now.
  void Arrived() {
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = std::chrono::steady_clock::now();
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
      const auto deadline = last_ + limit_;
      if (std::chrono::steady_clock::now() >= deadline) {
        SendNotifyMessageW(window_, kAbortStalledTransfer, 0, 0);
        PostMessageW(window_, WM_NULL, 0, 0);
        // Ask again after another limit should the transfer still go on.
        last_ = std::chrono::steady_clock::now();
        continue;
      }
      changed_.wait_until(lock, deadline);
    }
  }

  const HWND window_;
  const std::chrono::milliseconds limit_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::steady_clock::time_point last_;
  bool stopping_ = false;
  std::thread thread_;  // last: starts once everything above is set
};

// The bind-status callback of one transfer: feeds the stall watch with
// every step the transfer makes and aborts the binding when asked. Used on
// the transfer's thread only. Reference-counted as COM wants; the service
// may keep it a while, so `Detach` cuts it loose from the stall watch.
class TransferCallback final : public IBindStatusCallback {
 public:
  /// The transfer is about to start; its steps go to `watch`.
  void Attach(StallWatch* watch) { watch_ = watch; }
  /// Aborts the transfer: its binding if it has one, else the next step.
  void Abort() {
    aborted_ = true;
    if (binding_) binding_->Abort();
  }
  /// The transfer has returned: no more steps are watched.
  void Detach() {
    watch_ = nullptr;
    ReleaseBinding();
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) ||
        IsEqualIID(iid, IID_IBindStatusCallback)) {
      *out = static_cast<IBindStatusCallback*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    return static_cast<ULONG>(InterlockedIncrement(&references_));
  }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding* binding) override {
    if (aborted_) return E_ABORT;
    ReleaseBinding();
    binding_ = binding;
    if (binding_) binding_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG, ULONG status,
                                       LPCWSTR) override {
    if (aborted_) return E_ABORT;
    // A new step or more bytes is something received; a repeat is not.
    if (status != lastStatus_ || progress != lastProgress_) {
      lastStatus_ = status;
      lastProgress_ = progress;
      if (watch_) watch_->Arrived();
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override {
    ReleaseBinding();
    return S_OK;
  }
  // The service's own bind options stay as they are.
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*,
                                            STGMEDIUM*) override {
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override {
    return S_OK;
  }

 private:
  ~TransferCallback() { ReleaseBinding(); }
  void ReleaseBinding() {
    if (binding_) binding_->Release();
    binding_ = nullptr;
  }

  LONG references_ = 1;
  StallWatch* watch_ = nullptr;
  IBinding* binding_ = nullptr;
  bool aborted_ = false;
  ULONG lastStatus_ = 0;
  ULONG lastProgress_ = 0;
};

// Owns one reference to a COM object.
struct ComReleaser {
  void operator()(TransferCallback* callback) const { callback->Release(); }
};
using ScopedCallback = ScopedResource<TransferCallback*, nullptr, ComReleaser>;

constexpr wchar_t kWatchWindowClass[] = L"ZeduzazuDownloadWatch";

LRESULT CALLBACK WatchWindowProc(HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam) {
  if (message == kAbortStalledTransfer) {
    auto* callback = reinterpret_cast<TransferCallback*>(
        GetWindowLongPtrW(window, GWLP_USERDATA));
    if (callback) callback->Abort();
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window of this thread that aborts `callback`'s transfer
// when the stall watch asks; nullptr when it cannot be made.
HWND CreateWatchWindow(TransferCallback* callback) {
  static const bool registered = [] {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = WatchWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kWatchWindowClass;
    return RegisterClassW(&windowClass) != 0;
  }();
  if (!registered) return nullptr;
  HWND window =
      CreateWindowExW(0, kWatchWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window) {
    SetWindowLongPtrW(window, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(callback));
  }
  return window;
}

// Leaves no package behind after a failed download. A file that the caller
// holds open without delete sharing cannot be deleted: it is emptied
// through a handle that shares what the holder may do, so that nothing
// stale or partial is there to unpack.
void DiscardDownload(const std::wstring& path) {
  if (DeleteFileW(path.c_str())) return;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.valid()) SetEndOfFile(file.get());  // a new handle is at 0
}

}  // namespace

bool FileLooksLikeCompleteZip(const std::wstring& path) {
  // Write sharing: the caller may hold the downloaded file open for writing.
  ScopedFile file(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 4) return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
  unsigned char head[4];
  if (!ReadAt(file.get(), 0, head, sizeof(head))) return false;
  const DWORD tailSize =
      static_cast<DWORD>(fileSize < kZipTailBytes ? fileSize : kZipTailBytes);
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(file.get(), fileSize - tailSize, tail.data(), tailSize)) {
    return false;
  }
  return LooksLikeCompleteZip(head, sizeof(head), tail.data(), tail.size(),
                              fileSize);
}

bool DownloadPackage(const std::wstring& address, const std::wstring& path,
                     unsigned stallMilliseconds, bool* notArchive) {
  if (notArchive) *notArchive = false;
  const DownloadFunctions& fn = Functions();
  // Without the service there is no download: the same failure as any other.
  if (!fn.download || !fn.dropCached) {
    DiscardDownload(path);
    return false;
  }
  ScopedCallback callback(new TransferCallback);
  // Without a way to end a stalled transfer there is no transfer.
  ScopedWindow watchWindow(CreateWatchWindow(callback.get()));
  if (!watchWindow) {
    DiscardDownload(path);
    return false;
  }
  // The service keeps a copy of every download in the internet cache; drop
  // it so an unchanged address still fetches the package as it is now.
  fn.dropCached(address.c_str());
  HRESULT result = E_FAIL;
  try {
    StallWatch watch(watchWindow.get(), stallMilliseconds);
    callback.get()->Attach(&watch);
    result =
        fn.download(nullptr, address.c_str(), path.c_str(), 0, callback.get());
    callback.get()->Detach();
  } catch (const std::system_error&) {
    // No thread for the stall watch: no transfer that could hang for ever.
  }
  fn.dropCached(address.c_str());
  // An HTTP error page and a body cut short both come back as S_OK under
  // some systems: only a whole ZIP archive counts as the package.
  if (result == S_OK) {
    if (FileLooksLikeCompleteZip(path)) return true;
    if (notArchive) *notArchive = true;
  }
  DiscardDownload(path);
  return false;
}

}  // namespace platform
