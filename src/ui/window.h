// Our thin windowing layer on plain Win32: a window object bound to its
// HWND, and a subclass of a system control bound to its object, with every
// message routed through one virtual function and one guard, so that no C++
// exception unwinds through Win32 frames.
//
// Lifetime: an object that owns a window destroys it first, in its own
// destructor, while all of the object is alive; a subclass is removed before
// its object dies. No window procedure ever runs on a dead object.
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
/// from inside a catch block. An error raised while the display shows an
/// earlier one is not shown on top of it: a message box's own loop
/// dispatches the failing window's messages, and a throwing WM_PAINT would
/// open box after box.
void ShowCurrentException() noexcept;

/// The guard of every window procedure (Window's and Subclass's): runs
/// `handler`; when it throws, shows the error once and returns what
/// `fallback`, the default procedure, makes of the message. The default
/// procedure is what ends a throwing WM_PAINT: it validates the window,
/// where returning 0 would repaint, and show the error, for ever.
template <typename Handler, typename Fallback>
LRESULT GuardedMessage(Handler&& handler, Fallback&& fallback) noexcept {
  try {
    return handler();
  } catch (...) {
    ShowCurrentException();
  }
  return fallback();
}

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
  /// Unbinds and destroys a window the derived class left alive; that
  /// class's part is gone by then, so its handlers see nothing of it.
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
  /// Destroys the window, and with it its children, now: the first thing
  /// the destructor of a derived class with state of its own does, so that
  /// the window's last messages find the whole object.
  void DestroyOwnWindow() noexcept;

  HWND hwnd_ = nullptr;

 private:
  static LRESULT CALLBACK StaticProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
};

/// A subclass of one control of a system class (an EDIT, a BUTTON): each of
/// its messages goes to OnMessage first, under the same guard as Window's.
/// It is removed at the control's WM_NCDESTROY or when the object dies,
/// whichever comes first.
class Subclass {
 public:
  Subclass() = default;
  Subclass(const Subclass&) = delete;
  Subclass& operator=(const Subclass&) = delete;
  /// Removes the subclass; the control goes on with its own procedure.
  virtual ~Subclass();

  /// Subclasses `control`; false when it cannot be (or one is in place).
  bool Attach(HWND control);
  /// Removes the subclass now (nothing when there is none).
  void Detach();
  /// The subclassed control; nullptr before Attach and once it is gone.
  HWND subclassed() const { return control_; }

 protected:
  /// One message (never WM_NCDESTROY, which detaches); the default passes
  /// it on to the control's own procedure (DefSubclassProc).
  virtual LRESULT OnMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT CALLBACK Proc(HWND control, UINT msg, WPARAM wp, LPARAM lp,
                               UINT_PTR id, DWORD_PTR data);
  HWND control_ = nullptr;
};

}  // namespace ui
