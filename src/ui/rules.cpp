#include "ui/rules.h"

#include <algorithm>
#include <utility>

namespace ui {

std::string InnermostMessage(const std::exception& error) {
  std::string message = error.what();
  try {
    std::rethrow_if_nested(error);
  } catch (const std::exception& inner) {
    std::string deeper = InnermostMessage(inner);
    if (!deeper.empty()) message = std::move(deeper);
  } catch (...) {
    // Wrapped, but not an error with a message: the outer one's stands.
  }
  return message;
}

int ScaleByTextHeight(int value, int textHeight, int designHeight) {
  if (designHeight == 0 || textHeight == designHeight) return value;
  const long long product = static_cast<long long>(value) * textHeight;
  const long long half = designHeight / 2;
  const long long rounded = product >= 0 ? (product + half) / designHeight
                                         : (product - half) / designHeight;
  return static_cast<int>(rounded);
}

Point CentredPosition(int windowWidth, int windowHeight, int screenWidth,
                      int screenHeight, int originX, int originY) {
  // C++ division truncates toward zero, so a window larger than the screen
  // gets a small negative value, which the origin then caps.
  Point p;
  p.x = std::max((screenWidth - windowWidth) / 2, originX);
  p.y = std::max((screenHeight - windowHeight) / 2, originY);
  return p;
}

bool IsDriveRoot(const std::wstring& path) {
  return path.size() == 3 && path[1] == L':' && path[2] == L'\\';
}

std::wstring WithoutTrailingSeparator(const std::wstring& path) {
  std::wstring result = path;
  while (!result.empty() && result.back() == L'\\' && !IsDriveRoot(result))
    result.pop_back();
  return result;
}

std::wstring DroppedFolder(const std::wstring& itemPath, bool isFolder) {
  if (isFolder) return WithoutTrailingSeparator(itemPath);
  const std::wstring::size_type slash = itemPath.rfind(L'\\');
  if (slash == std::wstring::npos) return std::wstring();
  // Keep the separator so that a file right on a drive gives "X:\".
  return WithoutTrailingSeparator(itemPath.substr(0, slash + 1));
}

std::wstring FirstLine(const std::wstring& text) {
  return text.substr(0, text.find_first_of(L"\r\n"));
}

std::wstring BrowseStartFolder(
    const std::wstring& editText, const std::wstring& lastChosen,
    const std::function<bool(const std::wstring&)>& folderExists) {
  std::wstring start = !editText.empty()     ? editText
                       : !lastChosen.empty() ? lastChosen
                                             : std::wstring(L"\\");
  if (!folderExists(start)) start = L"\\";
  return start;
}

ButtonLayout LayOutImageButton(int width, int height, int imageSize,
                               int textWidth, int textHeight, int gap) {
  const int groupWidth = imageSize + gap + textWidth;
  const int left = (width - groupWidth) / 2;
  ButtonLayout layout;
  layout.image.left = left;
  layout.image.top = (height - imageSize) / 2;
  layout.image.right = left + imageSize;
  layout.image.bottom = layout.image.top + imageSize;
  layout.text.left = layout.image.right + gap;
  layout.text.top = (height - textHeight) / 2;
  layout.text.right = layout.text.left + textWidth;
  layout.text.bottom = layout.text.top + textHeight;
  return layout;
}

int CaptionRoom(int contentWidth, int imageSize, int gap) {
  return std::max(0, contentWidth - imageSize - gap);
}

}  // namespace ui
