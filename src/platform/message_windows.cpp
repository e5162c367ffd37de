#include "platform/message_windows.h"

#include <commctrl.h>
#include <versionhelpers.h>

#include "platform/module_path.h"
#include "platform/scoped.h"
#include "platform/system_library.h"
#include "platform/titles.h"

namespace platform {
namespace {

using TaskDialogIndirectFn = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*,
                                              int*, BOOL*);

// comctl32 through the active activation context: with the visual styles
// manifest that is version 6, which has TaskDialogIndirect; version 5 does
// not, so the function is looked up instead of imported.
ScopedLibrary CommonControls() {
  return ScopedLibrary(LoadLibraryW(L"comctl32.dll"));
}

TaskDialogIndirectFn TaskDialogFunction(const ScopedLibrary& module) {
  if (!module) return nullptr;
  return reinterpret_cast<TaskDialogIndirectFn>(reinterpret_cast<void*>(
      GetProcAddress(module.get(), "TaskDialogIndirect")));
}

void CentreIn(HWND window, const RECT& area) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  const int left = area.left + (area.right - area.left - width) / 2;
  const int top = area.top + (area.bottom - area.top - height) / 2;
  SetWindowPos(window, nullptr, left, top, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// TDF_POSITION_RELATIVE_TO_WINDOW would centre on the owner itself; the
// dialog belongs in the middle of the owner's monitor.
HRESULT CALLBACK TaskDialogCallback(HWND dialog, UINT notification, WPARAM,
                                    LPARAM, LONG_PTR data) {
  if (notification == TDN_CREATED) {
    HWND owner = reinterpret_cast<HWND>(data);
    HMONITOR monitor =
        MonitorFromWindow(owner ? owner : dialog, MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(monitor, &info)) CentreIn(dialog, info.rcWork);
  }
  return S_OK;
}

bool ShowTaskDialog(HWND owner, const MessageSpec& what, int* result) {
  const ScopedLibrary module = CommonControls();
  TaskDialogIndirectFn taskDialog = TaskDialogFunction(module);
  if (!taskDialog) return false;
  // Custom buttons only: the common ones are labelled in the system's
  // language ("Tamam" on a Turkish Windows).
  static const TASKDIALOG_BUTTON kYesNo[] = {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
  static const TASKDIALOG_BUTTON kOk[] = {{IDOK, L"OK"}};
  TASKDIALOGCONFIG config = {};
  config.cbSize = sizeof(config);
  config.hwndParent = owner;
  config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
  config.pszWindowTitle = what.caption.c_str();
  config.pszContent = what.text.c_str();
  switch (what.icon) {
    case MessageSpec::Icon::None:
      break;
    case MessageSpec::Icon::Information:
    case MessageSpec::Icon::Question:
      config.pszMainIcon = TD_INFORMATION_ICON;
      break;
    case MessageSpec::Icon::Error:
      config.pszMainIcon = TD_ERROR_ICON;
      break;
  }
  if (what.buttons == MessageSpec::Buttons::YesNo) {
    config.pButtons = kYesNo;
    config.cButtons = 2;
    config.nDefaultButton = IDYES;
  } else {
    config.pButtons = kOk;
    config.cButtons = 1;
    config.nDefaultButton = IDOK;
  }
  config.pfCallback = TaskDialogCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(owner);
  int button = 0;
  if (FAILED(taskDialog(&config, &button, nullptr, nullptr))) return false;
  *result = button;
  return true;
}

// MessageBoxW labels its buttons in the system's language, centres the box
// on its owner and ignores Esc and the close box of a Yes/No box. A CBT hook
// fixes all three when the box is first activated: English labels, the
// centre of the screen, and Esc and the close box answering No.
struct ClassicHook {
  HHOOK hook = nullptr;
  bool centre = false;
  bool yesNo = false;
};
thread_local ClassicHook g_classic;

const wchar_t kPreviousProcProp[] = L"ZeduzazuMessageBoxProc";

// Esc (IDCANCEL from the dialog manager), WM_CLOSE and the close box all
// become a press of No.
LRESULT CALLBACK RefuseOnCancelProc(HWND box, UINT msg, WPARAM wp, LPARAM lp) {
  const auto previous =
      reinterpret_cast<WNDPROC>(GetPropW(box, kPreviousProcProp));
  const bool cancel = (msg == WM_COMMAND && LOWORD(wp) == IDCANCEL) ||
                      msg == WM_CLOSE ||
                      (msg == WM_SYSCOMMAND && (wp & 0xFFF0) == SC_CLOSE);
  if (cancel) {
    HWND no = GetDlgItem(box, IDNO);
    return CallWindowProcW(previous, box, WM_COMMAND,
                           MAKEWPARAM(IDNO, BN_CLICKED),
                           reinterpret_cast<LPARAM>(no));
  }
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous));
    RemovePropW(box, kPreviousProcProp);
  }
  return CallWindowProcW(previous, box, msg, wp, lp);
}

