// The windowing layer on the real Win32 API (runs under Wine in the Windows
// build).
#include <windows.h>
// The headers below need the types of windows.h.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <uxtheme.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/controls.h"
#include "ui/rules.h"
#include "ui/window.h"

namespace {

std::vector<std::wstring> g_shown;
void RecordError(const std::wstring& message) { g_shown.push_back(message); }

class ThrowingWindow : public ui::Window {
 public:
  bool Create() {
    RegisterClassOnce(L"ZeduzazuTestWindow", nullptr);
    return Window::Create(L"ZeduzazuTestWindow", L"", WS_OVERLAPPEDWINDOW, 0, 0,
                          0, 100, 100, nullptr, nullptr);
  }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_APP)
      throw std::runtime_error("Dosya a\xC3\xA7\xC4\xB1lamad\xC4\xB1");
    if (msg == WM_APP + 1) throw 42;
    if (msg == WM_APP + 3) {
      try {
        throw std::runtime_error("Ayar okunamad\xC4\xB1");
      } catch (...) {
        std::throw_with_nested(std::runtime_error(
            "Form a\xC3\xA7\xC4\xB1l\xC4\xB1\xC5\x9F\xC4\xB1"));
      }
    }
    if (msg == WM_APP + 2) return 7;
    return Window::HandleMessage(msg, wp, lp);
  }
};

TEST(HandlerBoundary, ErrorIsShownAndTheProgramGoesOn) {
  g_shown.clear();
  ui::SetErrorDisplay(RecordError);
  ThrowingWindow window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP, 0, 0), 0);
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP + 1, 0, 0), 0);
  // The window still works after both.
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP + 2, 0, 0), 7);
  ASSERT_EQ(g_shown.size(), 2u);
  EXPECT_EQ(g_shown[0], L"Dosya a\u00e7\u0131lamad\u0131");  // UTF-8 decoded
  EXPECT_FALSE(g_shown[1].empty());
  ui::SetErrorDisplay(nullptr);
}

TEST(HandlerBoundary, AWrappedErrorIsShownByItsInnermostMessage) {
  g_shown.clear();
  ui::SetErrorDisplay(RecordError);
  ThrowingWindow window;
  ASSERT_TRUE(window.Create());
  EXPECT_EQ(SendMessageW(window.hwnd(), WM_APP + 3, 0, 0), 0);
  EXPECT_EQ(g_shown, std::vector<std::wstring>{L"Ayar okunamad\u0131"});
  ui::SetErrorDisplay(nullptr);
}

TEST(HandlerBoundary, GuardedReportsWhetherItThrew) {
  g_shown.clear();
  ui::SetErrorDisplay(RecordError);
  EXPECT_TRUE(ui::Guarded([] {}));
  EXPECT_FALSE(ui::Guarded([] { throw std::runtime_error("x"); }));
  EXPECT_EQ(g_shown, std::vector<std::wstring>{L"x"});
  ui::SetErrorDisplay(nullptr);
}

TEST(HandlerBoundary, ErrorWhileTheBoxIsOpenIsNotShownOnTopOfIt) {
  // A display that, while it is open, lets the window fail once more, as a
  // message box's loop may dispatch a message whose handler throws.
  static HWND failing = nullptr;
  g_shown.clear();
  ui::SetErrorDisplay([](const std::wstring& message) {
    g_shown.push_back(message);
    if (g_shown.size() == 1)
      SendMessageW(failing, WM_APP + 1, 0, 0);  // throws 42 inside the box
  });
  ThrowingWindow window;
  ASSERT_TRUE(window.Create());
  failing = window.hwnd();
  SendMessageW(window.hwnd(), WM_APP, 0, 0);
  // Once the box is closed, the next error is shown again.
  SendMessageW(window.hwnd(), WM_APP, 0, 0);
  const std::wstring text = L"Dosya a\u00e7\u0131lamad\u0131";
  EXPECT_EQ(g_shown, (std::vector<std::wstring>{text, text}));
  ui::SetErrorDisplay(nullptr);
}

