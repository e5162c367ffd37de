#include "ui/controls.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <uxtheme.h>
#include <vssym32.h>
#include <windowsx.h>

#include <memory>
#include <vector>

#include "platform/shell_calls.h"
#include "platform/system_library.h"
#include "ui/common_controls.h"
#include "ui/rules.h"

namespace ui {
namespace {

std::wstring WindowText(HWND hwnd) {
  const int n = GetWindowTextLengthW(hwnd);
  std::wstring text(static_cast<size_t>(n) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(hwnd, text.data(), n + 1)));
  return text;
}

bool IsExistingFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

struct ScreenDc {
  HDC dc = GetDC(nullptr);
  ~ScreenDc() { ReleaseDC(nullptr, dc); }
};

// The visual styles service. uxtheme is no known DLL, so it is not imported
// (Windows would look for it beside the program first): it is loaded at the
// first button drawn, from the system folder only.
struct ThemeApi {
  decltype(&::IsAppThemed) isAppThemed;
  decltype(&::OpenThemeData) open;
  decltype(&::CloseThemeData) close;
  decltype(&::IsThemeBackgroundPartiallyTransparent) partiallyTransparent;
  decltype(&::DrawThemeParentBackground) drawParentBackground;
  decltype(&::DrawThemeBackground) drawBackground;
  decltype(&::GetThemeBackgroundContentRect) contentRect;

  bool complete() const {
    return isAppThemed && open && close && partiallyTransparent &&
           drawParentBackground && drawBackground && contentRect;
  }
};

const ThemeApi& Theme() {
  static const ThemeApi api = [] {
    using platform::SystemFunction;
    const wchar_t* dll = L"uxtheme.dll";
    ThemeApi t;
    t.isAppThemed = SystemFunction<decltype(t.isAppThemed)>(dll, "IsAppThemed");
    t.open = SystemFunction<decltype(t.open)>(dll, "OpenThemeData");
    t.close = SystemFunction<decltype(t.close)>(dll, "CloseThemeData");
    t.partiallyTransparent = SystemFunction<decltype(t.partiallyTransparent)>(
        dll, "IsThemeBackgroundPartiallyTransparent");
    t.drawParentBackground = SystemFunction<decltype(t.drawParentBackground)>(
        dll, "DrawThemeParentBackground");
    t.drawBackground =
        SystemFunction<decltype(t.drawBackground)>(dll, "DrawThemeBackground");
    t.contentRect = SystemFunction<decltype(t.contentRect)>(
        dll, "GetThemeBackgroundContentRect");
    return t;
  }();
  return api;
}

// The button's theme; none (the classic look) without visual styles.
struct ThemeHandle {
  HTHEME theme = nullptr;
  explicit ThemeHandle(HWND hwnd) {
    const ThemeApi& api = Theme();
    if (api.complete() && api.isAppThemed()) theme = api.open(hwnd, L"BUTTON");
  }
  ~ThemeHandle() {
    if (theme) Theme().close(theme);
  }
  ThemeHandle(const ThemeHandle&) = delete;
  ThemeHandle& operator=(const ThemeHandle&) = delete;
};

struct SelectInDc {
  HDC dc;
  HGDIOBJ old;
  SelectInDc(HDC d, HGDIOBJ obj) : dc(d), old(SelectObject(d, obj)) {}
  ~SelectInDc() { SelectObject(dc, old); }
};

struct PidlDeleter {
  void operator()(ITEMIDLIST* p) const { platform::sys::CoTaskMemFree(p); }
};
using Pidl = std::unique_ptr<ITEMIDLIST, PidlDeleter>;

constexpr int kImageGap = 4;

int PushButtonState(UINT itemState, bool hot) {
  return (itemState & ODS_DISABLED)   ? PBS_DISABLED
         : (itemState & ODS_SELECTED) ? PBS_PRESSED
         : hot                        ? PBS_HOT
         : (itemState & ODS_FOCUS)    ? PBS_DEFAULTED
                                      : PBS_NORMAL;
}

}  // namespace

