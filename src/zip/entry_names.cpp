#include "zip/entry_names.h"

#include <cstdint>

namespace zip {
namespace {

// Code page 437, bytes 0x80-0xFF; the lower half is ASCII.
const char16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA,
    0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6,
    0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC,
    0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC,
    0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B,
    0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568,
    0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518,
    0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2,
    0x25A0, 0x00A0,
};

void AppendCodePoint(std::wstring* out, char32_t cp) {
  if (sizeof(wchar_t) == 2 && cp > 0xFFFF) {
    cp -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (cp >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(cp));
  }
}

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

wchar_t AsciiUpper(wchar_t c) {
  return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

bool MatchFrom(const std::wstring& pattern, size_t s, const std::wstring& name,
               size_t n) {
  // Iterative wildcard match with one backtrack point: linear enough for
  // names of a few hundred characters and immune to pathological patterns.
  size_t starSpec = std::wstring::npos, starName = 0;
  while (n < name.size()) {
    if (s < pattern.size() && pattern[s] == L'*') {
      starSpec = s++;
      starName = n;
    } else if (s < pattern.size() &&
               (pattern[s] == L'?' ||
                AsciiUpper(pattern[s]) == AsciiUpper(name[n]) ||
                (IsSeparator(pattern[s]) && IsSeparator(name[n])))) {
      ++s;
      ++n;
    } else if (starSpec != std::wstring::npos) {
      s = starSpec + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (s < pattern.size() && pattern[s] == L'*') ++s;
  return s == pattern.size();
}

}  // namespace

std::wstring DecodeCp437(const std::string& bytes) {
  std::wstring out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes)
    out.push_back(b < 0x80 ? static_cast<wchar_t>(b)
                           : static_cast<wchar_t>(kCp437High[b - 0x80]));
  return out;
}

bool DecodeUtf8(const std::string& bytes, std::wstring* out) {
  out->clear();
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    char32_t cp;
    size_t extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      cp = b & 0x0F;
      extra = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      cp = b & 0x07;
      extra = 3;
    } else {
      return false;
    }
    if (bytes.size() - i - 1 < extra) return false;
    for (size_t k = 1; k <= extra; ++k) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    static const char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    AppendCodePoint(out, cp);
    i += extra + 1;
  }
  return true;
}

std::wstring WidenAscii(const std::string& text) {
  std::wstring wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(c);  // never sign-extended
  return wide;
}

std::string EncodeUtf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t cp = static_cast<char32_t>(text[i]);
    if (sizeof(wchar_t) == 2 && cp >= 0xD800 && cp <= 0xDBFF &&
        i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF)
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;  // lone surrogate
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

const char* Describe(NameProblem problem) {
  switch (problem) {
    case NameProblem::None:
      return "safe";
    case NameProblem::Empty:
      return "the name is empty or has an empty folder part";
    case NameProblem::Absolute:
      return "the name is an absolute or network path";
    case NameProblem::Colon:
      return "the name holds a drive letter or a stream name (\":\")";
    case NameProblem::DotComponent:
      return "the name holds a \".\" or \"..\" folder part";
    case NameProblem::BadCharacter:
      return "the name holds a control character or one of < > \" | ? *";
    case NameProblem::TrailingDotOrSpace:
      return "a part of the name ends with a dot or a space";
    case NameProblem::DeviceName:
      return "the name is a reserved device name";
  }
  return "the name is not allowed";
}

bool IsReservedDeviceName(const std::wstring& component) {
  // Windows ignores everything from the first dot and trailing spaces
  // before it when it looks for a device name.
  std::wstring base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.pop_back();
  for (auto& c : base) c = AsciiUpper(c);
  static const wchar_t* const kThreeLetter[] = {L"CON", L"PRN", L"AUX", L"NUL"};
  for (const wchar_t* name : kThreeLetter)
    if (base == name) return true;
  if (base == L"CONIN$" || base == L"CONOUT$") return true;
  if (base.size() == 4 &&
      (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0)) {
    const wchar_t d = base[3];
    // Windows also treats the superscript digits 1-3 as port numbers.
    return (d >= L'1' && d <= L'9') || d == 0x00B9 || d == 0x00B2 ||
           d == 0x00B3;
  }
  return false;
}

NameProblem CheckComponent(const std::wstring& component) {
  if (component.empty()) return NameProblem::Empty;
  if (component == L"." || component == L"..") return NameProblem::DotComponent;
  for (wchar_t c : component) {
    if (c == L':') return NameProblem::Colon;
    if (c < 0x20 || c == 0x7F || c == L'<' || c == L'>' || c == L'"' ||
        c == L'|' || c == L'?' || c == L'*')
      return NameProblem::BadCharacter;
  }
  if (component.back() == L'.' || component.back() == L' ')
    return NameProblem::TrailingDotOrSpace;
  if (IsReservedDeviceName(component)) return NameProblem::DeviceName;
  return NameProblem::None;
}

SplitName SplitEntryName(const std::wstring& name) {
  SplitName result;
  if (name.empty()) {
    result.problem = NameProblem::Empty;
    return result;
  }
  // Root, "\\server\share" and "\\?\C:\..." all start with a separator.
  if (IsSeparator(name[0])) {
    result.problem = NameProblem::Absolute;
    return result;
  }
  size_t end = name.size();
  if (IsSeparator(name[end - 1])) {
    result.folder = true;
    --end;
  }
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (true) {
    size_t sep = start;
    while (sep < end && !IsSeparator(name[sep])) ++sep;
    std::wstring part = name.substr(start, sep - start);
    const NameProblem problem = CheckComponent(part);
    if (problem != NameProblem::None) {
      result.problem = problem;
      return result;
    }
    parts.push_back(std::move(part));
    if (sep >= end) break;
    start = sep + 1;
  }
  result.parts = std::move(parts);
  return result;
}

bool MatchesSpec(const std::wstring& pattern, const std::wstring& name) {
  if (pattern == L"*.*" || pattern == L"*") return true;
  return MatchFrom(pattern, 0, name, 0);
}

std::wstring Printable(const std::wstring& name) {
  std::wstring out = name;
  for (auto& c : out)
    if (c < 0x20 || c == 0x7F) c = L'?';
  if (out.size() > 200) out = out.substr(0, 200) + L"...";
  return out;
}

}  // namespace zip
