#include "e2e/driver_commands.h"
// psapi.h needs the types of windows.h.
#include <psapi.h>

#include <cstdio>
#include <cwchar>

#include "app/control_ids.h"
#include "platform/run_log_text.h"

namespace driver {
namespace {

const wchar_t kCaption[] = L"Zeduzazu 26.02.12 Fix Arac\u0131";
const wchar_t kFormClass[] = L"TAnaFormF";

std::wstring Escaped(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'\\')
      out += L"\\\\";
    else if (c == L'\r')
      out += L"\\r";
    else if (c == L'\n')
      out += L"\\n";
    else
      out += c;
  }
  return out;
}

std::wstring Text(HWND hwnd) {
  // WM_GETTEXT is marshalled across processes; GetWindowText is not.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(hwnd, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000,
                           &length))
    return std::wstring();
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  SendMessageTimeoutW(hwnd, WM_GETTEXT, text.size(),
                      reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                      5000, &copied);
  text.resize(copied);
  return text;
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

/// The process whose window the commands drive: ZFX_DRIVER_PID when set
/// (several instances of the tool run), else 0 for any.
DWORD TargetPid() {
  wchar_t value[32];
  if (GetEnvironmentVariableW(L"ZFX_DRIVER_PID", value, 32))
    return static_cast<DWORD>(_wtoi(value));
  return 0;
}

/// Every visible main window of the tool, of any instance.
std::vector<HWND> FindForms() {
  std::vector<HWND> forms;
  for (HWND hwnd = FindWindowExW(nullptr, nullptr, kFormClass, kCaption); hwnd;
       hwnd = FindWindowExW(nullptr, hwnd, kFormClass, kCaption)) {
    if (IsWindowVisible(hwnd)) forms.push_back(hwnd);
  }
  return forms;
}

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lp) {
  reinterpret_cast<std::vector<HWND>*>(lp)->push_back(hwnd);
  return TRUE;
}

HWND Control(HWND form, int id) {
  for (HWND child : Children(form))
    if (GetDlgCtrlID(child) == id) return child;
  return nullptr;
}

/// The visible dialog (class #32770) of the tool's process with `caption`.
HWND FindDialog(HWND form, const std::wstring& caption) {
  DWORD toolPid = 0;
  GetWindowThreadProcessId(form, &toolPid);
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  for (HWND hwnd : windows) {
    DWORD pid = 0;
    GetWindowThreadProcessId(hwnd, &pid);
    if (pid == toolPid && IsWindowVisible(hwnd) && ClassOf(hwnd) == L"#32770" &&
        Text(hwnd) == caption)
      return hwnd;
  }
  return nullptr;
}

/// True when a Static child of a dialog shows an icon. (Which one cannot be
/// told from another process under Wine: neither the handle nor its image
/// is readable there; the platform tests check it in-process.)
bool ShowsIcon(HWND control) {
  if ((GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) != SS_ICON)
    return false;
  DWORD_PTR icon = 0;
  return SendMessageTimeoutW(control, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, 5000,
                             &icon) &&
         icon;
}

/// MessageBoxW's text is the Static with id 0xFFFF; a task dialog has none.
bool IsMessageBox(HWND dialog) {
  HWND text = GetDlgItem(dialog, 0xFFFF);
  return text && _wcsicmp(ClassOf(text).c_str(), L"Static") == 0;
}

/// What a dialog shows, as wait-dialog prints it.
std::vector<std::wstring> DialogContents(HWND dialog) {
  std::vector<std::wstring> lines;
  lines.push_back(IsMessageBox(dialog) ? L"kind: message box"
                                       : L"kind: task dialog");
  for (HWND child : Children(dialog)) {
    if (!IsWindowVisible(child)) continue;
    const std::wstring kind = ClassOf(child);
    if (_wcsicmp(kind.c_str(), L"Static") == 0 && ShowsIcon(child))
      lines.push_back(L"icon: shown");
    const std::wstring text = Text(child);
    if (text.empty()) continue;
    if (_wcsicmp(kind.c_str(), L"Static") == 0)
      lines.push_back(L"static: " + Escaped(text));
    else if (_wcsicmp(kind.c_str(), L"Button") == 0)
      lines.push_back(L"button: " + Escaped(text));
  }
  return lines;
}

/// A button, and something to read beside it: a text, or a control of the
/// dialog's own (the folder browser's tree).
bool Ready(HWND dialog, const std::vector<std::wstring>& contents) {
  bool text = false, button = false;
  for (const std::wstring& line : contents) {
    text = text || line.rfind(L"static: ", 0) == 0;
    button = button || line.rfind(L"button: ", 0) == 0;
  }
  if (!text) {
    for (HWND child : Children(dialog)) {
      const std::wstring kind = ClassOf(child);
      text = text || (IsWindowVisible(child) &&
                      _wcsicmp(kind.c_str(), L"Static") != 0 &&
                      _wcsicmp(kind.c_str(), L"Button") != 0);
    }
  }
  return text && button;
}