// A throwing WM_PAINT, in each kind of window procedure the layer has: our
// own window class, and a subclass of a system control (the folder edit's
// EDIT, the start button's BUTTON).
int g_paints = 0;
int g_displays = 0;

// As a message box does: while it is open, its own loop dispatches the
// program's messages, among them the failing window's WM_PAINT.
void ModalDisplay(const std::wstring&) {
  static int depth = 0;
  ++g_displays;
  if (depth > 2) return;  // a stack of boxes is the fault; keep it finite
  ++depth;
  MSG msg;
  for (int i = 0; i < 20 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
    DispatchMessageW(&msg);
  --depth;
}

class PaintFailsWindow : public ui::Window {
 public:
  bool Create(HWND parent) {
    RegisterClassOnce(L"ZeduzazuPaintFails", nullptr);
    return Window::Create(L"ZeduzazuPaintFails", L"", WS_CHILD | WS_VISIBLE, 0,
                          0, 0, 80, 30, parent, nullptr);
  }

 protected:
  LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_PAINT) {
      ++g_paints;
      throw std::runtime_error("paint");
    }
    return Window::HandleMessage(msg, wp, lp);
  }
};

class PaintFailsSubclass : public ui::Subclass {
 protected:
  LRESULT OnMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_PAINT) {
      ++g_paints;
      throw std::runtime_error("paint");
    }
    return Subclass::OnMessage(control, msg, wp, lp);
  }
};

HWND MakeControl(const wchar_t* cls, HWND parent) {
  return CreateWindowExW(0, cls, L"x", WS_CHILD | WS_VISIBLE, 0, 40, 80, 30,
                         parent, nullptr, GetModuleHandleW(nullptr), nullptr);
}

TEST(HandlerBoundary, ThrowingPaintShowsTheErrorOnceAndIsNotRepeated) {
  ThrowingWindow host;
  ASSERT_TRUE(host.Create());
  ShowWindow(host.hwnd(), SW_SHOWNOACTIVATE);
  ui::SetErrorDisplay(ModalDisplay);
  enum class Kind { OwnClass, EditSubclass, ButtonSubclass };
  struct Case {
    const char* name;
    Kind kind;
  } const cases[] = {
      {"our window class", Kind::OwnClass},
      {"a subclassed EDIT", Kind::EditSubclass},
      {"a subclassed BUTTON", Kind::ButtonSubclass},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PaintFailsWindow own;
    PaintFailsSubclass subclass;
    HWND target = nullptr;
    if (c.kind == Kind::OwnClass) {
      ASSERT_TRUE(own.Create(host.hwnd()));
      target = own.hwnd();
    } else {
      target = MakeControl(c.kind == Kind::EditSubclass ? L"EDIT" : L"BUTTON",
                           host.hwnd());
      ASSERT_TRUE(subclass.Attach(target));
    }
    g_paints = 0;
    g_displays = 0;
    InvalidateRect(target, nullptr, TRUE);
    UpdateWindow(target);
    MSG msg;
    for (int i = 0; i < 50 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i)
      DispatchMessageW(&msg);
    EXPECT_EQ(g_displays, 1);
    // The default procedure validated the window: no paint is pending, and
    // only the one dispatched while the box was open came after the first.
    EXPECT_FALSE(GetUpdateRect(target, nullptr, FALSE));
    EXPECT_GE(g_paints, 1);
    EXPECT_LE(g_paints, 2);
    if (c.kind != Kind::OwnClass) DestroyWindow(target);
  }
  ui::SetErrorDisplay(nullptr);
}

