// Program start: the one UI thread as a single-threaded COM apartment, the
// main window, and the message loop until the window closes. No command
// line argument is read.
#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <ole2.h>

#include "app/AnaFormU.h"
#include "platform/message_windows.h"
#include "ui/window.h"

namespace {

/// OLE (and with it a single-threaded COM apartment) for the UI thread: the
/// download service needs COM, the folder browser's new style needs OLE.
class OleScope {
 public:
  OleScope() : result_(OleInitialize(nullptr)) {}
  ~OleScope() {
    if (SUCCEEDED(result_)) OleUninitialize();
  }
  OleScope(const OleScope&) = delete;
  OleScope& operator=(const OleScope&) = delete;

 private:
  HRESULT result_;
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  OleScope ole;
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
