#include "ui/window.h"

#include "ui/common_controls.h"
#include "ui/rules.h"

// SetWindowSubclass and DefSubclassProc.
#include <commctrl.h>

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
  // Windows run on the one UI thread; so does every display of an error.
  static bool showing = false;
  if (showing) return;
  showing = true;
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      DisplayError(Utf8ToWide(InnermostMessage(e)));
    } catch (...) {
      DisplayError(L"Unknown error");
    }
  } catch (...) {
    // The display itself failed (out of memory): nothing more can be done.
  }
  showing = false;
}

Window::~Window() {
  if (hwnd_) {
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void Window::DestroyOwnWindow() noexcept {
  // WM_NCDESTROY unbinds the object and clears hwnd_.
  if (hwnd_) DestroyWindow(hwnd_);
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
  return GuardedMessage([&] { return self->HandleMessage(msg, wp, lp); },
                        [&] { return DefWindowProcW(hwnd, msg, wp, lp); });
}

// --- Subclass ----------------------------------------------------------------

Subclass::~Subclass() { Detach(); }

bool Subclass::Attach(HWND control) {
  if (control_ || !control) return false;
  // The object's address is the subclass's id: two objects may subclass the
  // same control.
  if (!ui::comctl::SetWindowSubclass(control, Proc, reinterpret_cast<UINT_PTR>(this),
                         reinterpret_cast<DWORD_PTR>(this)))
    return false;
  control_ = control;
  return true;
}

void Subclass::Detach() {
  if (!control_) return;
  ui::comctl::RemoveWindowSubclass(control_, Proc, reinterpret_cast<UINT_PTR>(this));
  control_ = nullptr;
}

LRESULT Subclass::OnMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp) {
  return ui::comctl::DefSubclassProc(control, msg, wp, lp);
}

LRESULT CALLBACK Subclass::Proc(HWND control, UINT msg, WPARAM wp, LPARAM lp,
                                UINT_PTR, DWORD_PTR data) {
  auto* self = reinterpret_cast<Subclass*>(data);
  if (msg == WM_NCDESTROY) {
    // The control's last message: the subclass goes first, as comctl32
    // asks, and the object no longer names a window.
    self->Detach();
    return ui::comctl::DefSubclassProc(control, msg, wp, lp);
  }
  return GuardedMessage([&] { return self->OnMessage(control, msg, wp, lp); },
                        [&] { return ui::comctl::DefSubclassProc(control, msg, wp, lp); });
}

}  // namespace ui
