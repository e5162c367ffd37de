/*
 * Builds caption and error texts from plain string rules. ApplicationTitleFromPath lowers each
 * character after the first through LowerCaseLetter, which maps by fixed code ranges and so
 * ignores the locale.
 */
#include "platform/titles.h"

namespace platform {

wchar_t LowerCaseLetter(wchar_t c) {
  const unsigned u = static_cast<unsigned>(c);
  auto to = [](unsigned v) { return static_cast<wchar_t>(v); };
  if (u >= 'A' && u <= 'Z') return to(u + 0x20);
  // Latin-1 capitals, except the multiplication sign U+00D7.
  if (u >= 0xC0 && u <= 0xDE && u != 0xD7) return to(u + 0x20);
  // Handled apart, since U+0130 and U+0131 are no ordinary pair and the ranges below leave both
  // out.
  if (u == 0x130) return L'i';
  // Latin Extended-A pairs capital/small on even/odd or odd/even codes.
  if ((u >= 0x100 && u <= 0x12F) || (u >= 0x132 && u <= 0x137) ||
      (u >= 0x14A && u <= 0x177)) {
    return (u % 2 == 0) ? to(u + 1) : c;
  }
  // Here the capitals have the odd codes: U+0139 becomes U+013A, while U+013A stays.
  if ((u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E)) {
    return (u % 2 == 1) ? to(u + 1) : c;
  }
  if (u == 0x178) return to(0xFF);
  // Greek capitals (U+03A2 is unassigned) and Cyrillic capitals.
  if (u >= 0x391 && u <= 0x3AB && u != 0x3A2) return to(u + 0x20);
  if (u >= 0x400 && u <= 0x40F) return to(u + 0x50);
  if (u >= 0x410 && u <= 0x42F) return to(u + 0x20);
  return c;
}

std::wstring ApplicationTitleFromPath(const std::wstring& exePath) {
  const std::size_t slash = exePath.rfind(L'\\');
  std::wstring name =
      slash == std::wstring::npos ? exePath : exePath.substr(slash + 1);
  const std::size_t dot = name.find(L'.');
  if (dot != std::wstring::npos) name.erase(dot);
  for (std::size_t i = 1; i < name.size(); ++i) {
    name[i] = LowerCaseLetter(name[i]);
  }
  return name;
}

std::wstring ErrorDisplayText(const std::wstring& message) {
  // The period is 0x2E, so "Failed" gains one, while "Failed!" (0x21) and text already ending in a
  // period stay as they are.
  if (!message.empty() &&
      static_cast<unsigned>(message.back()) > static_cast<unsigned>(L'.')) {
    return message + L".";
  }
  return message;
}

}  // namespace platform
