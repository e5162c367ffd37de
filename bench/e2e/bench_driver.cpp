// Times the tool from outside, the way a user sees it.
//
//   bench_driver startup CAPTION EXE [ARGS...]
//     start EXE, wait until its top-level window CAPTION ("-": the tool's
//     caption) is visible, print startup_ms, close the window and wait for
//     the process to end.
//   bench_driver repair EXE
//     start the tool, press its start button, answer Yes on "Confirm" and
//     time from that press to the tool's next message window; print
//     repair_ms, the message text and the tool's peak working set read just
//     before closing it. Exit 0 only when the message is the finished text.
//
// Times come from QueryPerformanceCounter; windows are polled every 1 ms.
// windows.h first: the others build on it.
// clang-format off
#include <windows.h>
#include <psapi.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <string>
#include <vector>

#include "clock.h"
#include "platform/run_log_text.h"

namespace {

const wchar_t kToolCaption[] = L"Zeduzazu 26.02.12 Fix Arac\u0131";
const wchar_t kStartText[] = L"Zeduzazu Fix \u0130\u015Flemine Ba\u015Fla";
const wchar_t kMessageCaption[] = L"Zeduzazufix";
const wchar_t kFinishedStart[] = L"\u0130\u015Flem tamamland\u0131.";
const double kTimeoutMs = 120000;

std::wstring TextOf(HWND window) {
  wchar_t buffer[1024] = {};
  GetWindowTextW(window, buffer, 1024);
  return buffer;
}

// A started process; ended (by its own close, else by force) on every path.
class Child {
 public:
  explicit Child(std::wstring commandLine) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    started_ = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE,
                              0, nullptr, nullptr, &startup, &info_);
  }
  ~Child() {
    if (!started_) return;
    if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) {
      TerminateProcess(info_.hProcess, 3);
      WaitForSingleObject(info_.hProcess, 5000);
    }
    CloseHandle(info_.hThread);
    CloseHandle(info_.hProcess);
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return started_; }
  DWORD id() const { return info_.dwProcessId; }
  HANDLE process() const { return info_.hProcess; }
  bool running() const {
    return WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT;
  }

 private:
  PROCESS_INFORMATION info_ = {};
  bool started_ = false;
};

// A visible top-level window of process `pid` captioned `caption`.
HWND FindVisible(DWORD pid, const wchar_t* caption, HWND except = nullptr) {
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, nullptr, caption))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == pid && window != except && IsWindowVisible(window)) {
      return window;
    }
  }
  return nullptr;
}

HWND WaitVisible(const Child& child, const wchar_t* caption,
                 HWND except = nullptr) {
  const double until = Now() + kTimeoutMs;
  while (Now() < until && child.running()) {
    if (HWND window = FindVisible(child.id(), caption, except)) return window;
    Sleep(1);
  }
  // Say what there was instead, for the log.
  std::fprintf(stderr, "bench_driver: no visible \"%s\" of process %lu (%s)\n",
               platform::Utf8(caption).c_str(), static_cast<unsigned long>(child.id()),
               child.running() ? "running" : "ended");
  HWND window = nullptr;
  while ((window = FindWindowExW(nullptr, window, nullptr, nullptr))) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == child.id() || TextOf(window) == caption) {
      std::fprintf(stderr, "  window \"%s\" process %lu visible %d\n",
                   platform::Utf8(TextOf(window)).c_str(),
                   static_cast<unsigned long>(owner),
                   IsWindowVisible(window) ? 1 : 0);
    }
  }
  return nullptr;
}

struct ChildSearch {
  std::wstring prefix;
  HWND found = nullptr;
  std::wstring allText;
};

BOOL CALLBACK VisitChild(HWND window, LPARAM param) {
  ChildSearch* search = reinterpret_cast<ChildSearch*>(param);
  const std::wstring text = TextOf(window);
  if (!text.empty()) search->allText += text + L" | ";
  if (!search->found && !search->prefix.empty() &&
      text.compare(0, search->prefix.size(), search->prefix) == 0) {
    search->found = window;
  }
  return TRUE;
}

ChildSearch SearchChildren(HWND parent, const std::wstring& prefix) {
  ChildSearch search;
  search.prefix = prefix;
  EnumChildWindows(parent, VisitChild, reinterpret_cast<LPARAM>(&search));
  return search;
}