// --- Font -------------------------------------------------------------------

Font::~Font() {
  if (font_) DeleteObject(font_);
}

void Font::Create(const wchar_t* face, int height, bool bold) {
  LOGFONTW lf{};
  lf.lfHeight = height;
  lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
  lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  lf.lfQuality = DEFAULT_QUALITY;
  lstrcpynW(lf.lfFaceName, face, LF_FACESIZE);
  if (font_) DeleteObject(font_);
  font_ = CreateFontIndirectW(&lf);
}

int ScreenTextHeight(HFONT font) {
  ScreenDc screen;
  SelectInDc select(screen.dc, font);
  TEXTMETRICW tm{};
  GetTextMetricsW(screen.dc, &tm);
  return tm.tmHeight;
}

int ScreenDpi() {
  ScreenDc screen;
  return GetDeviceCaps(screen.dc, LOGPIXELSY);
}

void SetControlFont(HWND hwnd, HFONT font) {
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
}

// --- Panel ------------------------------------------------------------------

bool Panel::Create(HWND parent, int width, int height) {
  RegisterClassOnce(L"ZeduzazuPanel", nullptr);
  // CONTROLPARENT lets the dialog manager step into the panel for Tab.
  return Window::Create(
      L"ZeduzazuPanel", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
      WS_EX_CONTROLPARENT, 0, 0, width, height, parent, nullptr);
}

LRESULT Panel::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
    case WM_NOTIFY:
    case WM_DRAWITEM:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetParent(hwnd_), msg, wp, lp);
  }
  return Window::HandleMessage(msg, wp, lp);
}

// --- Label ------------------------------------------------------------------

bool Label::Create(HWND parent, int id, const wchar_t* text, int x, int y,
                   int w, int h, HFONT font) {
  hwnd = CreateWindowExW(
      0, L"STATIC", text, WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, x, y,
      w, h, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), nullptr);
  if (hwnd) SetControlFont(hwnd, font);
  return hwnd != nullptr;
}

// --- ImageList --------------------------------------------------------------

ImageList::~ImageList() {
  if (list_) ui::comctl::ImageList_Destroy(list_);
}

bool ImageList::CreateWithImageAt(int index, int iconId) {
  list_ = ui::comctl::ImageList_Create(kSize, kSize, ILC_COLOR32, index + 1, 0);
  if (!list_) return false;
  // The places before the button's image stay empty (fully transparent);
  // nothing shows them.
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = kSize * (index > 0 ? index : 1);
  bi.bmiHeader.biHeight = kSize;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP blank =
      CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!blank) return false;
  // All the places before it in one call: a strip `index` images wide.
  if (index > 0 && ui::comctl::ImageList_Add(list_, blank, nullptr) != 0) {
    DeleteObject(blank);
    return false;
  }
  DeleteObject(blank);
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId),
                 IMAGE_ICON, kSize, kSize, LR_DEFAULTCOLOR));
  if (!icon) return false;
  const int at = ui::comctl::ImageList_ReplaceIcon(list_, -1, icon);
  DestroyIcon(icon);
  return at == index;
}

// --- ImageButton ------------------------------------------------------------

ImageButton::~ImageButton() {
  // Its WM_NCDESTROY removes the subclass while the button is whole.
  if (HWND button = hwnd()) DestroyWindow(button);
}

bool ImageButton::Create(HWND parent, int id, const wchar_t* caption, int x,
                         int y, int w, int h, HFONT font) {
  HWND button = CreateWindowExW(
      0, L"BUTTON", caption,
      WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON | BS_OWNERDRAW, x, y,
      w, h, parent, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), nullptr);
  if (!button) return false;
  if (!Attach(button)) {
    DestroyWindow(button);
    return false;
  }
  SetControlFont(button, font);
  return true;
}

void ImageButton::SetImage(const ImageList* images, int index) {
  images_ = images;
  imageIndex_ = index;
  InvalidateRect(hwnd(), nullptr, FALSE);
}