std::wstring WithoutAmpersand(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += c;
  return out;
}

std::wstring ControlName(HWND form, HWND hwnd) {
  if (!hwnd) return L"none";
  if (!IsChild(form, hwnd)) return L"outside";
  switch (GetDlgCtrlID(hwnd)) {
    case app::kFolderEditId:
      return L"EdtDelventDizin";
    case app::kStartButtonId:
      return L"BtnSTART";
    case app::kFolderPickerId:
      return L"picker";
    case app::kLabel1Id:
      return L"Label1";
    case app::kLabel2Id:
      return L"Label2";
  }
  if (ClassOf(hwnd) == L"ZeduzazuPanel") return L"sPanel1";
  if (ClassOf(hwnd) == L"ZeduzazuFolderEdit") return L"EdtDelventDizin.frame";
  return L"other:" + ClassOf(hwnd);
}

int WindowInfo(HWND form) {
  RECT client{}, outer{};
  GetClientRect(form, &client);
  GetWindowRect(form, &outer);
  const LONG style = GetWindowLongW(form, GWL_STYLE);
  const LONG exStyle = GetWindowLongW(form, GWL_EXSTYLE);
  GUITHREADINFO gui{};
  gui.cbSize = sizeof(gui);
  GetGUIThreadInfo(GetWindowThreadProcessId(form, nullptr), &gui);
  Print(L"caption=" + Escaped(Text(form)));
  Print(L"client=" + std::to_wstring(client.right) + L"x" +
        std::to_wstring(client.bottom));
  Print(L"outer=" + std::to_wstring(outer.right - outer.left) + L"x" +
        std::to_wstring(outer.bottom - outer.top));
  Print(L"position=" + std::to_wstring(outer.left) + L"," +
        std::to_wstring(outer.top));
  Print(L"screen=" + std::to_wstring(GetSystemMetrics(SM_CXSCREEN)) + L"x" +
        std::to_wstring(GetSystemMetrics(SM_CYSCREEN)));
  Print(L"caption-bar=" + std::to_wstring((style & WS_CAPTION) == WS_CAPTION));
  Print(L"sysmenu=" + std::to_wstring((style & WS_SYSMENU) != 0));
  Print(L"thickframe=" + std::to_wstring((style & WS_THICKFRAME) != 0));
  Print(L"minimizebox=" + std::to_wstring((style & WS_MINIMIZEBOX) != 0));
  Print(L"maximizebox=" + std::to_wstring((style & WS_MAXIMIZEBOX) != 0));
  Print(L"appwindow=" + std::to_wstring((exStyle & WS_EX_APPWINDOW) != 0));
  Print(L"owner=" + std::wstring(GetWindow(form, GW_OWNER) ? L"1" : L"0"));
  Print(L"focus=" + ControlName(form, gui.hwndFocus));
  return 0;
}

int ProcessStats(HWND form) {
  DWORD pid = 0;
  GetWindowThreadProcessId(form, &pid);
  HANDLE process =
      OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
  if (!process) return 1;
  DWORD handles = 0;
  GetProcessHandleCount(process, &handles);
  PROCESS_MEMORY_COUNTERS_EX memory{};
  memory.cb = sizeof(memory);
  GetProcessMemoryInfo(process,
                       reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory),
                       sizeof(memory));
  const DWORD gdi = GetGuiResources(process, GR_GDIOBJECTS);
  const DWORD user = GetGuiResources(process, GR_USEROBJECTS);
  CloseHandle(process);
  Print(L"pid=" + std::to_wstring(pid));
  Print(L"handles=" + std::to_wstring(handles));
  Print(L"gdi=" + std::to_wstring(gdi));
  Print(L"user=" + std::to_wstring(user));
  Print(L"workingset=" + std::to_wstring(memory.WorkingSetSize));
  Print(L"private=" + std::to_wstring(memory.PrivateUsage));
  return 0;
}

}  // namespace

void Print(const std::wstring& line) {
  const std::string bytes = platform::Utf8(line) + "\n";
  fwrite(bytes.data(), 1, bytes.size(), stdout);
  fflush(stdout);
}

DWORD TimeoutMs() {
  wchar_t value[32] = {};
  if (GetEnvironmentVariableW(L"ZFX_DRIVER_TIMEOUT_MS", value, 32))
    return static_cast<DWORD>(_wtoi(value));
  return 20000;
}

