// The portable rules of the platform layer. Built natively and for Windows,
// so both builds are held to one table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/download_guard.h"
#include "platform/link_rule.h"
#include "platform/titles.h"

namespace {

using platform::ApplicationTitleFromPath;
using platform::ErrorDisplayText;

struct TitleCase {
  const wchar_t* exePath;
  const wchar_t* title;
};

TEST(ApplicationTitle, FileNameCutAtFirstDotAndLowerCasedAfterTheFirst) {
  const TitleCase cases[] = {
      {L"C:\\Tools\\RepairTool.old.exe", L"Repairtool"},
      {L"C:\\Tools\\ZeduzazuFix.exe", L"Zeduzazufix"},
      {L"C:\\Tools\\ZEDUZAZU.EXE", L"Zeduzazu"},
      {L"C:\\Tools\\zeduzazu.exe", L"zeduzazu"},
      {L"ABC.exe", L"Abc"},         // no folder at all
      {L"C:\\a.b\\Tool", L"Tool"},  // a dot in a folder name does not count
      {L"C:\\Tools\\.hidden.exe", L""},  // the first dot starts the name
      {L"C:\\Tools\\", L""},
      {L"", L""},
      {L"\\\\server\\share\\NetTool.exe", L"Nettool"},
      // Letters beyond ASCII: Latin-1, Turkish, Greek, Cyrillic.
      {L"C:\\\u00C7ALI\u015E\u0130R.exe", L"\u00C7ali\u015Fir"},
      {L"C:\\\u00DCNL\u00DC\u011E\u00DC.exe", L"\u00DCnl\u00FC\u011F\u00FC"},
      {L"C:\\\u0394\u0395\u039B\u03A4\u0391.exe",
       L"\u0394\u03B5\u03BB\u03C4\u03B1"},
      {L"C:\\\u0424\u0418\u041A\u0401.exe", L"\u0424\u0438\u043A\u0451"},
      // Characters without a small form stay as they are.
      {L"C:\\X\u00D7Y_1-2.exe", L"X\u00D7y_1-2"},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(ApplicationTitleFromPath(c.exePath), c.title)
        << "path: " << testing::PrintToString(std::wstring(c.exePath));
  }
}

TEST(ApplicationTitle, LowerCaseMapsEachCapitalRangeToItsSmallLetters) {
  struct LetterCase {
    unsigned capital;
    unsigned small;
  };
  const LetterCase cases[] = {
      {'A', 'a'},     {'Z', 'z'},     {'I', 'i'},       {0xC0, 0xE0},
      {0xDE, 0xFE},   {0xD7, 0xD7},   {0x100, 0x101},   {0x11E, 0x11F},
      {0x130, 'i'},   {0x131, 0x131}, {0x139, 0x13A},   {0x15E, 0x15F},
      {0x178, 0xFF},  {0x17D, 0x17E}, {0x391, 0x3B1},   {0x3A2, 0x3A2},
      {0x3A9, 0x3C9}, {0x400, 0x450}, {0x410, 0x430},   {0x42F, 0x44F},
      {'a', 'a'},     {'1', '1'},     {0x4E00, 0x4E00},
  };
  for (const LetterCase& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(
                  platform::LowerCaseLetter(static_cast<wchar_t>(c.capital))),
              c.small)
        << "code " << std::hex << c.capital;
  }
}

TEST(ErrorDisplayText, AppendsAFullStopOnlyAfterCodesAboveTheFullStop) {
  const TitleCase cases[] = {
      {L"a", L"a."},
      {L"Disk full", L"Disk full."},
      {L"x.", L"x."},
      {L"x!", L"x!"},   // '!' < '.'
      {L"x-", L"x-"},   // '-' < '.'
      {L"x/", L"x/."},  // '/' > '.'
      {L"x)", L"x)"},
      {L"100", L"100."},
      {L"Hata\u0131", L"Hata\u0131."},
      {L"line\r\n", L"line\r\n"},
      {L"", L""},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(ErrorDisplayText(c.exePath), c.title)
        << testing::PrintToString(std::wstring(c.exePath));
  }
}