std::wstring ImageButton::Caption() const { return WindowText(hwnd()); }

void ImageButton::SetCaption(const std::wstring& caption) {
  SetWindowTextW(hwnd(), caption.c_str());
  InvalidateRect(hwnd(), nullptr, FALSE);
}

RECT ImageButton::ContentRect(HDC dc, HTHEME theme, int state,
                              const RECT& bounds) const {
  RECT content = bounds;
  // The caption's room is what the button's look leaves inside its border:
  // the theme's content rectangle, or the classic 3-px raised border.
  if (!theme || FAILED(Theme().contentRect(theme, dc, BP_PUSHBUTTON, state,
                                           &bounds, &content)))
    InflateRect(&content, -kClassicButtonBorder, -kClassicButtonBorder);
  return content;
}

RECT ImageButton::LayOut(HDC dc, HTHEME theme, int state, const RECT& bounds,
                         RECT* image) const {
  const RECT content = ContentRect(dc, theme, state, bounds);
  const int width = content.right - content.left;
  const int height = content.bottom - content.top;
  const std::wstring caption = Caption();
  RECT measure{0, 0, CaptionRoom(width, ImageList::kSize, kImageGap), 0};
  DrawTextW(dc, caption.c_str(), -1, &measure, kCaptionFlags | DT_CALCRECT);
  const ButtonLayout layout = LayOutImageButton(
      width, height, ImageList::kSize, measure.right - measure.left,
      measure.bottom - measure.top, kImageGap);
  if (image) {
    *image = {content.left + layout.image.left, content.top + layout.image.top,
              content.left + layout.image.right,
              content.top + layout.image.bottom};
  }
  return {content.left + layout.text.left, content.top + layout.text.top,
          content.left + layout.text.right, content.top + layout.text.bottom};
}

RECT ImageButton::CaptionRect() const {
  RECT bounds{};
  GetClientRect(hwnd(), &bounds);
  HDC dc = GetDC(hwnd());
  if (!dc) return {};
  RECT text{};
  {
    SelectInDc select(
        dc, reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
    ThemeHandle theme(hwnd());
    const UINT state = IsWindowEnabled(hwnd()) ? 0 : ODS_DISABLED;
    text =
        LayOut(dc, theme.theme, PushButtonState(state, hot_), bounds, nullptr);
  }
  ReleaseDC(hwnd(), dc);
  return text;
}

void ImageButton::Draw(const DRAWITEMSTRUCT& item) const {
  HDC dc = item.hDC;
  RECT rc = item.rcItem;
  const bool disabled = item.itemState & ODS_DISABLED;
  const bool pressed = item.itemState & ODS_SELECTED;
  const bool focused = item.itemState & ODS_FOCUS;

  ThemeHandle theme(hwnd());
  const int state = PushButtonState(item.itemState, hot_);
  if (theme.theme) {
    const ThemeApi& api = Theme();
    if (api.partiallyTransparent(theme.theme, BP_PUSHBUTTON, state))
      api.drawParentBackground(hwnd(), dc, &rc);
    api.drawBackground(theme.theme, dc, BP_PUSHBUTTON, state, &rc, nullptr);
  } else {
    FillRect(dc, &rc, GetSysColorBrush(COLOR_BTNFACE));
    UINT flags = DFCS_BUTTONPUSH | (pressed ? DFCS_PUSHED : 0);
    RECT frame = rc;
    if (focused) {
      // The classic look of the focused button: an extra dark outline.
      FrameRect(dc, &frame, GetSysColorBrush(COLOR_WINDOWFRAME));
      InflateRect(&frame, -1, -1);
    }
    DrawFrameControl(dc, &frame, DFC_BUTTON, flags);
  }

  const std::wstring caption = Caption();
  SelectInDc select(
      dc, reinterpret_cast<HFONT>(SendMessageW(hwnd(), WM_GETFONT, 0, 0)));
  RECT image{};
  RECT text = LayOut(dc, theme.theme, state, rc, &image);
  const int shift = pressed && !theme.theme ? 1 : 0;
  OffsetRect(&image, shift, shift);
  OffsetRect(&text, shift, shift);

  if (images_ && imageIndex_ >= 0)  // full colours even when disabled
    ui::comctl::ImageList_Draw(images_->handle(), imageIndex_, dc, image.left, image.top,
                   ILD_NORMAL);

  SetBkMode(dc, TRANSPARENT);
  if (disabled) {
    // Engraved: a highlight copy one pixel down-right, the shadow on top.
    RECT light = text;
    OffsetRect(&light, 1, 1);
    SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
    DrawTextW(dc, caption.c_str(), -1, &light, kCaptionFlags);
    SetTextColor(dc, GetSysColor(COLOR_BTNSHADOW));
  } else {
    SetTextColor(dc, GetSysColor(COLOR_BTNTEXT));
  }
  DrawTextW(dc, caption.c_str(), -1, &text, kCaptionFlags);

  if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
    RECT f = rc;
    InflateRect(&f, -4, -4);
    DrawFocusRect(dc, &f);
  }
}