void RelabelButton(HWND box, int id, const wchar_t* label) {
  if (HWND button = GetDlgItem(box, id)) SetWindowTextW(button, label);
}

LRESULT CALLBACK ClassicBoxHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK hook = g_classic.hook;
  if (code == HCBT_ACTIVATE) {
    HWND box = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(box, className, 16);
    if (lstrcmpW(className, L"#32770") == 0) {
      RelabelButton(box, IDYES, L"&Yes");
      RelabelButton(box, IDNO, L"&No");
      RelabelButton(box, IDOK, L"OK");
      if (g_classic.yesNo) {
        SetPropW(
            box, kPreviousProcProp,
            reinterpret_cast<HANDLE>(GetWindowLongPtrW(box, GWLP_WNDPROC)));
        SetWindowLongPtrW(box, GWLP_WNDPROC,
                          reinterpret_cast<LONG_PTR>(RefuseOnCancelProc));
        // MB_YESNO greys the close box; here it refuses instead.
        EnableMenuItem(GetSystemMenu(box, FALSE), SC_CLOSE,
                       MF_BYCOMMAND | MF_ENABLED);
      }
      if (g_classic.centre) {
        const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN),
                             GetSystemMetrics(SM_CYSCREEN)};
        CentreIn(box, screen);
      }
      UnhookWindowsHookEx(hook);
      g_classic.hook = nullptr;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// `centre`: in the middle of the screen rather than on the owner.
int ShowClassicBox(HWND owner, const MessageSpec& what, bool centre) {
  const bool yesNo = what.buttons == MessageSpec::Buttons::YesNo;
  UINT type = yesNo ? MB_YESNO | MB_DEFBUTTON1 : MB_OK;
  switch (what.icon) {
    case MessageSpec::Icon::None:
      break;
    case MessageSpec::Icon::Information:
      type |= MB_ICONINFORMATION;
      break;
    case MessageSpec::Icon::Question:
      type |= MB_ICONQUESTION;
      break;
    case MessageSpec::Icon::Error:
      type |= MB_ICONERROR;
      break;
  }
  const ClassicHook previous = g_classic;
  g_classic.centre = centre;
  g_classic.yesNo = yesNo;
  g_classic.hook =
      SetWindowsHookExW(WH_CBT, ClassicBoxHook, nullptr, GetCurrentThreadId());
  const int result =
      MessageBoxW(owner, what.text.c_str(), what.caption.c_str(), type);
  // The hook removes itself once it has seen the box; this covers a box
  // that never got activated.
  if (g_classic.hook) UnhookWindowsHookEx(g_classic.hook);
  g_classic = previous;
  return result;
}

}  // namespace

bool TaskDialogsActive() {
  if (!IsWindowsVistaOrGreater()) return false;
  // uxtheme is no known DLL: loaded from the system folder only, at first
  // use, never from beside the program.
  using IsAppThemedFn = BOOL(WINAPI*)();
  static const IsAppThemedFn isAppThemed =
      SystemFunction<IsAppThemedFn>(L"uxtheme.dll", "IsAppThemed");
  if (!isAppThemed || !isAppThemed()) return false;
  const ScopedLibrary module = CommonControls();
  return TaskDialogFunction(module) != nullptr;
}

int ShowMessageWindow(HWND owner, const MessageSpec& what, MessageStyle style) {
  const bool task = style == MessageStyle::TaskDialog ||
                    (style == MessageStyle::Automatic && TaskDialogsActive());
  int result = 0;
  if (task && ShowTaskDialog(owner, what, &result)) return result;
  return ShowClassicBox(owner, what, true);
}

std::wstring ApplicationTitle() {
  return ApplicationTitleFromPath(ModuleFilePath());
}

void ShowPlainMessage(HWND owner, const std::wstring& text) {
  MessageSpec what;
  what.caption = ApplicationTitle();
  what.text = text;
  ShowMessageWindow(owner, what);
}

bool AskConfirm(HWND owner, const std::wstring& text) {
  MessageSpec what;
  what.caption = L"Confirm";
  what.text = text;
  what.icon = MessageSpec::Icon::Question;
  what.buttons = MessageSpec::Buttons::YesNo;
  return ShowMessageWindow(owner, what) == IDYES;
}

void ShowInfoMessage(HWND owner, const std::wstring& text) {
  MessageSpec what;
  what.caption = ApplicationTitle();
  what.text = text;
  what.icon = MessageSpec::Icon::Information;
  ShowMessageWindow(owner, what);
}

void ShowDefaultError(const std::wstring& message) {
  MessageSpec what;
  what.caption = ApplicationTitle();
  what.text = ErrorDisplayText(message);
  what.icon = MessageSpec::Icon::Error;
  // Always the system message box, where MessageBoxW puts it.
  ShowClassicBox(GetActiveWindow(), what, false);
}

}  // namespace platform
