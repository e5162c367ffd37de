// The installed publisher: which validly signed programs of a folder name
// it, on files signed by the test wrapper (see trust_test.cpp).
#include "platform/signer_lookup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/scoped.h"
#include "test_support.h"

namespace {

using repair::InstalledSigners;
using repair::Publisher;

const wchar_t kPublisherName[] = L"Zelvanta Test Yaz\u0131l\u0131m";

// What each fixture file is, and the publisher its signature names.
const Publisher kPublisher{kPublisherName, kPublisherName};
const Publisher kOther{L"Karavel Test Ltd", L"Karavel Test \u0130mza"};
const Publisher kRootSigner{L"", L"Zeduzazu Test Root Signer"};
const wchar_t kSignedPublisher[] = L"signed-publisher.exe";
const wchar_t kSignedRenewed[] = L"signed-renewed.exe";
const wchar_t kSignedOther[] = L"signed-other-publisher.exe";
const wchar_t kSignedRootSigner[] = L"signed-trusted.exe";
const wchar_t kUnsigned[] = L"unsigned.exe";
const wchar_t kUntrustedRoot[] = L"signed-untrusted-sha256.exe";
const wchar_t kTampered[] = L"tampered.exe";
const wchar_t kSignedLibrary[] = L"signed-library.dll";
const wchar_t kSignedCabinet[] = L"signed-cabinet.cab";
const wchar_t kExpired[] = L"signed-expired-publisher.exe";
const wchar_t kUntrustedPublisher[] = L"signed-untrusted-publisher.exe";
const wchar_t kUntrusted1Publisher[] = L"signed-untrusted1-publisher.exe";
const wchar_t kRepeated[] = L"signed-repeated-cn.exe";
const wchar_t kLookalike[] = L"signed-lookalike.exe";

// One file of a product folder: its name there and the fixture it copies.
struct Placed {
  std::wstring name;
  const wchar_t* fixture;
};

// `count` unsigned programs named <prefix>00.exe, <prefix>01.exe, ...
std::vector<Placed> UnsignedPrograms(const wchar_t* prefix, int count) {
  std::vector<Placed> files;
  for (int i = 0; i < count; ++i) {
    wchar_t name[32];
    swprintf(name, 32, L"%ls%02d.exe", prefix, i);
    files.push_back({name, kUnsigned});
  }
  return files;
}

std::vector<Placed> Plus(std::vector<Placed> files,
                         std::initializer_list<Placed> more) {
  files.insert(files.end(), more);
  return files;
}

// The product's own program: "@" in a case stands for it (its name depends
// on the scratch folder's).
const wchar_t kProduct[] = L"@";

struct FolderCase {
  const char* what;
  std::vector<Placed> files;
  // What the lookup found, as Describe writes it.
  std::string expected;
};

// One program as a short code: "" not there, "-" there without an intact
// signature, else its publisher: P the publisher, K the other one, R the
// root's own signer, L the look-alike, 2 the subject with two CNs.
std::string Code(const repair::InstalledProgram& p) {
  if (p.name.empty()) return "";
  if (!p.check.intact) return "-";
  const Publisher& s = p.check.signer;
  if (s.repeated) return "2";
  if (s == kPublisher) return "P";
  if (s == kOther) return "K";
  if (s == kRootSigner) return "R";
  if (s == Publisher(L"", L"Zeduzazu Test Root Signer", L"TR")) return "L";
  return "?";
}

std::string Describe(const InstalledSigners& s) {
  std::string text = "u=" + Code(s.updaters[0]) + " u9=" + Code(s.updaters[1]) +
                     " d=" + Code(s.product) + " o=";
  for (const auto& other : s.others) {
    text += testing::PrintToString(other.name) + ":" + Code(other) + " ";
  }
  return text + (s.unreadable ? "unreadable" : "");
}

std::vector<FolderCase> FolderCases() {
  const int bound = static_cast<int>(platform::kMaxOtherPrograms);
  return {
      {"both updaters signed: the others are not looked at",
       {{L"vupdater.exe", kSignedPublisher},
        {L"vupdater9.exe", kSignedOther},
        {L"delvent.exe", kSignedRootSigner}},
       "u=P u9=K d= o="},
      {"both updaters signed: the product's program is not looked at either",
       {{L"vupdater.exe", kSignedPublisher},
        {L"vupdater9.exe", kSignedPublisher},
        {kProduct, kSignedOther}},
       "u=P u9=P d= o="},
      {"one updater signed: the product's program is looked at",
       {{L"vupdater.exe", kSignedPublisher},
        {L"vupdater9.exe", kUnsigned},
        {kProduct, kSignedOther}},
       "u=P u9=- d=K o="},
      {"renewed certificate: the same publisher",
       {{L"vupdater.exe", kSignedRenewed},
        {L"vupdater9.exe", kSignedPublisher}},
       "u=P u9=P d= o="},
      {"an expired certificate and an untrusted root still name the publisher",
       {{L"vupdater.exe", kExpired},
        {L"vupdater9.exe", kUntrustedPublisher},
        {L"a.exe", kSignedOther}},
       "u=P u9=P d= o="},
      {"the publisher under a SHA-1 root nobody trusts",
       {{L"vupdater.exe", kUntrusted1Publisher}},
       "u=P u9= d= o="},
      {"only vupdater9.exe signed",
       {{L"vupdater.exe", kUnsigned},
        {L"vupdater9.exe", kSignedPublisher},
        {L"delvent.exe", kSignedOther}},
       "u=- u9=P d= o="},
      {"the product's program answers before the others",
       {{L"vupdater.exe", kTampered},
        {kProduct, kExpired},
        {L"7za.exe", kSignedOther}},
       "u=- u9= d=P o="},
      {"no updater or product intact: every intact other program",
       {{L"vupdater.exe", kTampered},
        {L"vupdater9.exe", kUnsigned},
        {kProduct, kUnsigned},
        {L"7za.exe", kSignedOther},
        {L"delvent.exe", kSignedPublisher},
        {L"setup.exe", kUntrustedRoot},
        {L"notes.txt", kSignedPublisher}},
       "u=- u9=- d=- o=L\"7za.exe\":K L\"delvent.exe\":P L\"setup.exe\":? "},
      {"subjects read whole: two CNs, an added country",
       {{L"vupdater.exe", kUnsigned},
        {L"a.exe", kRepeated},
        {L"b.exe", kLookalike}},
       "u=- u9= d= o=L\"a.exe\":2 L\"b.exe\":L "},
      {"the intact other programs by name, case ignored",
       {{L"vupdater.exe", kUnsigned},
        {L"Charlie.EXE", kSignedOther},
        {L"beta.exe", kSignedPublisher},
        {L"Alpha.exe", kUnsigned}},
       "u=- u9= d= o=L\"beta.exe\":P L\"Charlie.EXE\":K "},
      {"nothing signed",
       {{L"vupdater.exe", kUnsigned},
        {L"vupdater9.exe", kUnsigned},
        {L"delvent.exe", kUnsigned}},
       "u=- u9=- d= o="},
      {"empty folder", {}, "u= u9= d= o="},
      {"signed DLL and cabinet named as programs are not counted",
       {{L"vupdater.exe", kSignedLibrary},
        {L"vupdater9.exe", kSignedCabinet},
        {L"a.exe", kSignedLibrary},
        {L"b.exe", kSignedCabinet}},
       "u=- u9=- d= o="},
      {"more unsigned programs than the bound before a signed one",
       Plus(UnsignedPrograms(L"a", bound), {{L"b.exe", kSignedPublisher}}),
       "u= u9= d= o="},
      {"as many unsigned programs as the bound less one",
       Plus(UnsignedPrograms(L"a", bound - 1), {{L"b.exe", kSignedPublisher}}),
       "u= u9= d= o=L\"b.exe\":P "},
      {"non-programs do not count towards the bound",
       Plus(UnsignedPrograms(L"a", bound - 1),
            {{L"a.txt", kUnsigned}, {L"b.exe", kSignedOther}}),
       "u= u9= d= o=L\"b.exe\":K "},
  };
}

void Populate(const platform_test::ScratchFolder& folder,
              const std::wstring& fixtures, const std::vector<Placed>& files) {
  for (const Placed& f : files) {
    const std::string bytes = platform_test::ReadBytes(fixtures + f.fixture);
    ASSERT_FALSE(bytes.empty()) << "fixture missing";
    const std::wstring name =
        f.name == kProduct ? repair::ProductProgramName(folder.path() + L"\\")
                           : f.name;
    ASSERT_TRUE(platform_test::WriteBytes(folder / name, bytes));
  }
}

std::wstring FixtureFolder() {
  const std::wstring unix = platform_test::Env(L"ZFX_PLATFORM_FIXTURES");
  return unix.empty() ? unix : platform_test::WinePathOf(unix) + L"\\";
}

TEST(InstalledSignerLookup, FindsWhatTheInstalledProgramsSayInTheirOrder) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  for (const FolderCase& c : FolderCases()) {
    SCOPED_TRACE(c.what);
    platform_test::ScratchFolder folder;
    Populate(folder, fixtures, c.files);
    const std::wstring path = folder.path() + L"\\";
    platform::InstalledSignerLookup lookup(path);
    const InstalledSigners found = lookup.Wait();
    EXPECT_EQ(Describe(found), c.expected);
    // Waiting again gives the same; so does the lookup on this thread.
    EXPECT_EQ(Describe(lookup.Wait()), Describe(found));
    EXPECT_EQ(Describe(platform::LookUpInstalledSigners(path)),
              Describe(found));
  }
}