LRESULT ImageButton::OnMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_SETCURSOR:
      if (LOWORD(lp) == HTCLIENT) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_MOUSEMOVE:
      if (!hot_) {
        hot_ = true;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        TrackMouseEvent(&track);
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      hot_ = false;
      InvalidateRect(hwnd, nullptr, FALSE);
      break;
    case WM_SETTEXT: {
      // Owner-drawn buttons do not repaint on a new caption by themselves.
      const LRESULT r = ui::comctl::DefSubclassProc(hwnd, msg, wp, lp);
      InvalidateRect(hwnd, nullptr, FALSE);
      return r;
    }
  }
  return ui::comctl::DefSubclassProc(hwnd, msg, wp, lp);
}

// --- FolderEdit -------------------------------------------------------------

FolderEdit::~FolderEdit() { DestroyOwnWindow(); }

bool FolderEdit::Create(HWND owner, HWND parent, int id, int pickerId, int x,
                        int y, int w, int h, HFONT font) {
  owner_ = owner;
  RegisterClassOnce(L"ZeduzazuFolderEdit", nullptr);
  // The frame: sunken like an edit; CONTROLPARENT lets Tab reach the EDIT.
  if (!Window::Create(
          L"ZeduzazuFolderEdit", L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN,
          WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT, x, y, w, h, parent, nullptr))
    return false;
  RECT client{};
  GetClientRect(hwnd_, &client);
  const int side = client.bottom - client.top;
  // Side by side rather than the picker inside the EDIT: the edit class
  // paints with its parent's DC and would paint over a child of its own.
  HWND edit = CreateWindowExW(
      0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
      0, client.right - side, side, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)),
      GetModuleHandleW(nullptr), nullptr);
  // The EDIT is the frame's child: destroying the frame takes it.
  if (!edit || !Attach(edit)) return false;
  SetControlFont(edit, font);
  // The picker takes no Tab stop of its own.
  picker_ = CreateWindowExW(
      0, L"BUTTON", L"\u2026", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON,
      client.right - side, 0, side, side, hwnd_,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(pickerId)),
      GetModuleHandleW(nullptr), nullptr);
  if (!picker_) return false;
  SetControlFont(picker_, font);
  return true;
}

void FolderEdit::EnableShellHelp() {
  if (SUCCEEDED(autoComplete_)) return;
  autoComplete_ = platform::sys::SHAutoComplete(edit(), SHACF_FILESYS_DIRS);
  platform::sys::DragAcceptFiles(edit(), TRUE);
}

