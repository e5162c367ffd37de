// The end-to-end driver's commands: they find the running tool's window from
// another process, read its controls and dialogs and press them. e2e_driver
// runs one command per process, drill_session many in one; the commands are
// listed in e2e_driver.cpp.
//
// Output is UTF-8 on stdout, one item a line; "\", CR and LF in texts are
// written as "\\", "\r" and "\n".
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace driver {

/// Runs one command (`args[0]`) with its arguments. Returns 0 on success, 1
/// on a failed command, 2 on a time-out (ZFX_DRIVER_TIMEOUT_MS, 20000 by
/// default), 3 on bad usage.
int RunDriverCommand(const std::vector<std::wstring>& args);

/// Writes `line` and a line feed to stdout in UTF-8, and flushes.
void Print(const std::wstring& line);

/// The waiting limit of the commands, from ZFX_DRIVER_TIMEOUT_MS.
DWORD TimeoutMs();

/// Polls `probe` until it returns true or the time-out passes.
template <typename F>
bool WaitFor(F probe) {
  const DWORD start = GetTickCount();
  for (;;) {
    if (probe()) return true;
    if (GetTickCount() - start > TimeoutMs()) return false;
    Sleep(50);
  }
}

/// The visible main window of the driven instance (ZFX_DRIVER_PID when set,
/// else any), or null.
HWND FindForm();

/// Every descendant window of `parent`.
std::vector<HWND> Children(HWND parent);

}  // namespace driver
