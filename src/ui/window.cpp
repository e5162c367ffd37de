#include "ui/window.h"

namespace ui {
namespace {

ErrorDisplay g_errorDisplay = nullptr;

void DisplayError(const std::wstring& message) {
  if (g_errorDisplay) {
    g_errorDisplay(message);
  } else {
    MessageBoxW(GetActiveWindow(), message.c_str(), nullptr,
                MB_OK | MB_ICONERROR);
  }
}

}  // namespace

void SetErrorDisplay(ErrorDisplay display) { g_errorDisplay = display; }

std::wstring Utf8ToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(),
                                    static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      wide.data(), n);
  return wide;
}

void ShowCurrentException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DisplayError(Utf8ToWide(e.what()));
    } catch (...) {
      DisplayError(L"Unknown error");
    }
  } catch (...) {
    // The display itself failed (out of memory): nothing more can be done.
  }
}

Window::~Window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void Window::RegisterClassOnce(const wchar_t* className, HICON icon) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  if (GetClassInfoExW(GetModuleHandleW(nullptr), className, &wc)) return;
  wc.lpfnWndProc = StaticProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hIcon = icon;
  wc.hIconSm = icon;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = className;
  RegisterClassExW(&wc);
}

bool Window::Create(const wchar_t* className, const wchar_t* text, DWORD style,
                    DWORD exStyle, int x, int y, int width, int height,
                    HWND parent, HMENU idOrMenu) {
  return CreateWindowExW(exStyle, className, text, style, x, y, width, height,
                         parent, idOrMenu, GetModuleHandleW(nullptr),
                         this) != nullptr;
}

LRESULT Window::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

LRESULT CALLBACK Window::StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Window* self = nullptr;
  if (msg == WM_NCCREATE) {
    self = static_cast<Window*>(
        reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  if (msg == WM_NCDESTROY) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  // The boundary between Win32 and our handlers: nothing may unwind past it.
  try {
    return self->HandleMessage(msg, wp, lp);
  } catch (...) {
    ShowCurrentException();
    return 0;
  }
}

}  // namespace ui