// A program that another program holds without sharing its reading cannot
// be checked: the lookup says so rather than taking it for unsigned.
TEST(InstalledSignerLookup, AProgramThatCannotBeReadIsReportedUnreadable) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  const struct {
    const char* what;
    std::vector<Placed> files;
    std::wstring held;
    std::string expected;
  } cases[] = {
      // The updater held is there (named), but says nothing.
      {"an updater",
       {{L"vupdater.exe", kSignedPublisher}, {L"vupdater9.exe", kUnsigned}},
       L"vupdater.exe",
       "u=- u9=- d= o=unreadable"},
      {"another program",
       {{L"vupdater.exe", kUnsigned}, {L"a.exe", kSignedOther}},
       L"a.exe",
       "u=- u9= d= o=unreadable"},
      {"nothing held", {{L"vupdater.exe", kUnsigned}}, L"", "u=- u9= d= o="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    platform_test::ScratchFolder folder;
    Populate(folder, fixtures, c.files);
    platform::ScopedFile holder;
    if (!c.held.empty()) {
      holder.reset(CreateFileW((folder / c.held).c_str(),
                               GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
      ASSERT_TRUE(holder.valid());
    }
    EXPECT_EQ(Describe(platform::LookUpInstalledSigners(folder.path() + L"\\")),
              c.expected);
  }
}

TEST(InstalledSignerLookup, ChecksTheFirstOtherProgramsByNameWithinTheBound) {
  using Names = std::vector<std::wstring>;
  Names many;  // p16 ... p00, the reverse of their order by name
  for (int i = 16; i >= 0; --i)
    many.push_back(L"p" + std::to_wstring(100 + i) + L".exe");
  Names firstSixteen(many.rbegin(), many.rbegin() + 16);
  const struct {
    const char* what;
    Names listed;
    Names checked;
  } cases[] = {
      {"sorted by name, case ignored",
       {L"Charlie.EXE", L"beta.exe", L"Alpha.exe", L"\u00c7ay.exe"},
       {L"Alpha.exe", L"beta.exe", L"Charlie.EXE", L"\u00c7ay.exe"}},
      {"the updaters are not others",
       {L"VUPDATER.EXE", L"a.exe", L"vupdater9.exe", L"Vupdater.exe"},
       {L"a.exe"}},
      {"names matched only through a short name",
       {L"a.exe1", L"b.exe.txt", L"c.ex", L".exe", L"d.Exe"},
       {L"d.Exe"}},
      {"at most the bound, the first by name", many, firstSixteen},
      {"nothing listed", {}, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::OtherProgramsToCheck(c.listed), c.checked) << c.what;
  }
}

TEST(InstalledSignerLookup, LooksOnlyAtTheTopOfTheFolderAndSkipsFolders) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  platform_test::ScratchFolder folder;
  ASSERT_TRUE(CreateDirectoryW((folder / L"tools.exe").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder / L"sub").c_str(), nullptr));
  Populate(folder, fixtures,
           {{L"vupdater.exe", kUnsigned},
            {L"sub\\signed.exe", kSignedPublisher},
            {L"tools.exe\\vupdater.exe", kSignedPublisher}});
  platform::InstalledSignerLookup lookup(folder.path() + L"\\");
  EXPECT_EQ(Describe(lookup.Wait()), "u=- u9= d= o=");

  // A missing folder is nothing signed, not a failure.
  platform::InstalledSignerLookup missing(folder / L"none\\");
  EXPECT_EQ(Describe(missing.Wait()), "u= u9= d= o=");
}

