// Our thin windowing layer on plain Win32: a window object bound to its
// HWND, with every message routed through one virtual HandleMessage and
// guarded so that no C++ exception unwinds through Win32 frames.
#pragma once

#include <windows.h>

#include <exception>
#include <string>

namespace ui {

/// Shows an error that escaped an event handler; the program goes on.
using ErrorDisplay = void (*)(const std::wstring& message);

/// Sets the application's default error display (used by every guard).
void SetErrorDisplay(ErrorDisplay display);

/// UTF-8 (as exception messages carry it) to UTF-16; invalid bytes become
/// U+FFFD.
std::wstring Utf8ToWide(const std::string& text);

/// Shows the active exception through the default error display. Call only
/// from inside a catch block.
void ShowCurrentException() noexcept;

/// Runs `f`; an exception it raises is shown and swallowed. Returns false
/// when one was raised.
template <typename F>
bool Guarded(F&& f) noexcept {
  try {
    f();
    return true;
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

/// A top-level or child window of our own class.
class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND hwnd() const { return hwnd_; }

 protected:
  /// Registers `className` once (button-face background, arrow cursor).
  static void RegisterClassOnce(const wchar_t* className, HICON icon);
  /// Creates the window; `this` is bound to it from WM_NCCREATE on.
  bool Create(const wchar_t* className, const wchar_t* text, DWORD style,
              DWORD exStyle, int x, int y, int width, int height, HWND parent,
              HMENU idOrMenu);
  /// One switch for every message; the default goes to DefWindowProc.
  virtual LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

}  // namespace ui
