// Drives the running tool's window from another process, for the end-to-end
// tests and the fault drills:
//
//   e2e_driver <command> [args]
//
//   wait-window               wait until the main window is visible
//   window-info               caption, client size, frame styles, position,
//                             screen size, focused control, taskbar owner
//   controls                  every control: name, class, rect in its
//                             parent, visibility, text
//   edit-text                 the folder edit's text
//   edit-shell                "accepts-files=0|1": whether the folder edit
//                             takes folders dropped from the shell
//   set-folder TEXT           replaces the folder edit's text
//   click-start               clicks the start button (fails when disabled)
//   click-picker              clicks the folder edit's picker button
//   button-state              "enabled=0|1" and "caption=..."
//   wait-enabled              wait until the start button is enabled
//   probe-alive SECONDS       sends the window messages with a time-out and
//                             posts it minimize/restore for SECONDS, the
//                             start button busy all along; fails unless
//                             every one was answered or carried out
//   wait-dialog CAPTION       wait for the tool's dialog with that caption;
//                             prints its texts ("static: ...", "button: ...")
//                             its kind ("kind: message box" or "kind: task
//                             dialog") and "icon: shown" when it has one
//   press CAPTION BUTTON      presses BUTTON ("&Yes" or "Yes") in that dialog
//   dismiss CAPTION           presses that dialog's close box
//   wait-no-dialog CAPTION    wait until no such dialog is left
//   close                     asks the window to close, waits for the exit
//   post-close                asks the window to close and returns at once
//   process-stats             handle count and memory of the tool
//   modules                   the full paths of the tool's loaded modules
//   forms                     the process ids of the running instances
//   short-path PATH           the 8.3 spelling of PATH (no window needed)
//
// Output is UTF-8, one item a line; "\", CR and LF in texts are written as
// "\\", "\r" and "\n". Exit code 0 on success, 1 on a failed command, 2 on a
// time-out (ZFX_DRIVER_TIMEOUT_MS, 20000 by default), 3 on bad usage.
//
// The commands themselves are in driver_commands.cpp, which the drills'
// session program (tests/drills/drill_session.cpp) runs too, many in one
// process; this program runs one.
#include <windows.h>
// shellapi.h needs the types of windows.h.
#include <shellapi.h>

#include <string>
#include <vector>

#include "e2e/driver_commands.h"

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  LocalFree(argv);
  return driver::RunDriverCommand(args);
}
