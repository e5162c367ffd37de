// The smallest honest Win32 window program: one class, one window of the
// tool's size, a message loop. The start-up benchmark measures the tool
// against it (process start -> window visible).
//
// Built a second time with BENCH_TOOL_IMPORTS (and the tool's manifest): the
// same window, but the process loads every system DLL the tool loads before
// its window shows (COM, the shell, the download and trust services come
// later, at first use), so the start-up cost of those can be told apart
// from the tool's own.
#include <windows.h>

#ifdef BENCH_TOOL_IMPORTS
// clang-format off
#include <commctrl.h>
#include <uxtheme.h>
#include <winver.h>
// clang-format on

// Taking the addresses makes the loader map each DLL at start, as the
// tool's imports do; nothing is called.
void* volatile bench_tool_imports[] = {
    reinterpret_cast<void*>(&InitCommonControlsEx),
    reinterpret_cast<void*>(&OpenThemeData),
    reinterpret_cast<void*>(&AlphaBlend),
    reinterpret_cast<void*>(&GetFileVersionInfoSizeW),
    reinterpret_cast<void*>(&RegOpenKeyExW),
};
#endif

namespace {

const wchar_t kCaption[] = L"Zeduzazu Bench Trivial Window";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                            LPARAM lparam) {
  if (message == WM_DESTROY) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = L"ZeduzazuBenchTrivial";
  if (!RegisterClassW(&windowClass)) return 1;

  // Same outer size as the tool's 702 x 265 client area with a frame.
  RECT frame = {0, 0, 702, 265};
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
  AdjustWindowRect(&frame, style, FALSE);
  HWND window = CreateWindowExW(
      0, windowClass.lpszClassName, kCaption, style, CW_USEDEFAULT,
      CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
      nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
