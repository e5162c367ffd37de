// The end-to-end driver's commands in one long-lived process, for the fault
// drills: each line on stdin is one command with its arguments separated by
// tabs (UTF-8); after the command's own output the session writes
// "=end N", N being the exit code the driver would have returned.
//
//   timeout MS     sets the driver's waiting limit for later commands
//   target PID     drives the instance with that process id (0: any)
//   object-counts  the tool's open handles (from the system's handle list)
//                  and its windows, top-level and child
//
// The second exists because Wine answers GetProcessHandleCount and
// GetGuiResources about another process with 0, while its system handle
// list is complete.
//
// Starting a Wine process costs a few hundred milliseconds on a busy
// machine, and the drills issue hundreds of commands: one process for all of
// them keeps the whole run within minutes. Every other command is the
// driver's own, from the library both programs link
// (tests/e2e/driver_commands.cpp): same behaviour, same output.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "e2e/driver_commands.h"

namespace {

using driver::Children;
using driver::FindForm;
using driver::Print;
using driver::WaitFor;

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

std::vector<std::wstring> SplitTabs(const std::string& line) {
  std::vector<std::wstring> fields;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    fields.push_back(FromUtf8(line.substr(start, tab - start)));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// The system handle list (information class 16), as far as used here.
struct HandleEntry {
  USHORT process;
  USHORT creatorBackTraceIndex;
  UCHAR objectType;
  UCHAR flags;
  USHORT handle;
  PVOID object;
  ACCESS_MASK access;
};
struct HandleList {
  ULONG count;
  HandleEntry entries[1];
};
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

/// Handles held by `pid`, or -1 when the list cannot be read.
long HandleCountOf(DWORD pid) {
  const auto query = reinterpret_cast<QuerySystemInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"),
                                             "NtQuerySystemInformation")));
  if (!query) return -1;
  constexpr LONG kLengthMismatch = static_cast<LONG>(0xC0000004);
  std::vector<unsigned char> buffer(1 << 16);
  for (;;) {
    ULONG needed = 0;
    const LONG status =
        query(16, buffer.data(), static_cast<ULONG>(buffer.size()), &needed);
    if (status == kLengthMismatch) {
      buffer.resize(std::max<size_t>(buffer.size() * 2, needed + 4096));
      continue;
    }
    if (status < 0) return -1;
    break;
  }
  const auto* list = reinterpret_cast<const HandleList*>(buffer.data());
  long count = 0;
  for (ULONG i = 0; i < list->count; ++i)
    if (list->entries[i].process == static_cast<USHORT>(pid)) ++count;
  return count;
}

BOOL CALLBACK CountOwnWindow(HWND hwnd, LPARAM lp) {
  auto* state = reinterpret_cast<std::pair<DWORD, long>*>(lp);
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != state->first) return TRUE;
  ++state->second;
  for (HWND child : Children(hwnd)) {
    (void)child;
    ++state->second;
  }
  return TRUE;
}

int ObjectCounts() {
  HWND form = nullptr;
  if (!WaitFor([&] { return (form = FindForm()) != nullptr; })) return 2;
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  std::pair<DWORD, long> windows(pid, 0);
  EnumWindows(CountOwnWindow, reinterpret_cast<LPARAM>(&windows));
  Print(L"handles=" + std::to_wstring(HandleCountOf(pid)));
  Print(L"windows=" + std::to_wstring(windows.second));
  return 0;
}

}  // namespace

int main() {
  std::string line;
  char chunk[1024];
  while (fgets(chunk, sizeof(chunk), stdin)) {
    line += chunk;
    if (line.empty() || line.back() != '\n') continue;  // a longer line
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
      line.pop_back();
    std::vector<std::wstring> args = SplitTabs(line);
    line.clear();
    int code = 0;
    if (args[0] == L"timeout" && args.size() == 2) {
      SetEnvironmentVariableW(L"ZFX_DRIVER_TIMEOUT_MS", args[1].c_str());
    } else if (args[0] == L"target" && args.size() == 2) {
      SetEnvironmentVariableW(L"ZFX_DRIVER_PID", args[1].c_str());
    } else if (args[0] == L"object-counts") {
      code = ObjectCounts();
    } else {
      code = driver::RunDriverCommand(args);
    }
    printf("=end %d\n", code);
    fflush(stdout);
  }
  return 0;
}
