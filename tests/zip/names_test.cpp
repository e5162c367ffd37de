#include <gtest/gtest.h>

#include "zip/entry_names.h"

namespace zip {
namespace {

struct NameCase {
  const wchar_t* name;
  NameProblem problem;
};

// Names from outside must never decide where a file goes outside the
// extraction folder, nor land under a name Windows would change.
const NameCase kNames[] = {
    {L"vupdater.exe", NameProblem::None},
    {L"sub/dir/file.txt", NameProblem::None},
    {L"sub\\dir\\file.txt", NameProblem::None},
    {L"folder/", NameProblem::None},
    {L"..file", NameProblem::None},
    {L"a..b/c", NameProblem::None},
    {L"console.txt", NameProblem::None},
    {L"COM10", NameProblem::None},
    {L"LPT0.txt", NameProblem::None},
    {L"nul_.txt", NameProblem::None},
    {L"\u00e7\u0131kt\u0131.txt", NameProblem::None},
    {L"", NameProblem::Empty},
    {L"a//b", NameProblem::Empty},
    {L"a\\/b", NameProblem::Empty},
    {L"/etc/passwd", NameProblem::Absolute},
    {L"\\Windows\\system32\\x.dll", NameProblem::Absolute},
    {L"\\\\server\\share\\x", NameProblem::Absolute},
    {L"\\\\?\\C:\\x", NameProblem::Absolute},
    {L"//?/C:/x", NameProblem::Absolute},
    {L"C:\\x.exe", NameProblem::Colon},
    {L"C:x.exe", NameProblem::Colon},
    {L"file.txt:stream", NameProblem::Colon},
    {L"file.txt::$DATA", NameProblem::Colon},
    {L"..", NameProblem::DotComponent},
    {L"../x", NameProblem::DotComponent},
    {L"a/../../x", NameProblem::DotComponent},
    {L"a\\..\\x", NameProblem::DotComponent},
    {L"./x", NameProblem::DotComponent},
    {L"a/./x", NameProblem::DotComponent},
    {L"a/..", NameProblem::DotComponent},
    {L"a\tb", NameProblem::BadCharacter},
    {L"a\nb", NameProblem::BadCharacter},
    {L"a\x7f", NameProblem::BadCharacter},
    {L"a<b", NameProblem::BadCharacter},
    {L"a>b", NameProblem::BadCharacter},
    {L"a\"b", NameProblem::BadCharacter},
    {L"a|b", NameProblem::BadCharacter},
    {L"a?b", NameProblem::BadCharacter},
    {L"a*b", NameProblem::BadCharacter},
    {L"vupdater.exe.", NameProblem::TrailingDotOrSpace},
    {L"vupdater.exe ", NameProblem::TrailingDotOrSpace},
    {L"dir./x", NameProblem::TrailingDotOrSpace},
    {L"dir /x", NameProblem::TrailingDotOrSpace},
    {L"...", NameProblem::TrailingDotOrSpace},
    {L"CON", NameProblem::DeviceName},
    {L"con.txt", NameProblem::DeviceName},
    {L"dir/Nul.tar.gz", NameProblem::DeviceName},
    {L"aux", NameProblem::DeviceName},
    {L"PRN.log", NameProblem::DeviceName},
    {L"com1", NameProblem::DeviceName},
    {L"COM9.dat", NameProblem::DeviceName},
    {L"lpt1", NameProblem::DeviceName},
    {L"LPT9.x", NameProblem::DeviceName},
    {L"COM\u00b9", NameProblem::DeviceName},
    {L"con .txt", NameProblem::DeviceName},
    {L"CONIN$", NameProblem::DeviceName},
    {L"conout$.txt", NameProblem::DeviceName},
    {L"nul/x.txt", NameProblem::DeviceName},
};

TEST(EntryNameRules, EachNameGetsItsVerdict) {
  for (const NameCase& c : kNames) {
    const SplitName split = SplitEntryName(c.name);
    EXPECT_EQ(split.problem, c.problem) << EncodeUtf8(c.name);
    EXPECT_EQ(split.parts.empty(), c.problem != NameProblem::None)
        << EncodeUtf8(c.name);
  }
}

TEST(EntryNameRules, SplitsAtBothSeparatorsAndMarksFolders) {
  const SplitName split = SplitEntryName(L"a\\b/c/");
  EXPECT_EQ(split.problem, NameProblem::None);
  EXPECT_TRUE(split.folder);
  EXPECT_EQ(split.parts, (std::vector<std::wstring>{L"a", L"b", L"c"}));
  EXPECT_FALSE(SplitEntryName(L"a/b").folder);
}

TEST(EntryNameDecoding, Cp437MapsTheHighHalf) {
  EXPECT_EQ(DecodeCp437("abc"), L"abc");
  EXPECT_EQ(DecodeCp437("\x80\x87\x94\xe1\xff"),
            L"\u00c7\u00e7\u00f6\u00df\u00a0");
  EXPECT_EQ(DecodeCp437("\xb0\xdb"), L"\u2591\u2588");
}

TEST(EntryNameDecoding, Utf8IsStrict) {
  std::wstring out;
  EXPECT_TRUE(DecodeUtf8("\xc3\xa7\xc4\xb1kt\xc4\xb1", &out));
  EXPECT_EQ(out, L"\u00e7\u0131kt\u0131");
  EXPECT_TRUE(DecodeUtf8("\xf0\x9f\x98\x80", &out));
  EXPECT_EQ(out, L"\U0001F600");
  EXPECT_EQ(EncodeUtf8(out), "\xf0\x9f\x98\x80");
  const char* const bad[] = {
      "\xc0\xaf",          // overlong "/"
      "\xe0\x80\xaf",      // overlong "/"
      "\xed\xa0\x80",      // surrogate
      "\xc3",              // cut short
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\x80",              // lone continuation
  };
  for (const char* b : bad) EXPECT_FALSE(DecodeUtf8(b, &out)) << b;
}

TEST(FileSpecs, WildcardsMatchLikeTheCommandLine) {
  struct {
    const wchar_t* pattern;
    const wchar_t* name;
    bool match;
  } cases[] = {
      {L"*.*", L"no_dot", true},
      {L"*.*", L"a/b/c.txt", true},
      {L"*.exe", L"VUPDATER.EXE", true},
      {L"*.exe", L"a.exe.txt", false},
      {L"sub/*", L"sub\\x", true},
      {L"v?pdater.exe", L"vupdater.exe", true},
      {L"v?pdater.exe", L"vpdater.exe", false},
      {L"*a*a*a*b", L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaac", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesSpec(c.pattern, c.name), c.match)
        << EncodeUtf8(c.pattern) << " " << EncodeUtf8(c.name);
}

}  // namespace
}  // namespace zip
