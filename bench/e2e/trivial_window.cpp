// The smallest honest Win32 window program: one class, one window of the
// tool's size, a message loop. The start-up benchmark measures the tool
// against it (process start -> window visible).
#include <windows.h>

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
