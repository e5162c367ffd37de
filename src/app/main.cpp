// Program start. Without arguments: the one UI thread as a single-threaded
// COM apartment, the main window, and the message loop until the window
// closes. "/sessiz" runs the repair with no window at all and exits with
// the outcome's code; "/dizin FOLDER" names Delvent's folder (for the
// window: the folder edit starts with it instead of the registry's). A
// command line the program does not understand changes nothing and shows
// nothing: a deployment must not stop at a window nobody sees. "/denetle"
// only checks, "/?" shows the help, "/paket" names the package's source.
#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>

#include <optional>

#include "app/AnaFormU.h"
#include "app/command_line.h"
#include "app/fleet_runs.h"
#include "app/run_logging.h"
#include "app/silent_run.h"
#include "platform/message_windows.h"
#include "platform/scoped.h"
#include "platform/signer_lookup.h"
#include "platform/system_library.h"
#include "repair/repair.h"
#include "ui/common_controls.h"
#include "ui/window.h"

// The C runtime's own start (crt2u), which ends in wWinMain.
extern "C" int WinMainCRTStartup();

// The image's entry point (see the link options): the DLL search is
// narrowed to the system folder before the runtime starts, so that nothing
// the runtime, the windows or COM load later by name can come from beside
// the program (often Downloads). Only the system DLLs the image imports are
// loaded before this, and those are KnownDLLs.
extern "C" int ZeduzazuEntry() {
  platform::RestrictLibrarySearch();
  return WinMainCRTStartup();
}

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandText, int) {
  const std::wstring text = commandText ? commandText : L"";
  const app::CommandLine commandLine = app::ParseCommandLine(text);
  if (!commandLine.valid) return app::RejectCommandLine(commandLine, text);
  if (commandLine.help) return app::ShowHelp();
  if (commandLine.check) return app::RunCheck(commandLine, text);
  // "/paket" is, for this run, what the address variable is for every run.
  if (commandLine.hasPackage) {
    SetEnvironmentVariableW(repair::kAddressVariable,
                            commandLine.package.c_str());
  }
  if (commandLine.silent) return app::RunSilently(commandLine, text);

  // The folder browser needs OLE, the edit's auto-suggest COM. Both load
  // COM's and the shell's DLLs: they are set up once the window shows, so
  // that it does not wait for them, and before the message loop. Declared
  // before the window, so that OLE ends after it.
  std::optional<platform::OleInitializeScope> ole;
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  ui::comctl::InitCommonControlsEx(&controls);
  ui::SetErrorDisplay(platform::ShowDefaultError);

  // The main window is unowned with WS_EX_APPWINDOW: it has the program's
  // only taskbar button; every message window is owned by it.
  TAnaFormF form;
  if (!form.Create()) return 1;
  form.Show();
  ole.emplace();
  form.EdtDelventDizin.EnableShellHelp();
  if (commandLine.hasResultFile) form.ResultFile = commandLine.resultFile;
  if (commandLine.hasFolder) {
    form.EdtDelventDizin.SetText(commandLine.folder);
    app::NoteFolderFill(commandLine.folder, app::FolderSource::CommandLine);
  } else {
    app::NoteFolderFill(form.FolderText(), app::FolderSource::Registry);
  }
  // The code-signing checks are set up beside the window while the user
  // reads it: that costs more than any one check of a run. Ends (joined)
  // before the window does.
  const platform::TrustWarmUp warmUp;

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The dialog manager gives Tab between the edit and the button.
    if (form.hwnd() && IsDialogMessageW(form.hwnd(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}
