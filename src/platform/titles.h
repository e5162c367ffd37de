// Pure text rules behind the application's window captions and its default
// error display. Portable: no Windows header, tested natively and under Wine.
#pragma once

#include <string>

namespace platform {

/// The application title for an executable path: the file name after the
/// last "\", cut at its first ".", every character after the first turned to
/// lower case ("C:\Tools\RepairTool.old.exe" -> "Repairtool").
std::wstring ApplicationTitleFromPath(const std::wstring& exePath);

/// The text of the default error display: `message` with "." appended when
/// its last character's code is greater than that of "." ("" stays "").
std::wstring ErrorDisplayText(const std::wstring& message);

/// Locale-independent lower case of one UTF-16 code unit, the same on every
/// build: ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic capitals map
/// to their small letters; "I" becomes "i" and U+0130 (capital I with dot)
/// becomes "i", as Windows' CharLowerW does; anything else is unchanged.
wchar_t LowerCaseLetter(wchar_t c);

}  // namespace platform