// Waits for a child of `parent` whose text starts with `prefix`.
HWND WaitChild(HWND parent, const std::wstring& prefix,
               double timeoutMs = kTimeoutMs) {
  const double until = Now() + timeoutMs;
  while (Now() < until && IsWindow(parent)) {
    if (HWND found = SearchChildren(parent, prefix).found) return found;
    Sleep(1);
  }
  return nullptr;
}

std::wstring Quoted(const wchar_t* text) {
  return std::wstring(L"\"") + text + L"\"";
}

int Startup(int argc, wchar_t** argv) {
  // "-" stands for the tool's caption (no non-ASCII text on command lines).
  const wchar_t* caption =
      std::wstring(argv[2]) == L"-" ? kToolCaption : argv[2];
  std::wstring commandLine = Quoted(argv[3]);
  for (int i = 4; i < argc; ++i) commandLine += L" " + Quoted(argv[i]);

  const double start = Now();
  Child child(commandLine);
  if (!child.started()) {
    std::fprintf(stderr, "bench_driver: cannot start the program\n");
    return 1;
  }
  HWND window = WaitVisible(child, caption);
  const double visible = Now();
  if (!window) {
    std::fprintf(stderr, "bench_driver: no visible window\n");
    TerminateProcess(child.process(), 3);
    return 1;
  }
  std::printf("startup_ms=%.1f\n", visible - start);
  PostMessageW(window, WM_CLOSE, 0, 0);
  return 0;
}

int Repair(wchar_t** argv) {
  Child child(Quoted(argv[2]));
  if (!child.started()) {
    std::fprintf(stderr, "bench_driver: cannot start the tool\n");
    return 1;
  }
  HWND main = WaitVisible(child, kToolCaption);
  HWND start = main ? WaitChild(main, kStartText) : nullptr;
  if (!start) {
    std::fprintf(stderr, "bench_driver: no main window or start button\n");
    TerminateProcess(child.process(), 3);
    return 1;
  }
  PostMessageW(start, BM_CLICK, 0, 0);

  HWND confirm = WaitVisible(child, L"Confirm");
  HWND yes = confirm ? WaitChild(confirm, L"&Yes") : nullptr;
  if (!yes) {
    std::fprintf(stderr, "bench_driver: no Confirm dialog with Yes\n");
    TerminateProcess(child.process(), 3);
    return 1;
  }
  const double pressed = Now();
  PostMessageW(yes, BM_CLICK, 0, 0);

  HWND message = WaitVisible(child, kMessageCaption, main);
  const double shown = Now();
  if (!message) {
    std::fprintf(stderr, "bench_driver: no message after Yes\n");
    TerminateProcess(child.process(), 3);
    return 1;
  }
  // The dialog may become visible a moment before its texts are in place.
  HWND finishedText = WaitChild(message, kFinishedStart, 2000);
  const ChildSearch texts = SearchChildren(message, L"");

  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(child.process(), &memory, sizeof(memory));

  std::printf("repair_ms=%.1f\n", shown - pressed);
  std::printf("peak_working_set_kb=%lu\nworking_set_kb=%lu\n",
              static_cast<unsigned long>(memory.PeakWorkingSetSize / 1024),
              static_cast<unsigned long>(memory.WorkingSetSize / 1024));
  std::printf("message=%s\n", platform::Utf8(texts.allText).c_str());

  // OK ends the message; then the window closes and the process ends.
  if (HWND ok = SearchChildren(message, L"OK").found) {
    PostMessageW(ok, BM_CLICK, 0, 0);
  } else {
    PostMessageW(message, WM_CLOSE, 0, 0);
  }
  const double until = Now() + 10000;
  while (IsWindow(message) && Now() < until) Sleep(1);
  PostMessageW(main, WM_CLOSE, 0, 0);
  return finishedText ? 0 : 1;
}

}  // namespace

int Main(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (command == L"startup" && argc >= 4) return Startup(argc, argv);
  if (command == L"repair" && argc == 3) return Repair(argv);
  std::fprintf(stderr,
               "usage: bench_driver startup CAPTION EXE [ARGS...]\n"
               "       bench_driver repair EXE\n");
  return 2;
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
