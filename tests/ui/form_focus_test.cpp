// The main window's focus after a run: when the start button is enabled
// again, a window left without a focused control gives it to the button, so
// Enter and Space start the next run at once. Runs under Wine.
#include <windows.h>
// The headers below need the types of windows.h.
#include <gtest/gtest.h>

#include "app/AnaFormU.h"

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

}  // namespace