HWND FindForm() {
  const DWORD target = TargetPid();
  for (HWND form : FindForms()) {
    DWORD pid = 0;
    GetWindowThreadProcessId(form, &pid);
    if (target == 0 || pid == target) return form;
  }
  return nullptr;
}

std::vector<HWND> Children(HWND parent) {
  std::vector<HWND> children;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&children));
  return children;
}

int RunDriverCommand(const std::vector<std::wstring>& args) {
  if (args.empty()) return 3;
  const std::wstring& command = args[0];
  auto arg = [&](size_t i) { return i < args.size() ? args[i] : L""; };

  if (command == L"forms") {
    // The process ids of the running instances, one a line.
    for (HWND hwnd : FindForms()) {
      DWORD pid = 0;
      GetWindowThreadProcessId(hwnd, &pid);
      Print(L"pid=" + std::to_wstring(pid));
    }
    return 0;
  }
  if (command == L"short-path") {
    // The system's 8.3 spelling of an existing path (needs no window).
    wchar_t shortPath[MAX_PATH] = {};
    const DWORD n = GetShortPathNameW(arg(1).c_str(), shortPath, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return 1;
    Print(shortPath);
    return 0;
  }
  HWND form = nullptr;
  if (!WaitFor([&] { return (form = FindForm()) != nullptr; })) {
    Print(L"timeout: no main window");
    return 2;
  }
  if (command == L"wait-window") return 0;
  if (command == L"window-info") return WindowInfo(form);
  if (command == L"process-stats") return ProcessStats(form);

  HWND edit = Control(form, app::kFolderEditId);
  HWND start = Control(form, app::kStartButtonId);
  if (!edit || !start) {
    Print(L"error: controls not found");
    return 1;
  }
  if (command == L"edit-shell") {
    // The shell sets this style on a window it will hand dropped files.
    const LONG exStyle = GetWindowLongW(edit, GWL_EXSTYLE);
    Print(L"accepts-files=" +
          std::to_wstring((exStyle & WS_EX_ACCEPTFILES) != 0 ? 1 : 0));
    return 0;
  }
  if (command == L"controls") {
    for (HWND child : Children(form)) {
      RECT rc{};
      GetWindowRect(child, &rc);
      MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rc),
                      2);
      Print(ControlName(form, child) + L" class=" + ClassOf(child) + L" rect=" +
            std::to_wstring(rc.left) + L"," + std::to_wstring(rc.top) + L"," +
            std::to_wstring(rc.right - rc.left) + L"x" +
            std::to_wstring(rc.bottom - rc.top) + L" visible=" +
            std::to_wstring(IsWindowVisible(child) ? 1 : 0) + L" text=" +
            Escaped(Text(child)));
    }
    return 0;
  }
  if (command == L"click-picker") {
    HWND picker = Control(form, app::kFolderPickerId);
    if (!picker) return 1;
    PostMessageW(GetParent(picker), WM_COMMAND,
                 MAKEWPARAM(app::kFolderPickerId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(picker));
    return 0;
  }
  if (command == L"modules") {
    DWORD pid = 0;
    GetWindowThreadProcessId(form, &pid);
    HANDLE process =
        OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!process) return 1;
    HMODULE modules[512];
    DWORD bytes = 0;
    EnumProcessModules(process, modules, sizeof(modules), &bytes);
    for (DWORD i = 0; i < bytes / sizeof(HMODULE) && i < 512; ++i) {
      wchar_t name[MAX_PATH] = {};
      GetModuleFileNameExW(process, modules[i], name, MAX_PATH);
      Print(Escaped(name));
    }
    CloseHandle(process);
    return 0;
  }
  if (command == L"edit-text") {
    Print(Escaped(Text(edit)));
    return 0;
  }
  if (command == L"set-folder") {
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(edit, WM_SETTEXT, 0,
                               reinterpret_cast<LPARAM>(arg(1).c_str()),
                               SMTO_ABORTIFHUNG, 5000, &r)
               ? 0
               : 1;
  }
  if (command == L"button-state") {
    Print(L"enabled=" + std::to_wstring(IsWindowEnabled(start) ? 1 : 0));
    Print(L"caption=" + Escaped(Text(start)));
    return 0;
  }
  if (command == L"probe-alive") {
    // For SECONDS: a message sent every 100 ms with a one-second time-out
    // (a live window answers within milliseconds; Windows calls one that
    // does not within five seconds "not responding"), and every two seconds
    // a posted minimize or restore, which only the window's own message
    // loop carries out; meanwhile the start button stays busy.
    const DWORD seconds = wcstoul(arg(1).c_str(), nullptr, 10);
    const DWORD begin = GetTickCount();
    DWORD lastPost = begin;
    unsigned sent = 0, answered = 0, posted = 0, handled = 0, idle = 0;
    DWORD slowest = 0;
    const std::wstring busy = Text(start);
    while (GetTickCount() - begin < seconds * 1000) {
      const DWORD before = GetTickCount();
      DWORD_PTR r = 0;
      ++sent;
      if (SendMessageTimeoutW(form, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &r))
        ++answered;
      const DWORD took = GetTickCount() - before;
      if (took > slowest) slowest = took;
      if (IsWindowEnabled(start) || Text(start) != busy) ++idle;
      if (GetTickCount() - lastPost >= 2000) {
        const bool minimize = !IsIconic(form);
        ++posted;
        PostMessageW(form, WM_SYSCOMMAND, minimize ? SC_MINIMIZE : SC_RESTORE,
                     0);
        lastPost = GetTickCount();
        while (GetTickCount() - lastPost < 1000 &&
               (IsIconic(form) != FALSE) != minimize) {
          Sleep(10);
        }
        if ((IsIconic(form) != FALSE) == minimize) ++handled;
        lastPost = GetTickCount();
      }
      Sleep(100);
    }
    if (IsIconic(form)) PostMessageW(form, WM_SYSCOMMAND, SC_RESTORE, 0);
    Print(L"sent=" + std::to_wstring(sent) + L" answered=" +
          std::to_wstring(answered) + L" slowest_ms=" +
          std::to_wstring(slowest) + L" posted=" + std::to_wstring(posted) +
          L" handled=" + std::to_wstring(handled) + L" not_busy=" +
          std::to_wstring(idle) + L" busy_caption=" + Escaped(busy));
    return answered == sent && posted > 0 && handled == posted && idle == 0 ? 0
                                                                            : 1;
  }
  if (command == L"wait-enabled")
    return WaitFor([&] { return IsWindowEnabled(start) != FALSE; }) ? 0 : 2;
  if (command == L"click-start") {
    if (!IsWindowEnabled(start)) {
      Print(L"error: start button disabled");
      return 1;
    }
    // Posted, not sent: the click runs the whole repair in the tool.
    PostMessageW(GetParent(start), WM_COMMAND,
                 MAKEWPARAM(app::kStartButtonId, BN_CLICKED),
                 reinterpret_cast<LPARAM>(start));
    return 0;
  }
  if (command == L"wait-dialog" || command == L"press" ||
      command == L"dismiss" || command == L"wait-no-dialog") {
    HWND dialog = nullptr;
    if (command == L"wait-no-dialog")
      return WaitFor([&] { return !FindDialog(form, arg(1)); }) ? 0 : 2;
    // A dialog is visible before all of its controls are made and filled
    // in: it counts once it shows a button and a text (or a control of its
    // own), the same twice in a row. (Read any earlier, a message reads as
    // empty, and a press can close it unread.)
    std::vector<std::wstring> contents;
    HWND seen = nullptr;
    if (!WaitFor([&] {
          dialog = FindDialog(form, arg(1));
          if (!dialog) return false;
          std::vector<std::wstring> now = DialogContents(dialog);
          const bool same = dialog == seen && now == contents;
          seen = dialog;
          contents = std::move(now);
          return same && Ready(dialog, contents);
        })) {
      Print(L"timeout: no dialog " + Escaped(arg(1)));
      return 2;
    }
    if (command == L"wait-dialog") {
      for (const std::wstring& line : contents) Print(line);
      return 0;
    }
    if (command == L"dismiss") {
      // What the close box sends.
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    }
    for (HWND child : Children(dialog)) {
      const std::wstring text = Text(child);
      if (_wcsicmp(ClassOf(child).c_str(), L"Button") == 0 &&
          (text == arg(2) || WithoutAmpersand(text) == arg(2))) {
        // The dialog ends on its button's command, as a click sends it.
        PostMessageW(dialog, WM_COMMAND,
                     MAKEWPARAM(GetDlgCtrlID(child), BN_CLICKED),
                     reinterpret_cast<LPARAM>(child));
        return 0;
      }
    }
    Print(L"error: no button " + Escaped(arg(2)));
    return 1;
  }
  if (command == L"post-close") {
    PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
  }
  if (command == L"close") {
    DWORD pid = 0;
    GetWindowThreadProcessId(form, &pid);
    HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, pid);
    PostMessageW(form, WM_CLOSE, 0, 0);
    if (!process) return 1;
    const bool ended =
        WaitForSingleObject(process, TimeoutMs()) == WAIT_OBJECT_0;
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    if (!ended) {
      Print(L"timeout: the tool is still running");
      return 2;
    }
    Print(L"exit=" + std::to_wstring(code));
    return 0;
  }
  Print(L"error: unknown command " + command);
  return 3;
}

}  // namespace driver
