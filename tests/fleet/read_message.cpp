// Reads a message window of the tool and answers it, for the help's test:
//
//   read_message.exe CAPTION TIMEOUT_MS
//
// Waits for a visible dialog (#32770) captioned CAPTION, prints the text of
// each of its children as "text: ..." (UTF-8), the window's style flags
// and the buttons it offers, then presses its first button. Exits 0 when it
// found and pressed one, 2 when no such window came in time.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/run_log_text.h"

namespace {

std::wstring TextOf(HWND hwnd) {
  std::vector<wchar_t> buffer(8192);
  const int n =
      GetWindowTextW(hwnd, buffer.data(), static_cast<int>(buffer.size()));
  return std::wstring(buffer.data(), n > 0 ? n : 0);
}

std::wstring ClassOf(HWND hwnd) {
  wchar_t name[64] = {};
  GetClassNameW(hwnd, name, 64);
  return name;
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 1;
  const std::wstring caption = argv[1];
  const DWORD limit = static_cast<DWORD>(_wtoi(argv[2]));
  const DWORD start = GetTickCount();
  HWND dialog = nullptr;
  std::vector<HWND> children;
  // Counted once a button and a text are there, the same twice in a row.
  size_t seen = 0;
  while (GetTickCount() - start < limit) {
    dialog = FindWindowW(L"#32770", caption.c_str());
    children.clear();
    if (dialog && IsWindowVisible(dialog)) {
      EnumChildWindows(dialog, CollectChild,
                       reinterpret_cast<LPARAM>(&children));
      if (children.size() >= 2 && children.size() == seen) break;
      seen = children.size();
    }
    dialog = nullptr;
    Sleep(50);
  }
  if (!dialog) {
    std::printf("timeout\n");
    return 2;
  }
  HWND button = nullptr;
  for (HWND child : children) {
    const std::wstring cls = ClassOf(child);
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
      std::printf("button: %s\n", platform::Utf8(TextOf(child)).c_str());
      if (!button) button = child;
    } else {
      std::printf("text: %s\n", platform::Utf8(TextOf(child)).c_str());
    }
  }
  const LONG style = GetWindowLongW(dialog, GWL_STYLE);
  std::printf("owner: %s\n", GetWindow(dialog, GW_OWNER) ? "yes" : "none");
  std::printf("style: %08lx\n", static_cast<unsigned long>(style));
  if (!button) return 1;
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
  std::fflush(stdout);
  return 0;
}
