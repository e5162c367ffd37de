// Program start: the one UI thread as a single-threaded COM apartment, the
// main window, and the message loop until the window closes. No command
// line argument is read.
#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>

#include "app/AnaFormU.h"
#include "platform/message_windows.h"
#include "platform/scoped.h"
#include "ui/window.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The download service needs COM, the folder browser OLE.
  platform::OleInitializeScope ole;
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
  InitCommonControlsEx(&controls);
  ui::SetErrorDisplay(platform::ShowDefaultError);

  // The main window is unowned with WS_EX_APPWINDOW: it has the program's
  // only taskbar button; every message window is owned by it.
  TAnaFormF form;
  AnaFormF = &form;
  if (!form.Create()) return 1;
  form.Show();

  MSG msg{};
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The dialog manager gives Tab between the edit and the button.
    if (form.hwnd() && IsDialogMessageW(form.hwnd(), &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  AnaFormF = nullptr;
  return static_cast<int>(msg.wParam);
}
