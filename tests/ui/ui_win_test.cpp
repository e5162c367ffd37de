// The windowing layer on the real Win32 API (runs under Wine in the Windows
// build).
#include <windows.h>
// The headers below need the types of windows.h.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <uxtheme.h>

#include <cstring>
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

TEST(HandlerBoundary, GuardedReportsWhetherItThrew) {
  g_shown.clear();
  ui::SetErrorDisplay(RecordError);
  EXPECT_TRUE(ui::Guarded([] {}));
  EXPECT_FALSE(ui::Guarded([] { throw std::runtime_error("x"); }));
  EXPECT_EQ(g_shown, std::vector<std::wstring>{L"x"});
  ui::SetErrorDisplay(nullptr);
}

class FolderEditTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(parent_.Create());
    font_.Create(L"Tahoma", -11, true);
    ASSERT_TRUE(edit_.Create(parent_.hwnd(), parent_.hwnd(), 10, 11, 0, 0, 489,
                             21, font_.handle()));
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
