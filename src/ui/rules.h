// Small pure rules behind the window and its controls: layout scaling, the
// start position, the folder edit's text rules and the image button's
// layout. Portable (no Windows header) so they are tested natively.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace ui {

/// The text height, in pixels, the window's layout is designed for.
constexpr int kDesignTextHeight = 13;

/// `value` scaled by textHeight / designHeight, rounded half away from zero
/// (as MulDiv does); unchanged when the two heights are equal.
int ScaleByTextHeight(int value, int textHeight,
                      int designHeight = kDesignTextHeight);

struct Point {
  int x = 0;
  int y = 0;
};

/// Where a window of the given outer size starts on the primary screen:
/// (screen - window) / 2 on each axis, fraction discarded, never less than
/// the desktop's origin.
Point CentredPosition(int windowWidth, int windowHeight, int screenWidth,
                      int screenHeight, int originX = 0, int originY = 0);

/// The message an error is shown with: for an error that wraps others
/// (std::nested_exception), the innermost one that has a message; else its
/// own.
std::string InnermostMessage(const std::exception& error);

/// True for "X:\" (a drive root, which keeps its separator).
bool IsDriveRoot(const std::wstring& path);

/// `path` without its trailing "\" characters; a drive root keeps its "\".
std::wstring WithoutTrailingSeparator(const std::wstring& path);

/// The folder a dropped shell item stands for: a folder's own path, a
/// file's containing folder, both without a trailing "\" (a drive root
/// keeps it).
std::wstring DroppedFolder(const std::wstring& itemPath, bool isFolder);

/// `text` up to its first line break ("\r" or "\n"); the rest is dropped.
std::wstring FirstLine(const std::wstring& text);

/// The folder the folder browser opens at: the edit's text, else the folder
/// last chosen, else "\"; "\" too when that names no existing folder.
std::wstring BrowseStartFolder(
    const std::wstring& editText, const std::wstring& lastChosen,
    const std::function<bool(const std::wstring&)>& folderExists);

struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

struct ButtonLayout {
  Rect image;
  Rect text;
};

/// Places an image and its caption side by side as one group centred in a
/// content area `width` x `height`, `gap` pixels apart; the caption block
/// measures textWidth x textHeight. Each is centred vertically.
ButtonLayout LayOutImageButton(int width, int height, int imageSize,
                               int textWidth, int textHeight, int gap);

/// The border of a classic (unthemed) push button: its content is the button
/// less this many pixels on each side.
constexpr int kClassicButtonBorder = 3;

/// The widest the caption may be beside the image in a button whose content
/// area (inside its border, as the button's look draws it) is
/// `contentWidth` wide.
int CaptionRoom(int contentWidth, int imageSize, int gap);

}  // namespace ui