// --- the downloaded-archive check -----------------------------------------

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, unsigned v) {
  b.push_back(static_cast<unsigned char>(v));
  b.push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(Bytes& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutText(Bytes& b, const std::string& s) {
  b.insert(b.end(), s.begin(), s.end());
}

// A stored one-entry archive; the CRC is not checked by the shape test.
Bytes OneEntryZip(const std::string& comment = "") {
  const std::string name = "vupdater.exe", data = "MZ dummy";
  Bytes z;
  PutText(z, "PK\x03\x04");
  Put16(z, 10), Put16(z, 0), Put16(z, 0), Put16(z, 0), Put16(z, 0);
  Put32(z, 0), Put32(z, data.size()), Put32(z, data.size());
  Put16(z, name.size()), Put16(z, 0);
  PutText(z, name), PutText(z, data);
  const std::uint32_t directoryOffset = z.size();
  PutText(z, "PK\x01\x02");
  Put16(z, 20), Put16(z, 10), Put16(z, 0), Put16(z, 0), Put16(z, 0),
      Put16(z, 0);
  Put32(z, 0), Put32(z, data.size()), Put32(z, data.size());
  Put16(z, name.size()), Put16(z, 0), Put16(z, 0), Put16(z, 0), Put16(z, 0);
  Put32(z, 0), Put32(z, 0);
  PutText(z, name);
  const std::uint32_t directorySize = z.size() - directoryOffset;
  PutText(z, "PK\x05\x06");
  Put16(z, 0), Put16(z, 0), Put16(z, 1), Put16(z, 1);
  Put32(z, directorySize), Put32(z, directoryOffset);
  Put16(z, comment.size());
  PutText(z, comment);
  return z;
}

bool Check(const Bytes& file) {
  const std::size_t tail = file.size() < platform::kZipTailBytes
                               ? file.size()
                               : platform::kZipTailBytes;
  return platform::LooksLikeCompleteZip(file.data() + file.size() - tail,
                                        tail, file.size());
}

TEST(DownloadGuard, AcceptsWholeArchivesAndRejectsPagesAndCutBodies) {
  const Bytes whole = OneEntryZip();
  Bytes empty;  // an archive without entries is only its end record
  PutText(empty, "PK\x05\x06");
  empty.resize(22, 0);
  Bytes html;
  PutText(html, "<html><body><h1>404</h1></body></html>\n");
  const Bytes commented = OneEntryZip("built 2026");
  Bytes cutComment = commented;
  cutComment.pop_back();
  Bytes prefixed;  // a stub in front, the archive's offsets left as they were
  PutText(prefixed, "MZ stub before the archive");
  prefixed.insert(prefixed.end(), whole.begin(), whole.end());
  Bytes trailing = whole;
  trailing.push_back('x');  // bytes after the end record: not this archive

  struct Case {
    const char* what;
    Bytes file;
    bool accepted;
  };
  const Case cases[] = {
      {"whole archive", whole, true},
      {"archive with a comment", commented, true},
      {"empty archive", empty, true},
      {"archive with bytes in front", prefixed, true},
      {"error page", html, false},
      {"first half of an archive",
       Bytes(whole.begin(), whole.begin() + whole.size() / 2), false},
      {"archive without its last byte", Bytes(whole.begin(), whole.end() - 1),
       false},
      {"comment cut short", cutComment, false},
      {"trailing garbage", trailing, false},
      {"end record alone but a local header start",
       Bytes(whole.begin(), whole.begin() + 4), false},
      {"nothing", Bytes(), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check(c.file), c.accepted) << c.what;
  }
}

TEST(DownloadGuard, RejectsAnEndRecordWhoseDirectoryLiesBeyondIt) {
  Bytes z = OneEntryZip();
  // Directory offset (end record + 16) pointing past the record itself.
  const std::size_t field = z.size() - 22 + 16;
  z[field + 2] = 0x7F;
  EXPECT_FALSE(Check(z));
}

TEST(DownloadCauses, ServiceCodesAndStatusesGiveTheCauseAndTheName) {
  using Cause = repair::DownloadResult::Cause;
  const struct {
    unsigned long code;
    bool afterHeaders;
    Cause cause;
    const wchar_t* name;
  } cases[] = {
      {12029, false, Cause::Unreachable, L"ERROR_INTERNET_CANNOT_CONNECT"},
      {12007, false, Cause::Unreachable, L"ERROR_INTERNET_NAME_NOT_RESOLVED"},
      {12031, true, Cause::Broken, L"ERROR_INTERNET_CONNECTION_RESET"},
      {12030, true, Cause::Broken, L"ERROR_INTERNET_CONNECTION_ABORTED"},
      {12002, false, Cause::TimedOut, L"ERROR_INTERNET_TIMEOUT"},
      {12002, true, Cause::Silent, L"ERROR_INTERNET_TIMEOUT"},
      {12005, false, Cause::Other, L"ERROR_INTERNET_INVALID_URL"},
      {112, true, Cause::DiskFull, L"ERROR_DISK_FULL"},
      {4242, false, Cause::Other, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(platform::CauseOfServiceError(c.code, c.afterHeaders), c.cause);
    EXPECT_EQ(std::wstring(platform::ServiceErrorName(c.code)), c.name);
  }
  EXPECT_EQ(platform::HresultOfError(12029), 0x80072EFDul);
  EXPECT_EQ(platform::HresultOfError(0), 0ul);
  EXPECT_EQ(platform::HresultOfError(0x80004005ul), 0x80004005ul);
  const struct {
    int status;
    Cause cause;
  } statuses[] = {{200, Cause::None},        {500, Cause::ServerError},
                  {503, Cause::ServerError}, {599, Cause::ServerError},
                  {404, Cause::Refused},     {403, Cause::Refused},
                  {206, Cause::Refused},     {302, Cause::Refused}};
  for (const auto& c : statuses) {
    EXPECT_EQ(platform::CauseOfStatus(c.status), c.cause) << c.status;
  }
}

// Fed every 100 ms with the running total; the window is 1000 ms and the
// minimum 100 bytes.
TEST(StallMeter, FewerThanTheMinimumInAnyWindowIsAStall) {
  const struct {
    const char* what;
    // Bytes arriving in each 100 ms step.
    std::vector<long long> steps;
    // The first step (1-based) at which a stall is seen; 0: never.
    size_t stalledAt;
  } cases[] = {
      {"steady 20 per step", std::vector<long long>(40, 20), 0},
      {"nothing at all: a stall once a whole window passed",
       std::vector<long long>(30, 0), 10},
      {"a burst then a drip",
       [] {
         std::vector<long long> v(30, 1);
         v[0] = 500;
         return v;
       }(),
       11},
      {"bursts of 100 every 900 ms keep it going",
       [] {
         std::vector<long long> v(60, 0);
         for (size_t i = 0; i < v.size(); i += 9) v[i] = 100;
         return v;
       }(),
       0},
      {"bursts of 100 every 1200 ms do not",
       [] {
         std::vector<long long> v(60, 0);
         for (size_t i = 0; i < v.size(); i += 12) v[i] = 100;
         return v;
       }(),
       11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform::StallMeter meter(1000, 100);
    long long total = 0;
    size_t stalledAt = 0;
    for (size_t i = 0; i < c.steps.size() && stalledAt == 0; ++i) {
      total += c.steps[i];
      if (meter.Stalled(static_cast<unsigned long>((i + 1) * 100), total)) {
        stalledAt = i + 1;
      }
    }
    EXPECT_EQ(stalledAt, c.stalledAt);
  }
}

TEST(LinkRule, OnlyTagsThatStandForAnotherNameAreLinks) {
  const struct {
    unsigned long attributes, tag;
    bool link;
    const char* what;
  } cases[] = {
      {0x10, 0, false, "a plain folder"},
      {0x20, 0xA0000003, false, "no reparse attribute: the tag means nothing"},
      {0x410, 0xA0000003, true, "a junction (mount point)"},
      {0x420, 0xA000000C, true, "a symbolic link"},
      {0x420, 0xA000001D, true, "a link of the Linux subsystem"},
      {0x410, 0, true, "a reparse point whose tag is not known"},
      {0x410, 0x9000601A, false, "a folder of a synced cloud folder"},
      {0x420, 0x9000001A, false, "a cloud file placeholder"},
      {0x420, 0x80000013, false, "a deduplicated file"},
      {0xFFFFFFFF, 0, false, "no such entry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsLinkReparse(c.attributes, c.tag), c.link) << c.what;
  }
}

TEST(LinkRule, AListedPlainFileIsNeitherAFolderNorALink) {
  const struct {
    unsigned long attributes;
    unsigned long tag;
    bool plainFile;
    const char* what;
  } cases[] = {
      {0x20, 0, true, "a plain file"},
      {0x21, 0, true, "a read-only file"},
      {0x420, 0x9000001A, true, "a cloud file placeholder"},
      {0x420, 0x80000013, true, "a deduplicated file"},
      {0x10, 0, false, "a folder"},
      {0x410, 0x9000601A, false, "a folder of a synced cloud folder"},
      {0x420, 0xA000000C, false, "a symbolic link to a file"},
      {0x420, 0, false, "a reparse point whose tag is not known"},
      {0x410, 0xA0000003, false, "a junction"},
      {0xFFFFFFFF, 0, false, "no such entry"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsPlainFileListing(c.attributes, c.tag), c.plainFile)
        << c.what;
  }
}

}  // namespace
