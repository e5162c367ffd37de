/*
 * Builds the bytes of the support log purely in memory. LogLine makes one finished line: it stamps
 * the text, escapes it, and then encodes it with Utf8. AppendedLog takes the old file content and
 * such finished lines and returns the whole new content, dropping old lines from the front when
 * the limit would be reached. It relies on each line ending in a line feed, because that is where
 * it cuts.
 */
#include "platform/run_log_text.h"

#include <algorithm>
#include <cstdio>

namespace platform {

const char kUtf8Bom[] = "\xEF\xBB\xBF";

namespace {

constexpr unsigned long kReplacement = 0xFFFD;

void AppendCodePoint(std::string& out, unsigned long c) {
  // A surrogate code has no valid UTF-8 form. Utf8 has joined proper pairs before this, so on
  // Windows only unpaired ones arrive here.
  if (c >= 0xD800 && c <= 0xDFFF) c = kReplacement;
  if (c > 0x10FFFF) c = kReplacement;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool StartsWithBom(const std::string& text) {
  return text.compare(0, 3, kUtf8Bom) == 0;
}

// The start of the first whole line at or after `at`.
size_t LineStartAtOrAfter(const std::string& text, size_t at) {
  // With "ab\ncd\n", 3 is already a line start and stays, while 4 moves on to 6, the end.
  if (at == 0 || at >= text.size()) return std::min(at, text.size());
  if (text[at - 1] == '\n') return at;
  const size_t end = text.find('\n', at);
  return end == std::string::npos ? text.size() : end + 1;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned long c = static_cast<unsigned long>(text[i]);
    if (sizeof(wchar_t) == 2) {
      c &= 0xFFFF;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size()) {
        const unsigned long low =
            static_cast<unsigned long>(text[i + 1]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
          ++i;
        }
      }
    }
    AppendCodePoint(out, c);
  }
  return out;
}

std::wstring EscapedLogText(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t w : text) {
    const unsigned long c = static_cast<unsigned long>(w);
    const bool escaped = c < 0x20 || (c >= 0x7F && c <= 0x9F) ||
                         c == 0x2028 || c == 0x2029 ||
                         (c >= 0x202A && c <= 0x202E) ||
                         (c >= 0x2066 && c <= 0x2069);
    if (!escaped) {
      out += w;
      continue;
    }
    out += L"<U+";
    // Four digits are enough, as every escaped code is below 0x10000; a line feed becomes
    // <U+000A>.
    for (int shift = 12; shift >= 0; shift -= 4) {
      out += L"0123456789ABCDEF"[(c >> shift) & 0xF];
    }
    out += L'>';
  }
  return out;
}

std::string LogLine(const LogTime& time, const std::wstring& text,
                    const std::string& runId) {
  char stamp[32];
  std::snprintf(stamp, sizeof(stamp), "%04d-%02d-%02d %02d:%02d:%02d ",
                time.year, time.month, time.day, time.hour, time.minute,
                time.second);
  std::string line = stamp;
  if (!runId.empty()) line += "[" + runId + "] ";
  // The line end is added after escaping, which would otherwise turn it into visible text.
  return line + Utf8(EscapedLogText(text)) + "\r\n";
}

std::string AppendedLog(const std::string& existing, const std::string& lines,
                        size_t limit) {
  const std::string bom =
      existing.empty() || StartsWithBom(existing) ? kUtf8Bom : "";
  // An empty log gets a mark it does not hold yet; without the min, substr(3) on it would throw.
  std::string oldLines = existing.substr(std::min(existing.size(), bom.size()));
  // A log cut off in the middle of a line (power loss) gets its line ended,
  // so that the next run's first line stands on its own.
  if (!oldLines.empty() && oldLines.back() != '\n') oldLines += "\r\n";
  const std::string body = oldLines + lines;
  // Nothing dropped: what was there stays byte for byte.
  if (bom.size() + body.size() < limit) return bom + body;
  // The oldest half goes; more while the rest would still not be below.
  size_t cut = oldLines.size() / 2;
  // With limit 100, a 3 byte mark, 60 old and 90 new bytes, half (30) leaves 123, so the cut
  // becomes 54 and leaves 99. Moving it on to a line start only shortens the result.
  if (bom.size() + body.size() - cut >= limit) {
    cut = bom.size() + body.size() - limit + 1;
  }
  return bom + body.substr(LineStartAtOrAfter(body, cut));
}

}  // namespace platform
