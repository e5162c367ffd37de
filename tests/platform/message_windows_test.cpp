// The message windows, driven from a second thread that finds the dialog,
// reads its child windows and presses one of its buttons.
#include "platform/message_windows.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/scoped.h"
#include "platform/titles.h"

namespace {

using platform::MessageSpec;
using platform::MessageStyle;

// What the driver saw of the dialog before it acted.
struct Seen {
  bool found = false;
  HWND owner = nullptr;
  std::wstring caption;
  std::vector<std::wstring> statics;  // texts of Static children
  std::vector<std::wstring> buttons;  // texts of Button children
  bool hasIcon = false;               // a Static showing an icon
  HICON icon = nullptr;
  std::wstring defaultButton;  // the one drawn as the default
  RECT rect = {};
  bool stuck = false;  // the action did not end the dialog
};

enum class Action { Press, Escape, Close };

BOOL CALLBACK CollectChild(HWND child, LPARAM data) {
  Seen& seen = *reinterpret_cast<Seen*>(data);
  wchar_t className[64] = {};
  GetClassNameW(child, className, 64);
  wchar_t text[1024] = {};
  SendMessageW(child, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text));
  if (!IsWindowVisible(child)) return TRUE;
  const std::wstring name = className;
  if (_wcsicmp(className, L"Button") == 0) {
    seen.buttons.push_back(text);
    if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      seen.defaultButton = text;
    }
  } else if (_wcsicmp(className, L"Static") == 0) {
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if ((style & SS_TYPEMASK) == SS_ICON) {
      HICON icon =
          reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
      if (icon) {
        seen.hasIcon = true;
        seen.icon = icon;
      }
    } else if (text[0] != 0) {
      seen.statics.push_back(text);
    }
  }
  return TRUE;
}

struct ButtonSearch {
  std::wstring text;
  HWND button = nullptr;
};

BOOL CALLBACK FindButton(HWND child, LPARAM data) {
  ButtonSearch& search = *reinterpret_cast<ButtonSearch*>(data);
  wchar_t text[256] = {};
  GetWindowTextW(child, text, 256);
  if (search.text == text) {
    search.button = child;
    return FALSE;
  }
  return TRUE;
}

struct FindData {
  std::wstring caption;
  HWND found = nullptr;
};

BOOL CALLBACK FindOurDialog(HWND window, LPARAM data) {
  FindData& find = *reinterpret_cast<FindData*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[16] = {}, text[256] = {};
  GetClassNameW(window, className, 16);
  GetWindowTextW(window, text, 256);
  if (process == GetCurrentProcessId() && lstrcmpW(className, L"#32770") == 0 &&
      find.caption == text && IsWindowVisible(window)) {
    find.found = window;
    return FALSE;
  }
  return TRUE;
}

// Runs `show` on this thread while a driver thread waits for the dialog
// captioned `caption`, records what it sees, and acts on it.
Seen Drive(const std::wstring& caption, Action action,
           const std::wstring& button, const std::function<void()>& show) {
  Seen seen;
  std::thread driver([&] {
    FindData find;
    find.caption = caption;
    // A bound so a dialog that never comes cannot hang the run.
    for (int i = 0; i < 500 && !find.found; ++i) {
      Sleep(20);
      EnumWindows(FindOurDialog, reinterpret_cast<LPARAM>(&find));
    }
    if (!find.found) return;
    HWND dialog = find.found;
    Sleep(50);  // let the dialog finish its initialisation and positioning
    seen.found = true;
    seen.caption = caption;
    seen.owner = GetWindow(dialog, GW_OWNER);
    GetWindowRect(dialog, &seen.rect);
    EnumChildWindows(dialog, CollectChild, reinterpret_cast<LPARAM>(&seen));
    switch (action) {
      case Action::Escape: {
        // Esc goes to the control with the focus, as a key press does.
        GUITHREADINFO gui = {};
        gui.cbSize = sizeof(gui);
        GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &gui);
        HWND focus = gui.hwndFocus ? gui.hwndFocus : dialog;
        PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
        PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0010001);
        break;
      }
      case Action::Close:
        PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
        break;
      case Action::Press: {
        ButtonSearch target{button};
        EnumChildWindows(dialog, FindButton, reinterpret_cast<LPARAM>(&target));
        if (target.button) {
          PostMessageW(dialog, WM_COMMAND,
                       MAKEWPARAM(GetDlgCtrlID(target.button), BN_CLICKED),
                       reinterpret_cast<LPARAM>(target.button));
        }
        break;
      }
    }
    // If the dialog outlives its action, end it so the run goes on, and
    // let the test fail on `stuck`.
    for (int i = 0; i < 150 && IsWindow(dialog); ++i) Sleep(20);
    if (IsWindow(dialog)) {
      seen.stuck = true;
      PostMessageW(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED), 0);
      PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
  });
  show();
  driver.join();
  return seen;
}

