// Watches for windows of the tool while it runs unattended:
//
//   silent_watch.exe STOPFILE [close]
//
// Scans every top-level window about once a millisecond. For each window of
// a process running ZeduzazuFix.exe it prints one line, once: "shown CLASS
// | TITLE" for a visible window, for the main window's class and for a
// dialog's (#32770) even while hidden, else "hidden CLASS" (the system's
// own message windows). With "close" it asks each shown window to close.
// Prints "ready" after the first scan, and "scans N" when STOPFILE exists,
// then exits 0.
#include <windows.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "platform/run_log_text.h"

namespace {

struct Scan {
  std::map<DWORD, bool> toolProcess;  // pid -> runs ZeduzazuFix.exe
  std::set<HWND> reported;            // printed as shown
  std::set<HWND> hidden;              // printed as hidden
  bool close = false;
};

bool RunsTheTool(DWORD pid) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  wchar_t path[MAX_PATH * 2];
  DWORD size = sizeof(path) / sizeof(path[0]);
  const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  if (!ok) return false;
  std::wstring name(path, size);
  const size_t slash = name.find_last_of(L"\\/");
  if (slash != std::wstring::npos) name = name.substr(slash + 1);
  return lstrcmpiW(name.c_str(), L"ZeduzazuFix.exe") == 0;
}

BOOL CALLBACK OnWindow(HWND window, LPARAM context) {
  Scan& scan = *reinterpret_cast<Scan*>(context);
  if (scan.reported.count(window)) return TRUE;
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  auto known = scan.toolProcess.find(pid);
  if (known == scan.toolProcess.end()) {
    known = scan.toolProcess.emplace(pid, RunsTheTool(pid)).first;
  }
  if (!known->second) return TRUE;
  wchar_t className[256] = L"";
  wchar_t title[512] = L"";
  GetClassNameW(window, className, 256);
  GetWindowTextW(window, title, 512);
  const std::wstring cls = className;
  const bool shown =
      IsWindowVisible(window) || cls == L"TAnaFormF" || cls == L"#32770";
  if (!shown) {
    // A hidden window may still be shown later: it is reported again then.
    if (scan.hidden.insert(window).second) {
      std::printf("hidden %s\n", platform::Utf8(cls).c_str());
      std::fflush(stdout);
    }
    return TRUE;
  }
  scan.reported.insert(window);
  std::printf("shown %s | %s\n", platform::Utf8(cls).c_str(), platform::Utf8(title).c_str());
  std::fflush(stdout);
  if (scan.close) PostMessageW(window, WM_CLOSE, 0, 0);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: silent_watch STOPFILE [close]\n");
    return 2;
  }
  Scan scan;
  scan.close = argc > 2 && lstrcmpW(argv[2], L"close") == 0;
  unsigned long scans = 0;
  for (;;) {
    // Processes come and go: their names are looked up again each scan.
    scan.toolProcess.clear();
    EnumWindows(OnWindow, reinterpret_cast<LPARAM>(&scan));
    if (++scans == 1) {
      std::printf("ready\n");
      std::fflush(stdout);
    }
    if (GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(1);
  }
  std::printf("scans %lu\n", scans);
  return 0;
}
