#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "ui/rules.h"

namespace {

// Throws `outer` wrapping whatever `inner` throws.
[[noreturn]] void Wrapped(const std::function<void()>& inner,
                          const std::string& outer) {
  try {
    inner();
  } catch (...) {
    std::throw_with_nested(std::runtime_error(outer));
  }
  throw std::logic_error("inner threw nothing");
}

TEST(ErrorMessage, TheInnermostErrorThatHasAMessage) {
  const struct {
    const char* what;
    std::function<void()> raise;
    std::string shown;
  } cases[] = {
      {"a plain error", [] { throw std::runtime_error("plain"); }, "plain"},
      {"one wrapped",
       [] { Wrapped([] { throw std::runtime_error("cause"); }, "context"); },
       "cause"},
      {"two wrapped",
       [] {
         Wrapped(
             [] {
               Wrapped([] { throw std::runtime_error("root"); }, "middle");
             },
             "top");
       },
       "root"},
      {"innermost without a message",
       [] {
         Wrapped(
             [] { Wrapped([] { throw std::runtime_error(""); }, "middle"); },
             "top");
       },
       "middle"},
      {"wrapping something that is not an error",
       [] { Wrapped([] { throw 42; }, "context"); }, "context"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.raise();
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::exception& e) {
      EXPECT_EQ(ui::InnermostMessage(e), c.shown);
    }
  }
}

TEST(WindowPosition, CentredOnScreenNeverBeforeOrigin) {
  struct Case {
    int w, h, sw, sh, ox, oy, x, y;
  } const cases[] = {
      {718, 304, 1280, 1024, 0, 0, 281, 360},  // even split
      {719, 305, 1280, 1024, 0, 0, 280, 359},  // fraction discarded
      {1400, 1100, 1280, 1024, 0, 0, 0, 0},    // larger than the screen
      {1283, 1027, 1280, 1024, 0, 0, 0, 0},    // -1.5 truncates to -1, capped
      {718, 304, 1280, 1024, -1920, 0, 281, 360},  // origin left of primary
      {100, 100, 200, 200, 120, 130, 120, 130},    // origin caps the value
  };
  for (const Case& c : cases) {
    const ui::Point p = ui::CentredPosition(c.w, c.h, c.sw, c.sh, c.ox, c.oy);
    EXPECT_EQ(p.x, c.x) << c.w << "x" << c.h << " on " << c.sw;
    EXPECT_EQ(p.y, c.y) << c.w << "x" << c.h << " on " << c.sh;
  }
}

TEST(Scaling, ByRatioOfTextHeightsRounded) {
  struct Case {
    int value, textHeight, scaled;
  } const cases[] = {
      {702, 13, 702},                  // design height: unchanged
      {265, 13, 265}, {702, 16, 864},  // 702*16/13 = 864.0
      {265, 16, 326},                  // 326.15 rounds down
      {57, 16, 70},                    // 70.15
      {21, 16, 26},                    // 25.85 rounds up
      {13, 26, 26},   {489, 10, 376},  // 376.15: smaller text shrinks
      {-11, 16, -14},                  // -13.54 rounds away from zero
      {0, 20, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::ScaleByTextHeight(c.value, c.textHeight), c.scaled)
        << c.value << " at text height " << c.textHeight;
}

TEST(DropPath, FolderItselfFileItsFolderNoTrailingSeparator) {
  struct Case {
    const wchar_t* item;
    bool isFolder;
    const wchar_t* folder;
  } const cases[] = {
      {L"C:\\Apps\\Delvent", true, L"C:\\Apps\\Delvent"},
      {L"C:\\Apps\\Delvent\\", true, L"C:\\Apps\\Delvent"},
      {L"C:\\Apps\\Delvent\\vupdater.exe", false, L"C:\\Apps\\Delvent"},
      {L"C:\\", true, L"C:\\"},
      {L"D:\\readme.txt", false, L"D:\\"},
      {L"\\\\server\\share\\dir", true, L"\\\\server\\share\\dir"},
      {L"\\\\server\\share\\a.txt", false, L"\\\\server\\share"},
      {L"noseparator.txt", false, L""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::DroppedFolder(c.item, c.isFolder), c.folder) << c.item;
}

TEST(FolderBrowserResult, TrailingSeparatorDroppedExceptOnDriveRoot) {
  EXPECT_EQ(ui::WithoutTrailingSeparator(L"D:\\"), L"D:\\");
  EXPECT_EQ(ui::WithoutTrailingSeparator(L"D:\\Data\\"), L"D:\\Data");
  EXPECT_EQ(ui::WithoutTrailingSeparator(L"D:\\Data"), L"D:\\Data");
  EXPECT_EQ(ui::WithoutTrailingSeparator(L"::{20D04FE0-3AEA-1069-A2D8}"),
            L"::{20D04FE0-3AEA-1069-A2D8}");
}

TEST(LineBreak, TextAfterTheFirstBreakIsDropped) {
  struct Case {
    const wchar_t* text;
    const wchar_t* kept;
  } const cases[] = {
      {L"C:\\Apps", L"C:\\Apps"},
      {L"C:\\Apps\r\nD:\\Other", L"C:\\Apps"},
      {L"C:\\Apps\nD:\\Other", L"C:\\Apps"},
      {L"C:\\Apps\rD:\\Other", L"C:\\Apps"},
      {L"\r\nC:\\Apps", L""},
      {L"", L""},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::FirstLine(c.text), c.kept);
}

TEST(BrowseStart, EditTextThenLastChosenThenBackslash) {
  const std::set<std::wstring> existing{L"C:\\Apps", L"D:\\", L"\\"};
  const auto exists = [&](const std::wstring& p) {
    return existing.count(p) != 0;
  };
  struct Case {
    const wchar_t* edit;
    const wchar_t* last;
    const wchar_t* start;
  } const cases[] = {
      {L"C:\\Apps", L"D:\\", L"C:\\Apps"},
      {L"", L"D:\\", L"D:\\"},
      {L"", L"", L"\\"},
      {L"C:\\Missing", L"D:\\", L"\\"},  // the edit's text wins, even missing
      {L"", L"E:\\Gone", L"\\"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::BrowseStartFolder(c.edit, c.last, exists), c.start)
        << "edit " << c.edit << " last " << c.last;
}

TEST(ImageButtonLayout, ImageAndCaptionCentredAsOneGroup) {
  // 209 x 57 button, 32 px image, caption 120 x 13, 4 px apart.
  const ui::ButtonLayout l = ui::LayOutImageButton(209, 57, 32, 120, 13, 4);
  EXPECT_EQ(l.image.left, 26);  // (209 - (32 + 4 + 120)) / 2 = 26.5
  EXPECT_EQ(l.image.right - l.image.left, 32);
  EXPECT_EQ(l.text.left - l.image.right, 4);
  EXPECT_EQ(209 - l.text.right - l.image.left, 1);  // odd room: 1 px right
  EXPECT_EQ(l.image.top, 12);
  EXPECT_EQ(l.text.top, 22);
  EXPECT_EQ(l.text.bottom - l.text.top, 13);
  // A wrapped, two-line caption stays centred vertically too.
  const ui::ButtonLayout two = ui::LayOutImageButton(209, 57, 32, 150, 26, 4);
  EXPECT_EQ(two.text.top, 15);
  EXPECT_EQ(two.image.left, 11);  // (209 - 186) / 2 = 11.5
}

TEST(ImageButtonLayout, CaptionRoomIsTheContentBesideTheImage) {
  // The classic 209-px button: 3 px of border each side.
  EXPECT_EQ(ui::kClassicButtonBorder, 3);
  EXPECT_EQ(ui::CaptionRoom(209 - 2 * ui::kClassicButtonBorder, 32, 4), 167);
  EXPECT_EQ(ui::CaptionRoom(40, 32, 4), 4);
  EXPECT_EQ(ui::CaptionRoom(30, 32, 4), 0);  // never negative
}

}  // namespace