// The lookup only reads, and it owns its thread and handles: ended without
// Wait, it has finished and left no file open, so each can be opened
// exclusively, written and deleted at once.
TEST(InstalledSignerLookup, EndingWithoutWaitLeavesNothingOpen) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  platform_test::ScratchFolder folder;
  const std::vector<Placed> files =
      Plus(UnsignedPrograms(L"a", 3), {{L"vupdater.exe", kUnsigned},
                                       {L"vupdater9.exe", kUntrustedRoot},
                                       {L"b.exe", kSignedPublisher}});
  Populate(folder, fixtures, files);
  std::vector<std::string> before;
  for (const Placed& f : files)
    before.push_back(platform_test::ReadBytes(folder / f.name));
  { platform::InstalledSignerLookup lookup(folder.path() + L"\\"); }
  for (size_t i = 0; i < files.size(); ++i) {
    const std::wstring path = folder / files[i].name;
    SCOPED_TRACE(testing::PrintToString(files[i].name));
    EXPECT_EQ(platform_test::ReadBytes(path), before[i]);
    {
      platform::ScopedFile exclusive(
          CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr));
      EXPECT_TRUE(exclusive.valid()) << "error " << GetLastError();
    }
    EXPECT_TRUE(DeleteFileW(path.c_str()));
  }
}

