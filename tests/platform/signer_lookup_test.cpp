// The installed publisher: which validly signed programs of a folder name
// it, on files signed by the test wrapper (see trust_test.cpp).
#include "platform/signer_lookup.h"

#include <gtest/gtest.h>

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

struct FolderCase {
  const char* what;
  std::vector<Placed> files;
  InstalledSigners expected;
};

InstalledSigners Signers(Publisher updater, Publisher updater9,
                         Publisher other = {}) {
  InstalledSigners s;
  s.updaters[0] = std::move(updater);
  s.updaters[1] = std::move(updater9);
  s.other = std::move(other);
  return s;
}

std::string Describe(const InstalledSigners& s) {
  auto one = [](const Publisher& p) {
    return testing::PrintToString(p.organization) + "/" +
           testing::PrintToString(p.commonName);
  };
  return "{" + one(s.updaters[0]) + ", " + one(s.updaters[1]) + ", other " +
         one(s.other) + "}";
}

bool Same(const InstalledSigners& a, const InstalledSigners& b) {
  return a.updaters[0] == b.updaters[0] && a.updaters[1] == b.updaters[1] &&
         a.other == b.other;
}

std::vector<FolderCase> FolderCases() {
  const int bound = static_cast<int>(platform::kMaxOtherPrograms);
  return {
      {"both updaters signed: the others are not looked at",
       {{L"vupdater.exe", kSignedPublisher},
        {L"vupdater9.exe", kSignedOther},
        {L"delvent.exe", kSignedRootSigner}},
       Signers(kPublisher, kOther)},
      {"renewed certificate: the same publisher",
       {{L"vupdater.exe", kSignedRenewed},
        {L"vupdater9.exe", kSignedPublisher}},
       Signers(kPublisher, kPublisher)},
      {"only vupdater9.exe signed",
       {{L"vupdater.exe", kUnsigned},
        {L"vupdater9.exe", kSignedPublisher},
        {L"delvent.exe", kSignedOther}},
       Signers({}, kPublisher)},
      {"only vupdater.exe, vupdater9.exe missing",
       {{L"vupdater.exe", kSignedPublisher}, {L"delvent.exe", kSignedOther}},
       Signers(kPublisher, {})},
      {"no updater validly signed, another program signed",
       {{L"vupdater.exe", kTampered},
        {L"vupdater9.exe", kUntrustedRoot},
        {L"delvent.exe", kSignedOther},
        {L"notes.txt", kSignedPublisher}},
       Signers({}, {}, kOther)},
      {"the first signed other program by name, case ignored",
       // Made in another order; by code point Charlie would come first.
       {{L"vupdater.exe", kUnsigned},
        {L"Charlie.EXE", kSignedOther},
        {L"beta.exe", kSignedPublisher},
        {L"Alpha.exe", kUnsigned}},
       Signers({}, {}, kPublisher)},
      {"nothing signed",
       {{L"vupdater.exe", kUnsigned},
        {L"vupdater9.exe", kUnsigned},
        {L"delvent.exe", kUnsigned},
        {L"setup.exe", kUntrustedRoot}},
       Signers({}, {})},
      {"empty folder", {}, Signers({}, {})},
      {"signed DLL and cabinet named as programs are not counted",
       {{L"vupdater.exe", kSignedLibrary},
        {L"vupdater9.exe", kSignedCabinet},
        {L"a.exe", kSignedLibrary},
        {L"b.exe", kSignedCabinet}},
       Signers({}, {})},
      {"a signed program after non-programs is found",
       {{L"vupdater.exe", kSignedLibrary},
        {L"a.exe", kSignedCabinet},
        {L"x.exe", kSignedLibrary},
        {L"z.exe", kSignedRootSigner}},
       Signers({}, {}, kRootSigner)},
      {"more unsigned programs than the bound before a signed one",
       Plus(UnsignedPrograms(L"a", bound), {{L"b.exe", kSignedPublisher}}),
       Signers({}, {})},
      {"as many unsigned programs as the bound less one",
       Plus(UnsignedPrograms(L"a", bound - 1), {{L"b.exe", kSignedPublisher}}),
       Signers({}, {}, kPublisher)},
      {"non-programs do not count towards the bound",
       Plus(UnsignedPrograms(L"a", bound - 1),
            {{L"a.txt", kUnsigned}, {L"b.exe", kSignedOther}}),
       Signers({}, {}, kOther)},
  };
}

void Populate(const platform_test::ScratchFolder& folder,
              const std::wstring& fixtures, const std::vector<Placed>& files) {
  for (const Placed& f : files) {
    const std::string bytes = platform_test::ReadBytes(fixtures + f.fixture);
    ASSERT_FALSE(bytes.empty()) << "fixture missing";
    ASSERT_TRUE(platform_test::WriteBytes(folder / f.name, bytes));
  }
}

std::wstring FixtureFolder() {
  const std::wstring unix = platform_test::Env(L"ZFX_PLATFORM_FIXTURES");
  return unix.empty() ? unix : platform_test::WinePathOf(unix) + L"\\";
}

TEST(InstalledSignerLookup, FindsTheUpdatersSignersThenOneOtherProgram) {
  const std::wstring fixtures = FixtureFolder();
  if (fixtures.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
  for (const FolderCase& c : FolderCases()) {
    SCOPED_TRACE(c.what);
    platform_test::ScratchFolder folder;
    Populate(folder, fixtures, c.files);
    const std::wstring path = folder.path() + L"\\";
    platform::InstalledSignerLookup lookup(path);
    const InstalledSigners found = lookup.Wait();
    EXPECT_TRUE(Same(found, c.expected))
        << "found " << Describe(found) << ", expected " << Describe(c.expected);
    // Waiting again gives the same; so does the lookup on this thread.
    EXPECT_TRUE(Same(lookup.Wait(), found));
    EXPECT_TRUE(Same(platform::LookUpInstalledSigners(path), found));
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
  EXPECT_TRUE(Same(lookup.Wait(), Signers({}, {})));

  // A missing folder is nothing signed, not a failure.
  platform::InstalledSignerLookup missing(folder / L"none\\");
  EXPECT_TRUE(Same(missing.Wait(), Signers({}, {})));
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

}  // namespace
