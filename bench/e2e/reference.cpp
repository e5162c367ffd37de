// The repair's platform calls in a row, in one process, with nothing around
// them: the floor the tool's end-to-end time is measured against.
//
//   reference.exe [--window] URL WORKFOLDER TARGETFOLDER
//
// --window first shows a plain window on the thread, so the same calls run
// on a thread that owns a window, as they do in the tool.
//
// Downloads URL to WORKFOLDER\UpdaterGuncel.zip, unpacks it into
// WORKFOLDER\UpdaterGuncel, verifies vupdater.exe and vupdater9.exe and
// copies both into TARGETFOLDER. The signature check is the tool's own
// (WinVerifyTrust, then the signer's chain policy). Prints the time of each
// step and the total in milliseconds, and the process's peak working set; exits
// 0 only when every step succeeded.
// clang-format off
#include <windows.h>
#include <shellapi.h>
#include <psapi.h>
#include <urlmon.h>
#include <wininet.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <string>

#include "clock.h"
#include "platform/trust.h"
#include "zip_master.h"

namespace {

// A shown top-level window owned by this thread, destroyed with it.
class PlainWindow {
 public:
  PlainWindow() {
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"ZeduzazuBenchReference";
    RegisterClassW(&windowClass);
    window_ = CreateWindowExW(0, windowClass.lpszClassName, L"reference",
                              WS_OVERLAPPEDWINDOW, 0, 0, 710, 292, nullptr,
                              nullptr, windowClass.hInstance, nullptr);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&message);
    }
  }
  ~PlainWindow() { DestroyWindow(window_); }
  PlainWindow(const PlainWindow&) = delete;
  PlainWindow& operator=(const PlainWindow&) = delete;

 private:
  HWND window_ = nullptr;
};

}  // namespace

int Main(int argc, wchar_t** argv) {
  const bool withWindow = argc > 1 && std::wstring(argv[1]) == L"--window";
  if (withWindow) {
    --argc;
    ++argv;
  }
  if (argc != 4) {
    std::fprintf(stderr,
                 "usage: reference [--window] URL WORKFOLDER TARGETFOLDER\n");
    return 2;
  }
  std::unique_ptr<PlainWindow> window;
  if (withWindow) window.reset(new PlainWindow);
  const std::wstring url = argv[1];
  const std::wstring work = argv[2];
  const std::wstring target = std::wstring(argv[3]) + L"\\";
  const std::wstring archive = work + L"\\UpdaterGuncel.zip";
  const std::wstring extracted = work + L"\\UpdaterGuncel";
  bool ok = true;

  const double start = Now();
  const HRESULT com = CoInitialize(nullptr);
  // The tool drops the cached copy before and after; so does the floor.
  DeleteUrlCacheEntryW(url.c_str());
  const HRESULT downloaded =
      URLDownloadToFileW(nullptr, url.c_str(), archive.c_str(), 0, nullptr);
  DeleteUrlCacheEntryW(url.c_str());
  ok = ok && SUCCEEDED(com) && downloaded == S_OK;
  const double afterDownload = Now();

  CreateDirectoryW(extracted.c_str(), nullptr);
  int unpacked = 0;
  {
    TZipMaster19 zip;
    zip.Unattended = true;
    zip.SetZipFileName(archive);
    zip.FSpecArgs = {L"*.*"};
    zip.ExtrBaseDir = extracted;
    zip.ExtrOptions = ExtrDirNames;
    unpacked = zip.Extract();
  }
  ok = ok && unpacked == 0;
  const double afterUnpack = Now();

  const long trust1 =
      platform::CheckFileSignature(extracted + L"\\vupdater.exe").status;
  const long trust2 =
      platform::CheckFileSignature(extracted + L"\\vupdater9.exe").status;
  ok = ok && trust1 == 0 && trust2 == 0;
  const double afterVerify = Now();

  ok = CopyFileW((extracted + L"\\vupdater.exe").c_str(),
                 (target + L"vupdater.exe").c_str(), FALSE) &&
       ok;
  ok = CopyFileW((extracted + L"\\vupdater9.exe").c_str(),
                 (target + L"vupdater9.exe").c_str(), FALSE) &&
       ok;
  const double end = Now();
  if (SUCCEEDED(com)) CoUninitialize();

  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof(memory));

  std::printf("download_ms=%.1f\nunpack_ms=%.1f\nverify_ms=%.1f\n",
              afterDownload - start, afterUnpack - afterDownload,
              afterVerify - afterUnpack);
  std::printf("copy_ms=%.1f\ntotal_ms=%.1f\npeak_working_set_kb=%lu\n",
              end - afterVerify, end - start,
              static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024));
  std::printf("download_hr=0x%08lx unpack=%d trust=0x%08lx,0x%08lx\n",
              static_cast<unsigned long>(downloaded), unpacked,
              static_cast<unsigned long>(trust1),
              static_cast<unsigned long>(trust2));
  return ok ? 0 : 1;
}

// The wide arguments from the system, so that no compiler-specific entry
// point is needed.
int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv) return 2;
  const int result = Main(argc, argv);
  LocalFree(argv);
  return result;
}
