// The log for support as text: its lines, UTF-8, and how it stays below its
// limit without ever keeping half a line.
#include "platform/run_log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using platform::AppendedLog;
using platform::kUtf8Bom;
using platform::LogLine;
using platform::LogTime;
using platform::Utf8;

const LogTime kTime{2026, 12, 21, 14, 3, 5};

TEST(RunLogLine, StampsTextAndEndsWithCrLf) {
  struct Case {
    const char* name;
    LogTime time;
    std::wstring text;
    std::string line;
  };
  const Case cases[] = {
      {"padded time", kTime, L"Adres: http://127.0.0.1/x",
       "2026-12-21 14:03:05 Adres: http://127.0.0.1/x\r\n"},
      {"end of year", {2027, 1, 1, 0, 0, 0}, L"x", "2027-01-01 00:00:00 x\r\n"},
      {"empty text", kTime, L"", "2026-12-21 14:03:05 \r\n"},
      {"Turkish letters in UTF-8", kTime, L"İşlem tamamlandı ğüöç",
       "2026-12-21 14:03:05 \xC4\xB0\xC5\x9Flem tamamland\xC4\xB1 "
       "\xC4\x9F\xC3\xBC\xC3\xB6\xC3\xA7\r\n"},
      {"line breaks stay on one line", kTime, L"a\r\nb\nc\td",
       "2026-12-21 14:03:05 a<U+000D><U+000A>b<U+000A>c<U+0009>d\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(LogLine(c.time, c.text), c.line);
  }
}

TEST(RunLogLine, CarriesTheRunIdAfterTheTime) {
  EXPECT_EQ(LogLine(kTime, L"Adres: x", "3fa91c"),
            "2026-12-21 14:03:05 [3fa91c] Adres: x\r\n");
}

// A text from outside (an entry name, a path, a server's reply) that holds a
// line break for any reader is written as escapes: it cannot end its line
// and pose as a line of the tool's, such as a forged ending.
TEST(RunLogLine, TextFromOutsideNeverBreaksOrReordersTheLine) {
  const std::wstring forged = L"Sonuç (çıkış kodu 0): İşlem tamamlandı.";
  struct Case {
    const char* name;
    wchar_t character;
    const char* escape;
  };
  const Case cases[] = {
      {"line feed", L'\n', "<U+000A>"},
      {"carriage return", L'\r', "<U+000D>"},
      {"vertical tab", L'\v', "<U+000B>"},
      {"form feed", L'\f', "<U+000C>"},
      {"nul", L'\0', "<U+0000>"},
      {"escape", L'\x1b', "<U+001B>"},
      {"delete", L'\x7f', "<U+007F>"},
      {"next line (NEL)", L'\x85', "<U+0085>"},
      {"another C1 control", L'\x9b', "<U+009B>"},
      {"line separator", L'\x2028', "<U+2028>"},
      {"paragraph separator", L'\x2029', "<U+2029>"},
      {"right-to-left override", L'\x202e', "<U+202E>"},
      {"right-to-left isolate", L'\x2067', "<U+2067>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring name =
        std::wstring(L"vupdater.exe") + c.character + L"2026-12-21 14:03:09 " +
        forged;
    const std::string line = LogLine(kTime, L"Paket: " + name, "3fa91c");
    EXPECT_EQ(line, "2026-12-21 14:03:05 [3fa91c] Paket: vupdater.exe" +
                        std::string(c.escape) + "2026-12-21 14:03:09 " +
                        Utf8(forged) + "\r\n");
    // Nothing in the bytes a reader could split on before the line's end.
    const std::string body = line.substr(0, line.size() - 2);
    for (const char* breaker :
         {"\n", "\r", "\v", "\f", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
      EXPECT_EQ(body.find(breaker), std::string::npos);
    }
  }
  // What is text stays as it is, Turkish letters and all.
  EXPECT_EQ(platform::EscapedLogText(L"İşlem <tamam> \u00a0 \u200e"),
            L"İşlem <tamam> \u00a0 \u200e");
}

TEST(RunLogLine, Utf8OfEveryLength) {
  EXPECT_EQ(Utf8(L"A"), "A");
  EXPECT_EQ(Utf8(L"\u00e7"), "\xC3\xA7");
  EXPECT_EQ(Utf8(L"\u20ac"), "\xE2\x82\xAC");
  // U+1F600: one wchar_t natively, a surrogate pair on Windows.
  EXPECT_EQ(Utf8(std::wstring(L"\U0001F600")), "\xF0\x9F\x98\x80");
  if (sizeof(wchar_t) == 2) {
    // An unpaired surrogate is no character.
    EXPECT_EQ(Utf8(std::wstring(1, static_cast<wchar_t>(0xD800)) + L"x"),
              "\xEF\xBF\xBDx");
  } else {
    EXPECT_EQ(Utf8(std::wstring(1, static_cast<wchar_t>(0x110000))),
              "\xEF\xBF\xBD");
  }
}

// A log of `count` numbered lines of about `width` bytes each, after a BOM.
std::string NumberedLog(int count, size_t width) {
  std::string log = kUtf8Bom;
  for (int i = 0; i < count; ++i) {
    std::string line = "2026-12-21 14:03:05 line " + std::to_string(i) + " ";
    line.resize(width - 2, 'x');
    log += line + "\r\n";
  }
  return log;
}

// Every line after the BOM is whole: it starts with a time and ends in CRLF.
void ExpectWholeLines(const std::string& log) {
  ASSERT_EQ(log.compare(0, 3, kUtf8Bom), 0);
  size_t at = 3;
  while (at < log.size()) {
    const size_t end = log.find("\r\n", at);
    ASSERT_NE(end, std::string::npos) << "unterminated line at " << at;
    EXPECT_EQ(log.compare(at, 5, "2026-"), 0) << "half a line at " << at;
    at = end + 2;
  }
}

TEST(RunLogTrim, NewLogStartsWithTheByteOrderMark) {
  const std::string lines = LogLine(kTime, L"bir");
  EXPECT_EQ(AppendedLog("", lines), std::string(kUtf8Bom) + lines);
}

TEST(RunLogTrim, BelowTheLimitItOnlyGrows) {
  const std::string lines = LogLine(kTime, L"yeni");
  const std::string old = NumberedLog(10, 100);
  EXPECT_EQ(AppendedLog(old, lines), old + lines);
  // One byte below the limit is still below it.
  const size_t limit = old.size() + lines.size() + 1;
  EXPECT_EQ(AppendedLog(old, lines, limit), old + lines);
  // A log somebody made without a BOM gets none added.
  const std::string plain = old.substr(3);
  EXPECT_EQ(AppendedLog(plain, lines), plain + lines);
}

TEST(RunLogTrim, ReachingTheLimitDropsTheOldestHalfAtALineBoundary) {
  // 100 lines of 100 bytes: 10,003 bytes with the BOM.
  const std::string old = NumberedLog(100, 100);
  const std::string lines = LogLine(kTime, L"Sonuç (çıkış kodu 0): tamam");
  const struct {
    const char* name;
    size_t limit;
  } cases[] = {
      {"the new lines reach the limit exactly", old.size() + lines.size()},
      {"the new lines pass the limit by one byte",
       old.size() + lines.size() - 1},
      {"the old log alone reaches the limit", old.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t limit = c.limit;
    const std::string next = AppendedLog(old, lines, limit);
    EXPECT_LT(next.size(), limit);
    ExpectWholeLines(next);
    // The newest half and the new lines stay; line 50 is the first kept.
    EXPECT_EQ(next.substr(next.size() - lines.size()), lines);
    EXPECT_EQ(next.find("line 49 "), std::string::npos);
    EXPECT_EQ(next.compare(3, 28, "2026-12-21 14:03:05 line 50 "), 0);
    EXPECT_NE(next.find("line 99 "), std::string::npos);
  }
}

TEST(RunLogTrim, CutsInsideALineMoveToTheNextLine) {
  // Lines of uneven length: half the log falls inside a line.
  std::string old = kUtf8Bom;
  for (int i = 0; i < 40; ++i) {
    old +=
        "2026-12-21 14:03:05 " + std::string(10 + i * 7, 'a' + i % 26) + "\r\n";
  }
  const std::string lines = LogLine(kTime, L"son");
  const std::string next = AppendedLog(old, lines, old.size());
  EXPECT_LT(next.size(), old.size());
  ExpectWholeLines(next);
  // About half went: no more than half and one line are kept.
  EXPECT_LE(next.size(), 3 + (old.size() - 3) / 2 + lines.size() + 300);
  EXPECT_GE(next.size(), 3 + (old.size() - 3) / 2 - 300);
  // What is kept is the old log's tail, unchanged.
  const std::string kept = next.substr(3, next.size() - 3 - lines.size());
  EXPECT_EQ(old.substr(old.size() - kept.size()), kept);
}

TEST(RunLogTrim, LongRunStillEndsBelowTheLimit) {
  // The new lines alone are more than half the limit: more old lines go.
  const std::string old = NumberedLog(50, 100);
  std::string lines;
  for (int i = 0; i < 80; ++i) lines += LogLine(kTime, std::wstring(78, L'y'));
  const size_t limit = 9000;
  const std::string next = AppendedLog(old, lines, limit);
  EXPECT_LT(next.size(), limit);
  ExpectWholeLines(next);
  EXPECT_EQ(next.substr(next.size() - lines.size()), lines);
}

TEST(RunLogTrim, RunLargerThanTheLimitKeepsItsNewestWholeLines) {
  std::string lines;
  for (int i = 0; i < 200; ++i) {
    lines += LogLine(kTime, L"step " + std::to_wstring(i));
  }
  const std::string next = AppendedLog("", lines, 1000);
  EXPECT_LT(next.size(), 1000u);
  ExpectWholeLines(next);
  EXPECT_NE(next.find("step 199\r\n"), std::string::npos);
}

TEST(RunLogTrim, LogCutInTheMiddleOfALineGetsItEnded) {
  const std::string old = std::string(kUtf8Bom) + "2026-12-21 14:03:05 hal";
  const std::string lines = LogLine(kTime, L"yeni");
  EXPECT_EQ(AppendedLog(old, lines), old + "\r\n" + lines);
}

TEST(RunLogTrim, RealLimitIsOneMebibyte) {
  EXPECT_EQ(platform::kRunLogLimit, 1024u * 1024u);
  const std::string old = NumberedLog(10486, 100);  // 1,048,603 bytes
  const std::string next = AppendedLog(old, LogLine(kTime, L"x"));
  EXPECT_LT(next.size(), platform::kRunLogLimit / 2 + 200);
  ExpectWholeLines(next);
}

}  // namespace