RECT CentredIn(const RECT& area, const RECT& window) {
  const int w = window.right - window.left, h = window.bottom - window.top;
  RECT r;
  r.left = area.left + (area.right - area.left - w) / 2;
  r.top = area.top + (area.bottom - area.top - h) / 2;
  r.right = r.left + w;
  r.bottom = r.top + h;
  return r;
}

class MessageWindowsTest : public testing::Test {
 protected:
  void SetUp() override {
    // An owner away from the screen's centre, so "centred on the owner" and
    // "centred on its monitor" differ.
    owner_.reset(CreateWindowExW(0, L"STATIC", L"Owner of the messages",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300,
                                 200, nullptr, nullptr, nullptr, nullptr));
    ASSERT_TRUE(owner_.valid());
    SetActiveWindow(owner_.get());
    HMONITOR monitor =
        MonitorFromWindow(owner_.get(), MONITOR_DEFAULTTONEAREST);
    MONITORINFO info = {};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(monitor, &info));
    work_ = info.rcWork;
    screen_ = {0, 0, GetSystemMetrics(SM_CXSCREEN),
               GetSystemMetrics(SM_CYSCREEN)};
  }
  void ExpectCentredIn(const Seen& seen, const RECT& area) {
    const RECT want = CentredIn(area, seen.rect);
    EXPECT_NEAR(seen.rect.left, want.left, 1);
    EXPECT_NEAR(seen.rect.top, want.top, 1);
  }

  platform::ScopedWindow owner_;
  RECT work_ = {};
  RECT screen_ = {};
};

const std::wstring kQuestion =
    L"Fix i\u015flemine ba\u015flans\u0131n m\u0131?";

TEST_F(MessageWindowsTest, TheApplicationTitleComesFromTheExecutableName) {
  EXPECT_EQ(platform::ApplicationTitle(), L"platform_tests");
}

// Both kinds of window: the task dialog (with visual styles) and the
// classic box. Captions, texts and buttons are the same in both.
class BothStyles : public MessageWindowsTest,
                   public testing::WithParamInterface<MessageStyle> {};

TEST_P(BothStyles, ConfirmIsTrueOnlyForYes) {
  MessageSpec what;
  what.caption = L"Confirm";
  what.text = kQuestion;
  what.icon = MessageSpec::Icon::Question;
  what.buttons = MessageSpec::Buttons::YesNo;
  const bool task = GetParam() == MessageStyle::TaskDialog;

  struct Case {
    Action action;
    const wchar_t* button;
    int result;
  };
  std::vector<Case> cases = {{Action::Press, L"&Yes", IDYES},
                             {Action::Press, L"&No", IDNO}};
  if (task) {
    cases.push_back({Action::Close, L"", IDCANCEL});
  } else {
    // MB_YESNO alone ignores both; here they refuse as No does.
    cases.push_back({Action::Close, L"", IDNO});
    cases.push_back({Action::Escape, L"", IDNO});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.button)) +
                 (c.action == Action::Escape  ? " Esc"
                  : c.action == Action::Close ? " close"
                                              : ""));
    int result = -1;
    const Seen seen = Drive(L"Confirm", c.action, c.button, [&] {
      result = platform::ShowMessageWindow(owner_.get(), what, GetParam());
    });
    ASSERT_TRUE(seen.found);
    EXPECT_FALSE(seen.stuck);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(seen.owner, owner_.get());
    EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
    EXPECT_EQ(seen.defaultButton, L"&Yes");
    ASSERT_FALSE(seen.statics.empty());
    EXPECT_EQ(seen.statics.back(), kQuestion);
    EXPECT_TRUE(seen.hasIcon);
    EXPECT_EQ(seen.icon,
              LoadIconW(nullptr, task ? IDI_INFORMATION : IDI_QUESTION));
    ExpectCentredIn(seen, task ? work_ : screen_);
  }
}

TEST_P(BothStyles, PlainMessageHasNoIconAndOneOkButton) {
  MessageSpec what;
  what.caption = L"platform_tests";
  what.text =
      L"\u0130\u015flem tamamland\u0131. \r\nZeduzazuni tekrar "
      L"\u00e7al\u0131\u015ft\u0131rabilirsiniz.";
  int result = -1;
  const Seen seen = Drive(what.caption, Action::Press, L"OK", [&] {
    result = platform::ShowMessageWindow(owner_.get(), what, GetParam());
  });
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.stuck);
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(seen.owner, owner_.get());
  EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_FALSE(seen.hasIcon);
  ASSERT_FALSE(seen.statics.empty());
  EXPECT_EQ(seen.statics.back(), what.text);
  ExpectCentredIn(seen,
                  GetParam() == MessageStyle::TaskDialog ? work_ : screen_);
}

