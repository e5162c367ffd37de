// Rules for the names stored in an archive: decoding them, and deciding
// whether a name may be written below the extraction folder at all. The
// archive is outside input, so a name must never change where a file goes.
// Pure functions, so every rule can be tested directly from a table.
#pragma once

#include <string>
#include <vector>

namespace zip {

/// The names the archive format stores in code page 437 (no UTF-8 flag).
std::wstring DecodeCp437(const std::string& bytes);
/// Strict UTF-8 (no overlongs, no surrogates); false when `bytes` is not.
bool DecodeUtf8(const std::string& bytes, std::wstring* out);
/// UTF-8 of a wide string (UTF-16 on Windows, UTF-32 elsewhere).
std::string EncodeUtf8(const std::wstring& text);
/// Our own English reasons (ASCII) as wide text for the failure window.
std::wstring WidenAscii(const std::string& text);

/// Why a name is refused; None when it is safe to write.
enum class NameProblem {
  None,
  Empty,               ///< no name, or a component that is empty ("a//b")
  Absolute,            ///< starts with a separator: root, UNC, "\\?\"
  Colon,               ///< drive letter or alternate data stream
  DotComponent,        ///< "." or ".." as a component
  BadCharacter,        ///< control character or one of < > " | ? *
  TrailingDotOrSpace,  ///< Windows would silently drop it
  DeviceName,          ///< CON, NUL, COM1, LPT1.txt, ...
};

/// English text for a problem, for the failure window.
const char* Describe(NameProblem problem);

/// True for names Windows maps to a device in any folder: CON, PRN, AUX,
/// NUL, COM1-9, LPT1-9 (also with superscript digits), CONIN$, CONOUT$,
/// case-insensitive, also with an extension or trailing spaces before it.
bool IsReservedDeviceName(const std::wstring& component);
/// The verdict on one path component.
NameProblem CheckComponent(const std::wstring& component);

/// An entry name split at "/" and "\" into components.
struct SplitName {
  std::vector<std::wstring> parts;
  bool folder = false;  ///< the name ended with a separator
  NameProblem problem = NameProblem::None;
};
/// Splits and checks a whole entry name; `parts` is empty unless it is safe.
SplitName SplitEntryName(const std::wstring& name);

/// Whether `name` matches a file specification with "*" and "?"
/// (case-insensitive for ASCII, "/" and "\" alike); "*.*" and "*" match all.
bool MatchesSpec(const std::wstring& pattern, const std::wstring& name);

/// The name with control characters shown as "?", for messages.
std::wstring Printable(const std::wstring& name);

}  // namespace zip
