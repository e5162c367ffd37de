/*
 * Sorts paths and package sources by their text alone, without touching the disk or the network.
 * IsUncPath compares prefixes; PackageFilePath passes drive paths and paths starting with two
 * backslashes through unchanged, and turns a file: address into one of those forms, undoing its
 * escapes before it looks at the slashes. A source that fits neither form is refused, and the
 * output is then left as it was.
 */
#include "platform/source_rules.h"

namespace platform {

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix,
                bool ignoreCase = false) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    wchar_t a = text[i], b = prefix[i];
    if (ignoreCase) {
      // Only ASCII letters are folded, so the result does not depend on the locale.
      if (a >= L'A' && a <= L'Z') a = static_cast<wchar_t>(a - L'A' + L'a');
      if (b >= L'A' && b <= L'Z') b = static_cast<wchar_t>(b - L'A' + L'a');
    }
    if (a != b) return false;
  }
  return true;
}

int HexValue(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

bool IsDrivePath(const std::wstring& path) {
  return path.size() >= 3 &&
         ((path[0] >= L'A' && path[0] <= L'Z') ||
          (path[0] >= L'a' && path[0] <= L'z')) &&
         path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

// %XX escapes of a file: address, as UTF-8 bytes; false on a broken one.
bool Unescaped(const std::wstring& text, std::wstring* out) {
  // Escaped bytes gather here until a plain character or the end of the text, because one
  // character may span several escapes: %C3%A9 is the single letter U+00E9.
  std::string bytes;
  std::wstring result;
  auto flush = [&]() {
    if (bytes.empty()) return;
    // The bytes are UTF-8; decoded by hand to stay portable.
    size_t i = 0;
    while (i < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i]);
      unsigned long code = c;
      size_t extra = c < 0x80    ? 0
                     : c >= 0xf0 ? 3
                     : c >= 0xe0 ? 2
                     : c >= 0xc0 ? 1
                                 : 0;
      if (c >= 0x80 && extra == 0) code = 0xfffd;
      // Keeps the payload bits of the lead byte: for C3 A9, extra is 1, so 0xC3 & 0x1F gives 3,
      // and 3 << 6 | 0x29 gives 0xE9.
      if (extra) code = c & (0x3f >> extra);
      for (size_t k = 1; k <= extra; ++k) {
        code =
            i + k < bytes.size()
                ? code << 6 | (static_cast<unsigned char>(bytes[i + k]) & 0x3f)
                : 0xfffd;
      }
      i += extra + 1;
      // Where wchar_t has 16 bits, a code above U+FFFF needs a surrogate pair: U+1F600 becomes
      // D83D DE00.
      if (sizeof(wchar_t) == 2 && code > 0xffff) {
        code -= 0x10000;
        result += static_cast<wchar_t>(0xd800 + (code >> 10));
        result += static_cast<wchar_t>(0xdc00 + (code & 0x3ff));
      } else {
        result += static_cast<wchar_t>(code);
      }
    }
    bytes.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'%') {
      if (i + 2 >= text.size()) return false;
      const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
      if (high < 0 || low < 0) return false;
      bytes += static_cast<char>(high * 16 + low);
      i += 2;
    } else {
      flush();
      result += text[i];
    }
  }
  flush();
  *out = result;
  return true;
}

std::wstring Backslashed(std::wstring path) {
  for (wchar_t& c : path) {
    if (c == L'/') c = L'\\';
  }
  return path;
}

}  // namespace

bool IsUncPath(const std::wstring& path) {
  // Tested first, because this prefix also begins with \\?\, which the next test calls local.
  if (StartsWith(path, L"\\\\?\\UNC\\", true)) return true;
  if (StartsWith(path, L"\\\\?\\") || StartsWith(path, L"\\\\.\\")) {
    return false;  // a local device or drive in the long form
  }
  return StartsWith(path, L"\\\\") || StartsWith(path, L"UNC\\", true);
}

bool PackageFilePath(const std::wstring& source, std::wstring* path) {
  if (IsDrivePath(source) || StartsWith(source, L"\\\\")) {
    *path = source;
    return true;
  }
  if (!StartsWith(source, L"file:", true)) return false;
  std::wstring rest;
  if (!Unescaped(source.substr(5), &rest)) return false;
  if (StartsWith(rest, L"///")) {
    rest = rest.substr(3);  // file:///C:/p.zip
  } else if (StartsWith(rest, L"//")) {
    rest = rest.substr(2);  // file://server/share/p.zip or file://C:/p.zip
    if (!IsDrivePath(rest)) rest = L"\\\\" + rest;
  }
  rest = Backslashed(rest);
  // file:/C:/p.zip arrives here as \C:\p.zip and is refused, being neither a drive path nor a
  // share.
  if (!IsDrivePath(rest) && !StartsWith(rest, L"\\\\")) return false;
  *path = rest;
  return true;
}

}  // namespace platform
