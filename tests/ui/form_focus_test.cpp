// The main window itself, under Wine: its focus after a run (when the start
// button is enabled again, a window left without a focused control gives it
// to the button, so Enter and Space start the next run at once), its cursor
// while the package unpacks, and its windows destroyed with it.
#include <windows.h>
// The headers below need the types of windows.h.
#include <gtest/gtest.h>

#include <memory>

#include "app/AnaFormU.h"
#include "ui/window.h"
#include "zip/zip_io.h"

namespace {

TEST(FormFocus, StartButtonGetsTheFocusBackWhenNoControlHasIt) {
  TAnaFormF form;
  ASSERT_TRUE(form.Create());
  form.Show();
  ASSERT_EQ(GetActiveWindow(), form.hwnd());
  const HWND start = form.BtnSTART.hwnd();
  const HWND edit = form.EdtDelventDizin.edit();
  struct Case {
    const char* what;
    HWND focusDuringRun;  // where the focus is when the run ends
    HWND focusAfter;
  } const cases[] = {
      {"no focus", nullptr, start},
      {"the form itself", form.hwnd(), start},
      {"the panel", form.sPanel1.hwnd(), start},
      {"the folder edit keeps it", edit, edit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form.SetStartEnabled(false);  // the busy state
    SetFocus(c.focusDuringRun);
    ASSERT_EQ(GetFocus(), c.focusDuringRun);
    form.SetStartEnabled(true);  // the run's end
    EXPECT_TRUE(IsWindowEnabled(start));
    EXPECT_EQ(GetFocus(), c.focusAfter);
  }
}

// What the mouse shows over each part of the window, as a move there asks.
TEST(FormCursor, HourglassOverEveryPartWhileThePackageUnpacks) {
  TAnaFormF form;
  ASSERT_TRUE(form.Create());
  form.Show();
  const HCURSOR wait = LoadCursor(nullptr, IDC_WAIT);
  const HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
  const HCURSOR beam = LoadCursor(nullptr, IDC_IBEAM);
  const HWND edit = form.EdtDelventDizin.edit();
  struct Case {
    const char* part;
    HWND hwnd;
    HCURSOR idle;  // what it shows when nothing unpacks
  } const cases[] = {
      {"the form", form.hwnd(), arrow},
      {"the panel", form.sPanel1.hwnd(), arrow},
      {"the folder edit", edit, beam},
      {"the picker", form.EdtDelventDizin.picker(), arrow},
      {"a label", form.Label1.hwnd, arrow},
  };
  auto shownOver = [](HWND hwnd) {
    SetCursor(nullptr);
    SendMessageW(hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(hwnd),
                 MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    return GetCursor();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(shownOver(c.hwnd), c.idle);
    {
      zip::WaitCursor unpacking;
      EXPECT_EQ(shownOver(c.hwnd), wait);
    }
    EXPECT_EQ(shownOver(c.hwnd), c.idle);
  }
}

// Watches a control's last messages: is the font it shows still there?
class FontWatch : public ui::Subclass {
 public:
  bool sawDestroy = false;
  bool fontAlive = false;

 protected:
  LRESULT OnMessage(HWND control, UINT msg, WPARAM wp, LPARAM lp) override {
    if (msg == WM_DESTROY) {
      sawDestroy = true;
      const auto font =
          reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0));
      fontAlive = GetObjectType(font) == OBJ_FONT;
    }
    return Subclass::OnMessage(control, msg, wp, lp);
  }
};

TEST(FormLifetime, DestroyedWithItsWindowsAliveTheyGoFirst) {
  auto form = std::make_unique<TAnaFormF>();
  ASSERT_TRUE(form->Create());
  const HWND edit = form->EdtDelventDizin.edit();
  struct Watched {
    const char* name;
    HWND control;
    FontWatch watch;
  } watched[] = {
      {"start button", form->BtnSTART.hwnd(), {}},
      {"folder edit", edit, {}},
      {"label", form->Label1.hwnd, {}},
  };
  for (Watched& w : watched) ASSERT_TRUE(w.watch.Attach(w.control)) << w.name;
  const HWND windows[] = {form->hwnd(),
                          form->sPanel1.hwnd(),
                          form->BtnSTART.hwnd(),
                          GetParent(edit),
                          edit,
                          form->EdtDelventDizin.picker(),
                          form->Label1.hwnd,
                          form->Label2.hwnd};
  form.reset();
  for (HWND window : windows) EXPECT_FALSE(IsWindow(window));
  // Each control died while the form, and the font it owns, were whole.
  for (const Watched& w : watched) {
    SCOPED_TRACE(w.name);
    EXPECT_TRUE(w.watch.sawDestroy);
    EXPECT_TRUE(w.watch.fontAlive);
    EXPECT_EQ(w.watch.subclassed(), nullptr);
  }
}

}  // namespace