// The lifetime rule: an object that owns a window destroys it in its
// destructor, and a subclass never outlives its object. Each control is
// destroyed here with its windows alive.
TEST(Lifetime, ControlsTakeTheirWindowsWithThem) {
  ThrowingWindow parent;
  ASSERT_TRUE(parent.Create());
  ui::Font font;
  font.Create(L"Tahoma", -11, true);
  {
    SCOPED_TRACE("image button");
    auto button = std::make_unique<ui::ImageButton>();
    ASSERT_TRUE(button->Create(parent.hwnd(), 20, L"Ba\u015fla", 0, 0, 209, 57,
                               font.handle()));
    const HWND window = button->hwnd();
    button.reset();
    EXPECT_FALSE(IsWindow(window));
  }
  {
    SCOPED_TRACE("folder edit");
    auto edit = std::make_unique<ui::FolderEdit>();
    ASSERT_TRUE(edit->Create(parent.hwnd(), parent.hwnd(), 10, 11, 0, 60, 489,
                             21, font.handle()));
    const HWND windows[] = {edit->hwnd(), edit->edit(), edit->picker()};
    edit.reset();
    for (HWND window : windows) EXPECT_FALSE(IsWindow(window));
  }
  EXPECT_TRUE(IsWindow(parent.hwnd()));  // the parent is left alone
}

class CountingSubclass : public ui::Subclass {
 public:
  explicit CountingSubclass(int* count) : count_(count) {}

 protected:
  LRESULT OnMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_APP) ++*count_;
    return Subclass::OnMessage(control, msg, wp, lp);
  }

 private:
  int* count_;
};

TEST(Lifetime, SubclassGoesWithItsObjectAndLetsGoOfADestroyedControl) {
  ThrowingWindow parent;
  ASSERT_TRUE(parent.Create());
  const HWND edit = MakeControl(L"EDIT", parent.hwnd());
  ASSERT_TRUE(edit);
  const LONG_PTR ownProcedure = GetWindowLongPtrW(edit, GWLP_WNDPROC);
  int count = 0;
  {
    CountingSubclass subclass(&count);
    ASSERT_TRUE(subclass.Attach(edit));
    EXPECT_FALSE(subclass.Attach(edit));  // one control per object
    SendMessageW(edit, WM_APP, 0, 0);
    EXPECT_EQ(count, 1);
  }
  // The object died, the control lives on with its own procedure.
  EXPECT_EQ(GetWindowLongPtrW(edit, GWLP_WNDPROC), ownProcedure);
  SendMessageW(edit, WM_APP, 0, 0);
  EXPECT_EQ(count, 1);
  SetWindowTextW(edit, L"C:\\Apps");
  wchar_t text[16] = {};
  GetWindowTextW(edit, text, 16);
  EXPECT_STREQ(text, L"C:\\Apps");

  // The control dies first: the object lets go of it at its last message.
  CountingSubclass subclass(&count);
  ASSERT_TRUE(subclass.Attach(edit));
  DestroyWindow(edit);
  EXPECT_EQ(subclass.subclassed(), nullptr);
}

class FolderEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent_.Create());
    font_.Create(L"Tahoma", -11, true);
    ASSERT_TRUE(edit_.Create(parent_.hwnd(), parent_.hwnd(), 10, 11, 0, 0, 489,
                             21, font_.handle()));
    edit_.EnableShellHelp();
  }
  std::wstring Text() { return edit_.Text(); }

  ThrowingWindow parent_;
  ui::Font font_;
  ui::FolderEdit edit_;
};

TEST_F(FolderEditTest, LineBreakAndTheRestAreDropped) {
  SetWindowTextW(edit_.edit(), L"C:\\Apps\r\nD:\\Other");
  EXPECT_EQ(Text(), L"C:\\Apps");
}

TEST_F(FolderEditTest, EnterAndEscDoNothing) {
  edit_.SetText(L"C:\\Apps");
  SendMessageW(edit_.edit(), WM_CHAR, L'\r', 0);
  SendMessageW(edit_.edit(), WM_CHAR, 0x1B, 0);
  SendMessageW(edit_.edit(), WM_CHAR, L'\n', 0);
  EXPECT_EQ(Text(), L"C:\\Apps");
}

