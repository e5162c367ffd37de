#include "platform/message_windows.h"

#include <commctrl.h>
#include <shlwapi.h>

#include "platform/module_path.h"
#include "platform/scoped.h"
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
  // Custom buttons carry the labels of the message box buttons exactly.
  static const TASKDIALOG_BUTTON kYesNo[] = {{IDYES, L"&Yes"}, {IDNO, L"&No"}};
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
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.nDefaultButton = IDOK;
  }
  config.pfCallback = TaskDialogCallback;
  config.lpCallbackData = reinterpret_cast<LONG_PTR>(owner);
  int button = 0;
  if (FAILED(taskDialog(&config, &button, nullptr, nullptr))) return false;
  *result = button;
  return true;
}

// The classic box is centred on the screen; MessageBoxW itself centres on
// its owner, so a CBT hook moves it when it is first activated.
thread_local HHOOK g_centreHook = nullptr;

LRESULT CALLBACK CentreOnScreenHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK hook = g_centreHook;
  if (code == HCBT_ACTIVATE) {
    HWND window = reinterpret_cast<HWND>(wParam);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    if (lstrcmpW(className, L"#32770") == 0) {
      const RECT screen = {0, 0, GetSystemMetrics(SM_CXSCREEN),
                           GetSystemMetrics(SM_CYSCREEN)};
      CentreIn(window, screen);
      UnhookWindowsHookEx(hook);
      g_centreHook = nullptr;
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

int ShowClassicBox(HWND owner, const MessageSpec& what) {
  UINT type = what.buttons == MessageSpec::Buttons::YesNo
                  ? MB_YESNO | MB_DEFBUTTON1
                  : MB_OK;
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
  HHOOK previous = g_centreHook;
  g_centreHook = SetWindowsHookExW(WH_CBT, CentreOnScreenHook, nullptr,
                                   GetCurrentThreadId());
  const int result =
      MessageBoxW(owner, what.text.c_str(), what.caption.c_str(), type);
  // The hook removes itself once it has centred the box; this covers a box
  // that never got activated.
  if (g_centreHook) UnhookWindowsHookEx(g_centreHook);
  g_centreHook = previous;
  return result;
}

}  // namespace

bool TaskDialogsActive() {
  const ScopedLibrary module = CommonControls();
  if (!module) return false;
  auto getVersion = reinterpret_cast<DLLGETVERSIONPROC>(
      reinterpret_cast<void*>(GetProcAddress(module.get(), "DllGetVersion")));
  if (!getVersion) return false;
  DLLVERSIONINFO version = {};
  version.cbSize = sizeof(version);
  if (FAILED(getVersion(&version))) return false;
  return version.dwMajorVersion >= 6 && TaskDialogFunction(module) != nullptr;
}

int ShowMessageWindow(HWND owner, const MessageSpec& what, MessageStyle style) {
  const bool task = style == MessageStyle::TaskDialog ||
                    (style == MessageStyle::Automatic && TaskDialogsActive());
  int result = 0;
  if (task && ShowTaskDialog(owner, what, &result)) return result;
  return ShowClassicBox(owner, what);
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
  MessageBoxW(GetActiveWindow(), ErrorDisplayText(message).c_str(),
              ApplicationTitle().c_str(), MB_OK | MB_ICONERROR);
}

}  // namespace platform
