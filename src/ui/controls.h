// The controls of our windowing layer. Each is a real child window whose
// window text is what it shows, so screen readers and test drivers read it.
#pragma once

#include <windows.h>
// The headers below need the types of windows.h.
#include <commctrl.h>
#include <uxtheme.h>

#include <string>

#include "ui/window.h"

namespace ui {

/// An owned GDI font.
class Font {
 public:
  Font() = default;
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  /// Creates `face` with character height `height` (negative: em height, as
  /// LOGFONT has it), default character set.
  void Create(const wchar_t* face, int height, bool bold);
  HFONT handle() const { return font_; }

 private:
  HFONT font_ = nullptr;
};

/// The text height (tmHeight) of `font` on the screen.
int ScreenTextHeight(HFONT font);
/// The screen's vertical dots per inch.
int ScreenDpi();

/// Applies `font` to `hwnd` without repainting it yet.
void SetControlFont(HWND hwnd, HFONT font);

/// A flat, borderless, caption-less container filling its parent's client
/// area. Notifications of its children go on to its own parent.
class Panel : public Window {
 public:
  bool Create(HWND parent, int width, int height);

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
};

/// A static text control. Its window is its parent's to destroy: nothing of
/// the window refers back to the object.
struct Label {
  HWND hwnd = nullptr;
  COLORREF color = CLR_DEFAULT;  ///< CLR_DEFAULT: the window-text colour
  bool Create(HWND parent, int id, const wchar_t* text, int x, int y, int w,
              int h, HFONT font);
};

/// 32 x 32 images; owns the list.
class ImageList {
 public:
  ImageList() = default;
  ~ImageList();
  ImageList(const ImageList&) = delete;
  ImageList& operator=(const ImageList&) = delete;
  /// Creates the list with `index` empty places, then the icon resource
  /// `iconId` at place `index`. False when the icon cannot be loaded.
  bool CreateWithImageAt(int index, int iconId);
  HIMAGELIST handle() const { return list_; }
  static constexpr int kSize = 32;

 private:
  HIMAGELIST list_ = nullptr;
};

/// A push button drawn with an image left of its caption (see rules.h for
/// the layout), a hand cursor and an engraved caption while disabled. Its
/// window text is the caption. Owns its window.
class ImageButton : private Subclass {
 public:
  ImageButton() = default;
  /// Destroys the button's window.
  ~ImageButton() override;
  bool Create(HWND parent, int id, const wchar_t* caption, int x, int y, int w,
              int h, HFONT font);
  HWND hwnd() const { return subclassed(); }
  void SetImage(const ImageList* images, int index);
  /// The hint is stored only; it is never shown as a tooltip.
  void SetHint(const std::wstring& hint) { hint_ = hint; }
  const std::wstring& Hint() const { return hint_; }
  std::wstring Caption() const;
  void SetCaption(const std::wstring& caption);
  /// Draws the button; call from the parent's WM_DRAWITEM.
  void Draw(const DRAWITEMSTRUCT& item) const;
  /// Where Draw puts the caption now, in client coordinates: its height is
  /// one text line unless the caption wraps.
  RECT CaptionRect() const;

 private:
  static constexpr UINT kCaptionFlags = DT_CENTER | DT_WORDBREAK | DT_NOPREFIX;
  /// The part of `bounds` the button's look leaves for image and caption.
  RECT ContentRect(HDC dc, HTHEME theme, int state, const RECT& bounds) const;
  /// The caption's rectangle (and the image's in `image`) within `bounds`.
  RECT LayOut(HDC dc, HTHEME theme, int state, const RECT& bounds,
              RECT* image) const;
  LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) override;
  const ImageList* images_ = nullptr;
  int imageIndex_ = -1;
  std::wstring hint_;
  bool hot_ = false;
};

/// A single-line edit for a folder path with a folder-picker button at its
/// right end, file-system folder auto-suggest, shell drop and Alt+Down. A
/// sunken frame holds the borderless EDIT and the picker side by side. Owns
/// the frame, and with it the EDIT and the picker.
class FolderEdit : public Window, private Subclass {
 public:
  FolderEdit() = default;
  /// Destroys the frame, the EDIT and the picker.
  ~FolderEdit() override;
  bool Create(HWND owner, HWND parent, int id, int pickerId, int x, int y,
              int w, int h, HFONT font);
  /// The EDIT itself (its window text is the folder text).
  HWND edit() const { return subclassed(); }
  HWND picker() const { return picker_; }
  std::wstring Text() const;
  void SetText(const std::wstring& text);
  /// Opens the folder browser and applies its result (see rules.h).
  void Browse();
  /// The shell's part, once COM is there: folder auto-suggest and shell
  /// drop. Both load the shell's DLLs, so the window shows before them.
  void EnableShellHelp();
  /// Result of the last SHAutoComplete call.
  HRESULT autoCompleteResult() const { return autoComplete_; }

 private:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override;
  /// The EDIT's messages.
  LRESULT OnMessage(HWND edit, UINT msg, WPARAM wp, LPARAM lp) override;
  void DropFiles(HDROP drop);
  void KeepFirstLine();

  HWND owner_ = nullptr;
  HWND picker_ = nullptr;
  std::wstring lastChosen_;
  HRESULT autoComplete_ = E_FAIL;
};

}  // namespace ui