LRESULT FolderEdit::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      if (reinterpret_cast<HWND>(lp) == picker_ && HIWORD(wp) == BN_CLICKED) {
        Browse();
        return 0;
      }
      return SendMessageW(GetParent(hwnd_), msg, wp, lp);
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
      return SendMessageW(GetParent(hwnd_), msg, wp, lp);
    case WM_SETFOCUS:
      SetFocus(edit());
      return 0;
  }
  return Window::HandleMessage(msg, wp, lp);
}

std::wstring FolderEdit::Text() const { return WindowText(edit()); }

void FolderEdit::SetText(const std::wstring& text) {
  SetWindowTextW(edit(), text.c_str());
}

void FolderEdit::KeepFirstLine() {
  const std::wstring text = Text();
  const std::wstring kept = FirstLine(text);
  if (kept != text) SetText(kept);
}

void FolderEdit::DropFiles(HDROP drop) {
  std::wstring item;
  const UINT n = platform::sys::DragQueryFileW(drop, 0, nullptr, 0);
  if (n > 0) {
    item.resize(n + 1);
    item.resize(platform::sys::DragQueryFileW(drop, 0, item.data(), n + 1));
  }
  platform::sys::DragFinish(drop);
  if (item.empty()) return;
  SetText(DroppedFolder(item, IsExistingFolder(item)));
}

namespace {

int CALLBACK BrowseCallback(HWND dialog, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) {
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
    RECT work{}, rc{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    GetWindowRect(dialog, &rc);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    SetWindowPos(dialog, nullptr, work.left + (work.right - work.left - w) / 2,
                 work.top + (work.bottom - work.top - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  return 0;
}

std::wstring ItemPath(const ITEMIDLIST* pidl) {
  std::vector<wchar_t> buffer(32768, L'\0');
  if (platform::sys::SHGetPathFromIDListEx(pidl, buffer.data(),
                            static_cast<DWORD>(buffer.size()), GPFIDL_DEFAULT))
    return buffer.data();
  // Outside the file system: the shell's parsing name ("::{...}").
  wchar_t* name = nullptr;
  std::wstring result;
  if (SUCCEEDED(
          platform::sys::SHGetNameFromIDList(
              pidl, SIGDN_DESKTOPABSOLUTEPARSING, &name)) &&
      name) {
    result = name;
    platform::sys::CoTaskMemFree(name);
  }
  return result;
}

}  // namespace

void FolderEdit::Browse() {
  const std::wstring start =
      BrowseStartFolder(Text(), lastChosen_, IsExistingFolder);
  BROWSEINFOW info{};
  info.hwndOwner = owner_;
  info.pidlRoot = nullptr;  // the desktop
  info.ulFlags = BIF_NEWDIALOGSTYLE;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(start.c_str());
  Pidl chosen(platform::sys::SHBrowseForFolderW(&info));
  if (chosen) {
    const std::wstring path = WithoutTrailingSeparator(ItemPath(chosen.get()));
    SetText(path);
    if (IsExistingFolder(path)) lastChosen_ = path;
  }
  SetFocus(edit());
}

LRESULT FolderEdit::OnMessage(HWND edit, UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CHAR:
      // No default and no cancel button: Enter and Esc do nothing, and no
      // line break can be typed.
      if (wp == L'\r' || wp == L'\n' || wp == 0x1B) return 0;
      break;
    case WM_SYSKEYDOWN:
      if (wp == VK_DOWN) {
        Browse();
        return 0;
      }
      break;
    case WM_DROPFILES:
      DropFiles(reinterpret_cast<HDROP>(wp));
      return 0;
    case WM_SETTEXT:
      if (lp) {
        const std::wstring kept =
            FirstLine(reinterpret_cast<const wchar_t*>(lp));
        return ui::comctl::DefSubclassProc(edit, msg, wp,
                               reinterpret_cast<LPARAM>(kept.c_str()));
      }
      break;
    case WM_PASTE: {
      const LRESULT r = ui::comctl::DefSubclassProc(edit, msg, wp, lp);
      KeepFirstLine();
      return r;
    }
  }
  return ui::comctl::DefSubclassProc(edit, msg, wp, lp);
}

}  // namespace ui