// A check started beside the caller finds what CheckUpdater finds, through
// a hold of its own: the caller may close its handle at once, and nobody
// can write the file until the pending check has ended.
TEST(StartCheckBeside, ChecksThroughItsOwnHoldWhatCheckUpdaterChecks) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  platform_test::ScratchFolder folder;
  const std::vector<Placed> files = {{L"a.exe", kSignedPublisher},
                                     {L"b.exe", kSignedOther},
                                     {L"c.exe", kTampered},
                                     {L"d.dll", kSignedLibrary}};
  Populate(folder, fixtures, files);
  std::vector<repair::SignatureCheck> expected;
  std::vector<std::unique_ptr<repair::PendingCheck>> pending;
  for (const Placed& f : files) {
    const std::wstring path = folder / f.name;
    platform::ScopedFile file = platform::OpenForChecking(path);
    ASSERT_TRUE(file.valid());
    expected.push_back(platform::CheckUpdater(file.get(), path));
    pending.push_back(
        platform::StartCheckBeside(file.get(), path, platform::ChainBuilder()));
  }
  // Every caller's handle is closed now; the checks still hold the files.
  for (const Placed& f : files) {
    const std::wstring path = folder / f.name;
    platform::ScopedFile writer(
        CreateFileW(path.c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_FALSE(writer.valid()) << testing::PrintToString(f.name);
  }
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(files[i].name));
    const repair::SignatureCheck found = pending[i]->Result();
    EXPECT_EQ(found.verdict, expected[i].verdict);
    EXPECT_EQ(found.intact, expected[i].intact);
    EXPECT_EQ(repair::PublisherName(found.signer),
              repair::PublisherName(expected[i].signer));
    EXPECT_EQ(found.version.Text(), expected[i].version.Text());
  }
  EXPECT_EQ(pending[0]->Result().verdict,
            repair::SignatureCheck::Verdict::Trusted);
  EXPECT_EQ(pending[2]->Result().verdict,
            repair::SignatureCheck::Verdict::Untrusted);
  pending.clear();
  for (const Placed& f : files) {
    const std::wstring path = folder / f.name;
    platform::ScopedFile writer(CreateFileW(
        path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    EXPECT_TRUE(writer.valid()) << "error " << GetLastError();
  }
}

}  // namespace