TEST_F(FolderEditTest, AutoSuggestIsRequested) {
  EXPECT_TRUE(SUCCEEDED(edit_.autoCompleteResult()));
}

// Builds the block the shell hands over with WM_DROPFILES.
HDROP MakeDrop(const std::vector<std::wstring>& items) {
  size_t chars = 1;
  for (const auto& item : items) chars += item.size() + 1;
  HGLOBAL block =
      GlobalAlloc(GHND, sizeof(DROPFILES) + chars * sizeof(wchar_t));
  auto* drop = static_cast<DROPFILES*>(GlobalLock(block));
  drop->pFiles = sizeof(DROPFILES);
  drop->fWide = TRUE;
  auto* text = reinterpret_cast<wchar_t*>(drop + 1);
  for (const auto& item : items) {
    std::memcpy(text, item.c_str(), (item.size() + 1) * sizeof(wchar_t));
    text += item.size() + 1;
  }
  GlobalUnlock(block);
  return static_cast<HDROP>(block);
}

TEST_F(FolderEditTest, DropTakesTheFirstItemsFolder) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring folder = windows;
  struct Case {
    std::vector<std::wstring> items;
    std::wstring text;
  } const cases[] = {
      {{folder, L"C:\\"}, folder},                // a folder itself
      {{folder + L"\\"}, folder},                 // no trailing "\"
      {{folder + L"\\win.ini", folder}, folder},  // a file: its folder
      {{L"C:\\"}, L"C:\\"},                       // a drive root keeps it
  };
  for (const Case& c : cases) {
    edit_.SetText(L"before");
    SendMessageW(edit_.edit(), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(MakeDrop(c.items)), 0);
    EXPECT_EQ(Text(), c.text) << c.items[0];
  }
}

// The start button's caption must fit beside its image on one line at 96
// dpi: its room is what the button's look leaves inside its border (the
// theme's content rectangle, or the classic 3-px border), not a guess.
class StartButtonCaption : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent_.Create());
    // Tahoma bold 8 pt at 96 dpi, as the main window makes it.
    font_.Create(L"Tahoma", -11, true);
    ASSERT_TRUE(
        button_.Create(parent_.hwnd(), 20, L"", 0, 0, 209, 57, font_.handle()));
    lineHeight_ = ui::ScreenTextHeight(font_.handle());
  }
  ThrowingWindow parent_;
  ui::Font font_;
  ui::ImageButton button_;
  int lineHeight_ = 0;
};

TEST_F(StartButtonCaption, OneLineAt96DpiThemedAndClassic) {
  ASSERT_EQ(ui::ScreenDpi(), 96);
  ASSERT_EQ(lineHeight_, ui::kDesignTextHeight);
  const wchar_t* const captions[] = {
      L"Zeduzazu Fix \u0130\u015flemine Ba\u015fla",  // idle
      L"\u0130\u015flem tamamlan\u0131yor...",        // busy
  };
  // A blank theme name turns the visual styles off for this button only.
  const wchar_t* const looks[] = {nullptr, L" "};
  for (const wchar_t* look : looks) {
    SCOPED_TRACE(look ? "classic" : "themed");
    if (look) {
      ASSERT_EQ(SetWindowTheme(button_.hwnd(), look, look), S_OK);
    }
    HTHEME theme = OpenThemeData(button_.hwnd(), L"BUTTON");
    EXPECT_EQ(theme != nullptr, look == nullptr);  // the look under test
    if (theme) CloseThemeData(theme);
    for (const wchar_t* caption : captions) {
      button_.SetCaption(caption);
      const RECT text = button_.CaptionRect();
      EXPECT_EQ(text.bottom - text.top, lineHeight_) << "wrapped: " << caption;
      // Inside the button, right of the 32-px image and its 4-px gap.
      EXPECT_GE(text.left, 3 + 32 + 4);
      EXPECT_LE(text.right, 209 - 3);
    }
  }
}

}  // namespace