// Esc must never count as consent. Windows ends a task dialog with IDCANCEL
// on Esc; Wine 8 ignores the key there, so then the dialog must still be
// open afterwards. The classic box is covered by ConfirmIsTrueOnlyForYes.
TEST_F(MessageWindowsTest, EscapeNeverConfirmsATaskDialog) {
  MessageSpec what;
  what.caption = L"Confirm";
  what.text = kQuestion;
  what.icon = MessageSpec::Icon::Question;
  what.buttons = MessageSpec::Buttons::YesNo;
  int result = -1;
  const Seen seen = Drive(L"Confirm", Action::Escape, L"", [&] {
    result = platform::ShowMessageWindow(owner_.get(), what,
                                         MessageStyle::TaskDialog);
  });
  ASSERT_TRUE(seen.found);
  if (seen.stuck) {
    EXPECT_NE(result, IDYES);  // ended by the driver's close or No
  } else {
    EXPECT_EQ(result, IDCANCEL);
  }
}

INSTANTIATE_TEST_SUITE_P(Styles, BothStyles,
                         testing::Values(MessageStyle::TaskDialog,
                                         MessageStyle::Classic),
                         [](const testing::TestParamInfo<MessageStyle>& p) {
                           return p.param == MessageStyle::TaskDialog
                                      ? std::string("TaskDialog")
                                      : std::string("Classic");
                         });

// Task dialogs are chosen by the OS version, the visual styles and
// TaskDialogIndirect, not by comctl32's DllGetVersion (5.81 under Wine for
// version 6). This process runs on Windows 6.0 or later (Wine reports 6.1)
// with TaskDialogIndirect present; the visual styles decide.
TEST_F(MessageWindowsTest, TaskDialogsFollowTheVisualStyles) {
  using IsAppThemedFn = BOOL(WINAPI*)();
  HMODULE uxtheme = LoadLibraryW(L"uxtheme.dll");
  ASSERT_NE(uxtheme, nullptr);
  const auto isAppThemed = reinterpret_cast<IsAppThemedFn>(
      reinterpret_cast<void*>(GetProcAddress(uxtheme, "IsAppThemed")));
  ASSERT_NE(isAppThemed, nullptr);
  EXPECT_EQ(platform::TaskDialogsActive(), isAppThemed() != FALSE);
}

// The public functions, in whichever style this process has: task dialogs
// with visual styles (a default Wine prefix has them), classic boxes
// without. English labels whatever the system language.
TEST_F(MessageWindowsTest, PublicWindowsUseTheFixedCaptionsAndIcons) {
  const bool task = platform::TaskDialogsActive();
  bool answer = true;
  Seen seen = Drive(L"Confirm", Action::Press, L"&No", [&] {
    answer = platform::AskConfirm(owner_.get(), kQuestion);
  });
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(answer);
  EXPECT_EQ(seen.buttons, (std::vector<std::wstring>{L"&Yes", L"&No"}));
  EXPECT_EQ(seen.defaultButton, L"&Yes");
  EXPECT_TRUE(seen.hasIcon);
  EXPECT_EQ(seen.icon,
            LoadIconW(nullptr, task ? IDI_INFORMATION : IDI_QUESTION));
  ExpectCentredIn(seen, task ? work_ : screen_);

  seen = Drive(L"Confirm", Action::Press, L"&Yes",
               [&] { answer = platform::AskConfirm(owner_.get(), kQuestion); });
  ASSERT_TRUE(seen.found);
  EXPECT_TRUE(answer);

  seen = Drive(L"platform_tests", Action::Press, L"OK", [&] {
    platform::ShowPlainMessage(owner_.get(), L"vupdater.exe bulunamad\u0131!");
  });
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.stuck);
  EXPECT_FALSE(seen.hasIcon);
  EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(seen.owner, owner_.get());

  seen = Drive(L"platform_tests", Action::Press, L"OK", [&] {
    platform::ShowInfoMessage(owner_.get(),
                              L"This archive is not a valid Zip archive");
  });
  ASSERT_TRUE(seen.found);
  EXPECT_FALSE(seen.stuck);
  EXPECT_TRUE(seen.hasIcon);
  EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_INFORMATION));
  EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_EQ(seen.owner, owner_.get());
  ASSERT_FALSE(seen.statics.empty());
  EXPECT_EQ(seen.statics.back(), L"This archive is not a valid Zip archive");
}

TEST_F(MessageWindowsTest, DefaultErrorIsOwnedByTheActiveWindowWithErrorIcon) {
  ASSERT_EQ(GetActiveWindow(), owner_.get());
  const Seen seen = Drive(L"platform_tests", Action::Press, L"OK",
                          [] { platform::ShowDefaultError(L"Disk dolu"); });
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.owner, owner_.get());
  EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
  EXPECT_TRUE(seen.hasIcon);
  EXPECT_EQ(seen.icon, LoadIconW(nullptr, IDI_ERROR));
  ASSERT_FALSE(seen.statics.empty());
  EXPECT_EQ(seen.statics.back(), L"Disk dolu.");
}

}  // namespace
