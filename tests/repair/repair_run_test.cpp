/*
 * Drives the repair run against in-memory fakes and checks what reaches the user, the disk, the
 * log and the outcome code. The usual path is to seed a FakeOperations with folders, installed
 * files and a package, arm a failure or a callback, call RepairRun, and then inspect file bytes,
 * messages and the ordered call log. The window writes into the same log as the operations, which
 * lets Before() compare window calls with file calls. Helpers such as the path rules, the
 * publisher policy and the version comparison are called directly from tables. Files, messages and
 * log lines pile up in a FakeOperations, so table rows that run a repair build a new one.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <set>
#include <stdexcept>

#include "fake_operations.h"
#include "repair/repair.h"
#include "repair/sha256.h"

namespace repair_test {
namespace {

using repair::Outcome;
using repair::Replacement;

// Ends in the separator, so a file name can be appended directly. The fake's set of held paths
// records the same folder without it, which is why one test below cuts the last character off
// before comparing.
const std::wstring kProduct = L"C:\\Apps\\Suite9\\Delvent\\";
const std::wstring kTarget1 = kProduct + L"vupdater.exe";
const std::wstring kTarget9 = kProduct + L"vupdater9.exe";
// Written out by hand, like the two paths under it, rather than derived with WorkFolder,
// ExtractFolder and ArchivePath, so a change to those rules also shows in the run tests. They hold
// for a tool at C:\Tools\ZeduzazuFix.exe.
const std::wstring kWork = L"C:\\Tools\\Updates";
const std::wstring kExtract = kWork + L"\\UpdaterGuncel";
const std::wstring kArchive = kWork + L"\\UpdaterGuncel.zip";
// The caption the button must have again once a run is over, as long as the window's hint keeps
// its default. With another hint, the run restores that hint's text instead.
const std::wstring kIdle = L"Zeduzazu Fix İşlemine Başla";

// Gives the place a relative text would lead to if the run accepted it: "C:Delvent" becomes
// "C:Delvent\". An updater put there would be overwritten by a wrong acceptance, and the test
// would see it.
std::wstring ProductFolderOf(const std::wstring& text) {
  return repair::ProductFolder(text);
}

// ---------------------------------------------------------------------------
// Path rules

struct PathCase {
  // What stands in the edit field, spaces included. The second field is the exact string expected,
  // so trimming or a doubled separator fails the row.
  const wchar_t* folderText;
  const wchar_t* productFolder;
};

class ProductFolderTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProductFolderTest, AppendsOneSeparatorAndKeepsTheTextAsEntered) {
  EXPECT_EQ(repair::ProductFolder(GetParam().folderText),
            GetParam().productFolder);
}

// A separator is added just where the text does not end in one: "D:\" stays as it is and ""
// becomes "\". Spaces count as ordinary characters, so " C:\Delvent " ends in a space and turns
// into " C:\Delvent \".
INSTANTIATE_TEST_SUITE_P(
    Cases, ProductFolderTest,
    ::testing::Values(PathCase{L"C:\\Apps\\Suite9\\Delvent",
                               L"C:\\Apps\\Suite9\\Delvent\\"},
                      PathCase{L"C:\\Apps\\Suite9\\Delvent\\",
                               L"C:\\Apps\\Suite9\\Delvent\\"},
                      PathCase{L" C:\\Delvent ", L" C:\\Delvent \\"},
                      PathCase{L"D:\\", L"D:\\"},
                      PathCase{L"Delvent", L"Delvent\\"},
                      PathCase{L"", L"\\"}));

TEST(PathRules, OnlyAnAbsolutePathIsAFolder) {
  const struct {
    const wchar_t* text;
    bool absolute;
  } cases[] = {
      {L"C:\\Apps\\Delvent", true},
      {L"c:\\", true},
      {L"Z:/Apps/Delvent", true},
      {L"\\\\server\\share", true},
      {L"\\\\server\\share\\Apps\\Delvent\\", true},
      {L"//server/share/Delvent", true},
      {L"\\\\?\\C:\\Apps\\Delvent", true},
      {L"\\\\?\\unc\\server\\share\\Delvent", true},
      {L"Delvent", false},           // what the edit shows without a record
      {L"Apps\\Delvent", false},     // relative to the current folder
      {L".\\Delvent", false},
      {L"..\\Delvent", false},
      {L"C:Delvent", false},         // relative to C:'s current folder
      {L"C:", false},
      {L"\\Delvent", false},         // relative to the current drive
      {L"/Delvent", false},
      {L" C:\\Delvent", false},      // taken relative, as entered
      {L"1:\\Delvent", false},
      {L"\\\\server", false},        // no share
      {L"\\\\server\\", false},
      {L"\\\\\\share\\x", false},    // no server
      {L"\\\\.\\C:\\Delvent", false},  // a device path
      {L"\\\\?\\C:/Delvent", false},   // no "/" after the long-path prefix
      {L"\\\\?\\Delvent", false},
      {L"\\\\?\\UNC\\server", false},
      {L"", false},
  };
  for (const auto& c : cases) {
    // The path is printed on failure because the whole table shares one assertion, whose position
    // in the source would not tell which row broke.
    EXPECT_EQ(repair::IsAbsoluteFolder(c.text), c.absolute)
        << testing::PrintToString(std::wstring(c.text));
  }
}

// Both spellings must meet in one target string, since staged and backup names are made by
// appending to that string.
TEST(PathRules, WithAndWithoutTrailingSeparatorGiveTheSameTargets) {
  EXPECT_EQ(repair::ProductFolder(L"C:\\A\\Delvent") + L"vupdater.exe",
            repair::ProductFolder(L"C:\\A\\Delvent\\") + L"vupdater.exe");
}

TEST(PathRules, WorkFoldersSitBesideTheExecutable) {
  const std::wstring exe = L"C:\\Tools\\ZeduzazuFix.exe";
  // ExeFolder keeps the trailing separator while the three work paths have none. Code that joins
  // them must add a backslash for the latter, as the log checks further down do.
  EXPECT_EQ(repair::ExeFolder(exe), L"C:\\Tools\\");
  const std::wstring work = repair::WorkFolder(exe);
  EXPECT_EQ(work, L"C:\\Tools\\Updates");
  EXPECT_EQ(repair::ExtractFolder(work), L"C:\\Tools\\Updates\\UpdaterGuncel");
  EXPECT_EQ(repair::ArchivePath(work),
            L"C:\\Tools\\Updates\\UpdaterGuncel.zip");
  // The cut is made at the last separator. Cutting at the first dot would turn "C:\a b\c.d\x.exe"
  // into "C:\a b\c", and the space in the path must not end it either.
  EXPECT_EQ(repair::WorkFolder(L"C:\\a b\\c.d\\x.exe"),
            L"C:\\a b\\c.d\\Updates");
}

TEST(PathRules, BlankMeansOnlyCharactersUpToSpace) {
  EXPECT_TRUE(repair::IsBlank(L""));
  EXPECT_TRUE(repair::IsBlank(L"   "));
  // 0x1f is the highest code below the space, so this row puts the control characters on the blank
  // side. A hex escape swallows the hex digits behind it, so a digit or a letter from a to f
  // directly after 1f would change the character.
  EXPECT_TRUE(repair::IsBlank(L" \t\r\n\x1f "));
  EXPECT_FALSE(repair::IsBlank(L" a "));
  EXPECT_FALSE(repair::IsBlank(L"\x00a0"));  // no-break space is text
}

TEST(PathRules, AddressIsTheDefaultUnlessOverriddenEntirely) {
  const std::wstring def = repair::DefaultArchiveAddress();
  // rfind with start position 0 can match at the very beginning or not at all, which makes it a
  // prefix test. The same idiom is used for log lines throughout.
  EXPECT_EQ(def.rfind(L"http://", 0), 0u);
  // If the address were shorter than the package path, the unsigned subtraction would wrap and
  // substr would throw, so that mistake shows up as an exception and not as a mismatch.
  EXPECT_EQ(def.substr(def.size() - wcslen(repair::kPackagePath)),
            repair::kPackagePath);
  // An empty override means none was given. A non-empty one replaces the whole address, host and
  // path alike, so nothing of the default may be appended to it.
  EXPECT_EQ(repair::ArchiveAddress(L""), def);
  EXPECT_EQ(repair::ArchiveAddress(L"http://127.0.0.1:8000/p.zip"),
            L"http://127.0.0.1:8000/p.zip");
}

// ---------------------------------------------------------------------------
// The run

class RepairRunTest : public ::testing::Test {
 protected:
  // Must stay ahead of window: members are built in order and destroyed in reverse, and window
  // keeps the address of this object's log.
  FakeOperations ops;
  FakeWindow window{&ops.log};

  // The file contents double as labels: "old-1" at the first target means untouched, "new-1" means
  // replaced from the package. delvent.exe is there to show that the run leaves other files in the
  // folder alone, and readme.txt is a package entry that is no updater.
  void SetUp() override {
    ops.AddFolderTree(L"C:\\Tools");
    ops.PutFile(L"C:\\Tools\\ZeduzazuFix.exe", "tool");
    ops.AddFolderTree(kProduct);
    ops.PutFile(kTarget1, "old-1");
    ops.PutFile(kTarget9, "old-9");
    ops.PutFile(kProduct + L"delvent.exe", "program");
    ops.package = {{L"vupdater.exe", "new-1"},
                   {L"vupdater9.exe", "new-9"},
                   {L"readme.txt", "notes"}};
  }

  // Drops the outcome and leaves the publisher argument at its default. Tests that check the
  // outcome or pin a publisher call RepairRun themselves.
  void Run() { repair::RepairRun(window, ops); }

  // Besides the two contents this demands that no staged or backup file remains. It therefore does
  // not suit a failed rollback, where the backup has to stay, or a setup that removed one of the
  // updaters.
  void ExpectInstalledUnchanged() {
    EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
    EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
    ExpectNoStagedFiles();
  }
  // No updater was judged: whatever checks began while the package
  // unpacked, none decided anything, and the log says of none that it was
  // accepted or refused.
  void ExpectNothingJudged() {
    // The log line of a judged updater ends in one of these two words, accepted or refused, so
    // their absence shows that no verdict was reached. A check that was started and then dropped
    // passes here.
    for (const std::wstring& line : ops.logLines) {
      EXPECT_EQ(line.find(L"kabul edildi"), std::wstring::npos) << line;
      EXPECT_EQ(line.find(L"reddedildi"), std::wstring::npos) << line;
    }
  }
  // ".zfx-" is common to staged names (".zfx-yeni") and backup names (".zfx-yedek"), so one search
  // covers both kinds, over the whole fake disk and not just Delvent's folder.
  void ExpectNoStagedFiles() {
    for (const auto& [path, file] : ops.files) {
      EXPECT_EQ(path.find(L".zfx-"), std::wstring::npos)
          << "left: " << path.c_str();
    }
  }
  void ExpectButtonIdle() {
    EXPECT_TRUE(window.enabled);
    EXPECT_EQ(window.caption, kIdle);
  }
  // The placeholder turns "no message at all" into a readable mismatch. Calling back() on an empty
  // vector would be undefined behaviour.
  std::wstring LastMessage() const {
    return ops.messages.empty() ? L"<none>" : ops.messages.back();
  }
};

TEST_F(RepairRunTest, SuccessReplacesBothUpdatersAndSaysSo) {
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(ops.Bytes(kProduct + L"delvent.exe"), "program");
  ASSERT_EQ(ops.messages.size(), 1u);
  EXPECT_EQ(ops.messages[0],
            L"İşlem tamamlandı. \r\nZeduzazuni tekrar çalıştırabilirsiniz.");
  ExpectNoStagedFiles();
  ExpectButtonIdle();
  // The download went to the work folder beside the tool, from the default
  // address, and the package was unpacked with folder names below it.
  EXPECT_EQ(ops.Count(L"Download " + repair::DefaultArchiveAddress() + L" -> " +
                      kArchive),
            1u);
  EXPECT_EQ(ops.Count(L"Unpack " + kArchive + L" -> " + kExtract), 1u);
  // Delvent's folder is taken through HoldProductFolder. The plain HoldFolder is the call used for
  // the work folders, which the run may have to create, so it must not be applied here.
  EXPECT_EQ(ops.Count(L"HoldFolder " + kProduct), 0u);
  EXPECT_EQ(ops.Bytes(kExtract + L"\\readme.txt"), "notes");
  // Everything held for the run was let go again.
  EXPECT_TRUE(ops.heldPaths.empty());
  EXPECT_TRUE(ops.locks.empty());
}

TEST_F(RepairRunTest, EnvironmentAddressReplacesTheBuiltInOne) {
  ops.environment[L"ZEDUZAZU_UPDATE_URL"] = L"http://127.0.0.1:9/x.zip";
  Run();
  EXPECT_EQ(ops.Count(L"Download http://127.0.0.1:9/x.zip -> " + kArchive), 1u);
}

TEST_F(RepairRunTest, BlankOrMissingFolderIsRejectedBeforeAnythingHappens) {
  for (const wchar_t* text :
       {L"", L"   ", L"\t", L"C:\\Nowhere", L"C:\\Apps\\Suite9\\Delvent\\x"}) {
    SCOPED_TRACE("folder text " + testing::PrintToString(std::wstring(text)));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    FakeWindow w(&fresh.log);
    w.folderText = text;
    repair::RepairRun(w, fresh);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.messages[0], L"Zeduzazu dizini bulunamadı!");
    // These zero counts pin the order of the run: the folder text is judged before the question is
    // asked, before a folder is held or locked, and before the button changes. A bad text
    // therefore leaves nothing to undo.
    EXPECT_EQ(fresh.Count(L"Confirm"), 0u);
    EXPECT_EQ(fresh.Count(L"HoldFolder"), 0u);
    EXPECT_EQ(fresh.Count(L"LockHeldFolder"), 0u);
    EXPECT_EQ(fresh.Count(L"Window.Disable"), 0u);
  }
}

TEST_F(RepairRunTest, RelativeFolderIsNotFoundEvenWhereItExists) {
  // "Delvent" (the edit without an uninstall record) would be the current
  // folder's Delvent, wherever the tool was started.
  for (const wchar_t* text : {L"Delvent", L"Apps\\Suite9\\Delvent", L"C:Delvent",
                              L"\\Apps\\Suite9\\Delvent"}) {
    SCOPED_TRACE("folder text " + testing::PrintToString(std::wstring(text)));
    FakeOperations fresh;
    // The relative folder is made to exist, with an updater in it, so the refusal can come from
    // the path rule alone and not from a lookup that found nothing.
    fresh.AddFolderTree(text);
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(ProductFolderOf(text) + L"vupdater.exe", "old-r");
    FakeWindow w(&fresh.log);
    w.folderText = text;
    EXPECT_EQ(repair::RepairRun(w, fresh), repair::Outcome::FolderNotFound);
    EXPECT_EQ(fresh.messages,
              std::vector<std::wstring>{L"Zeduzazu dizini bulunamadı!"});
    EXPECT_EQ(fresh.Count(L"Confirm"), 0u);
    EXPECT_EQ(fresh.Bytes(ProductFolderOf(text) + L"vupdater.exe"), "old-r");
  }
}

// Trimming "C:\Spaced " would lead to a folder that was not set up, and the run would end as not
// found. The space has to survive until the separator and the file name are appended.
TEST_F(RepairRunTest, FolderWithTrailingSpaceIsUsedAsEntered) {
  const std::wstring spaced = L"C:\\Spaced ";
  ops.AddFolderTree(spaced);
  ops.PutFile(spaced + L"\\vupdater.exe", "old-s");
  window.folderText = spaced;
  Run();
  EXPECT_EQ(ops.Bytes(spaced + L"\\vupdater.exe"), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
}

TEST_F(RepairRunTest, DeclinedConfirmationChangesNothing) {
  ops.confirmAnswer = false;
  // Leftovers of an earlier run are put in place because clearing them is among the first changes
  // of a confirmed run. A clean-up that did not wait for the answer would show in the comparisons
  // below.
  ops.AddFolderTree(kExtract);
  ops.PutFile(kArchive, "previous");
  const auto filesBefore = ops.files;
  const auto foldersBefore = ops.folders;
  Run();
  EXPECT_EQ(ops.Count(L"Confirm Fix işlemine başlansın mı?"), 1u);
  EXPECT_TRUE(ops.messages.empty());
  EXPECT_EQ(ops.folders, foldersBefore);
  EXPECT_EQ(ops.files.size(), filesBefore.size());
  EXPECT_EQ(ops.Bytes(kArchive), "previous");
  EXPECT_EQ(ops.Count(L"Window."), 1u);  // only the folder text was read
}

TEST_F(RepairRunTest, PreviousLeftoversAreClearedBeforeTheDownload) {
  ops.AddFolderTree(kExtract);
  ops.PutFile(kArchive, "previous");
  ops.PutFile(kExtract + L"\\vupdater.exe", "stale");
  Run();
  EXPECT_TRUE(ops.Before(L"RemoveFile " + kArchive, L"Download"));
  EXPECT_TRUE(ops.Before(L"DeleteFolderToRecycleBin " + kExtract, L"Download"));
  // The unpack folder is held as a new one after the old one went to the recycle bin, so what it
  // contains later was put there after this point.
  EXPECT_TRUE(ops.Before(L"HoldFolder " + kExtract + L" new", L"Download"));
  // Exactly one entry: the leftover folder goes to the recycle bin, while the old archive is
  // deleted outright.
  EXPECT_EQ(ops.recycled, std::vector<std::wstring>{kExtract});
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
}

TEST_F(RepairRunTest, LeftoverThatCannotBeRemovedIsNeverInstalled) {
  // The unpacker does not overwrite, so a folder that survived its removal
  // would hand the earlier run's files to the verification and the copy.
  ops.AddFolderTree(kExtract);
  ops.PutFile(kExtract + L"\\vupdater.exe", "stale");
  ops.recycleFails.insert(kExtract);
  Run();
  // Both counts matter. With the old folder still in place the run may neither fetch a new package
  // nor look at the stale updater in it.
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  EXPECT_EQ(ops.Count(L"CheckUpdater"), 0u);
  ExpectInstalledUnchanged();
  ASSERT_EQ(ops.messages.size(), 1u);
  EXPECT_NE(LastMessage().find(kExtract), std::wstring::npos);
  // The clean-up happens before the button is disabled, so a failure at this point has no busy
  // state to take back.
  EXPECT_EQ(ops.Count(L"Window.Disable"), 0u);
}

TEST_F(RepairRunTest, ArchiveThatCannotBeDeletedStopsTheRun) {
  ops.PutFile(kArchive, "previous");
  // An archive that another program has open cannot be deleted, and the run must name it and stop
  // rather than download while it is there.
  ops.files[kArchive].inUse = true;
  Run();
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(kArchive), std::wstring::npos);
}

TEST_F(RepairRunTest, FailedDownloadNeitherWaitsNorUnpacks) {
  ops.downloadResult = false;
  ops.downloadWrites = false;
  Run();
  // A failure armed through downloadResult is not one of the transient kinds, so no pause and no
  // second try follow. The retry tables below arm downloadResults instead.
  EXPECT_EQ(ops.Count(L"Wait"), 0u);
  EXPECT_EQ(ops.Count(L"Unpack"), 0u);
  // The user reads the same sentence as for a package without the updater. It is the outcome,
  // DownloadFailed against UpdaterMissing, that tells the two apart.
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  ExpectInstalledUnchanged();
  ExpectButtonIdle();
}

TEST_F(RepairRunTest, FailedDownloadThatLeftAFileIsNotUnpackedEither) {
  ops.downloadResult = false;  // e.g. a body cut short
  Run();
  // The result of the download decides, not the presence of a file. A body cut short leaves a file
  // that looks like a package by its name.
  EXPECT_EQ(ops.Count(L"Unpack"), 0u);
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  ExpectInstalledUnchanged();
}

// From its creation the package is the run's own held file: after the
// download nothing looks for it, checks it or removes it by name, where
// another program could have put something else.
TEST_F(RepairRunTest, TheDownloadedPackageIsNeverUsedByNameAgain) {
  Run();
  ASSERT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_TRUE(ops.Before(L"CreatePackageFile " + kArchive, L"Download"));
  bool afterDownload = false;
  // The flag is set by the download line itself, so that line is examined too. After it, the
  // archive's path may appear in three kinds of call: the download, the unpacking and the release
  // of the held file. A removal or a new hold by path would fail here.
  for (const std::wstring& line : ops.log) {
    if (line.rfind(L"Download", 0) == 0) afterDownload = true;
    if (!afterDownload || line.find(kArchive) == std::wstring::npos) continue;
    EXPECT_TRUE(line.rfind(L"Download", 0) == 0 ||
                line.rfind(L"Unpack", 0) == 0 ||
                line.rfind(L"Release File", 0) == 0)
        << testing::PrintToString(line);
  }
  EXPECT_EQ(ops.Count(L"Wait"), 0u);
}

TEST_F(RepairRunTest, PackageFileThatCannotBeCreatedStopsBeforeDownloading) {
  // Exists stands for a file that turned up at the name after the clean-up, AccessDenied for a
  // place the run may not write to. Both must end as an unusable work folder with the quoted path,
  // before the network is touched.
  for (FileError error : {FileError::Exists, FileError::AccessDenied}) {
    SCOPED_TRACE(static_cast<int>(error));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.failures[Op::CreatePackageFile][kArchive] = error;
    FakeWindow w(&fresh.log);
    EXPECT_EQ(repair::RepairRun(w, fresh), Outcome::WorkFolderUnusable);
    EXPECT_EQ(fresh.Count(L"Download"), 0u);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_NE(fresh.messages.back().find(L"\"" + kArchive + L"\""),
              std::wstring::npos);
    EXPECT_EQ(fresh.Bytes(kTarget1), "old-1");
  }
}

TEST_F(RepairRunTest, AFailedDownloadKeepsNoPackageFile) {
  ops.downloadResult = false;
  Run();
  // Bytes() answers "<missing>" for a path with no file, which keeps an absent file apart from an
  // empty one. The held package has to be both deleted and let go when the download fails.
  EXPECT_EQ(ops.Bytes(kArchive), "<missing>");
  EXPECT_TRUE(ops.heldPaths.empty());
}

// ---------------------------------------------------------------------------
// Tries of the download

repair::DownloadResult Try(repair::DownloadResult::Cause cause,
                           int status = 0) {
  // Sets the cause and the status and leaves the other fields at their defaults. A status of 0
  // means that no HTTP answer came, and DownloadLine words it that way.
  repair::DownloadResult result;
  result.cause = cause;
  result.httpStatus = status;
  return result;
}

// Server errors, refused connections, broken transfers and timeouts are tried again. A 404, a body
// that is no archive, a stall, silence and an oversized body end the download at once, even when
// an earlier try failed transiently.
TEST_F(RepairRunTest,
       TransientFailuresAreTriedTwiceMoreAfterTwoThenEightSeconds) {
  using Cause = repair::DownloadResult::Cause;
  const struct {
    const char* what;
    // Results handed out to the tries in turn. Once the list is used up the download succeeds, so
    // one 503 gives two downloads: the failed one and the one that brings the package.
    std::vector<repair::DownloadResult> tries;
    size_t downloads;
    // Compared as literal call log lines, so both the number of pauses and their lengths are
    // fixed: 2000 ms before the second try, 8000 ms before the third.
    std::vector<std::wstring> waits;
    Outcome outcome;
  } cases[] = {
      {"503 then the package",
       {Try(Cause::ServerError, 503)},
       2,
       {L"Wait 2000"},
       Outcome::Finished},
      {"refused twice, then the package",
       {Try(Cause::Unreachable), Try(Cause::Unreachable)},
       3,
       {L"Wait 2000", L"Wait 8000"},
       Outcome::Finished},
      {"reset three times",
       {Try(Cause::Broken), Try(Cause::Broken), Try(Cause::Broken)},
       3,
       {L"Wait 2000", L"Wait 8000"},
       Outcome::DownloadFailed},
      {"timeout, then 500, then 502",
       {Try(Cause::TimedOut), Try(Cause::ServerError, 500),
        Try(Cause::ServerError, 502)},
       3,
       {L"Wait 2000", L"Wait 8000"},
       Outcome::DownloadFailed},
      {"404 is final",
       {Try(Cause::Refused, 404)},
       1,
       {},
       Outcome::DownloadFailed},
      {"no archive is final",
       {Try(Cause::NotArchive, 200)},
       1,
       {},
       Outcome::DownloadFailed},
      {"503 then a stall is final",
       {Try(Cause::ServerError, 503), Try(Cause::Stalled, 200)},
       2,
       {L"Wait 2000"},
       Outcome::DownloadFailed},
      {"too large is final",
       {Try(Cause::TooLarge, 200)},
       1,
       {},
       Outcome::DownloadFailed},
      {"silence is final",
       {Try(Cause::Silent, 200)},
       1,
       {},
       Outcome::DownloadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.PutFile(kTarget9, "old-9");
    fresh.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
    fresh.downloadResults = c.tries;
    FakeWindow w(&fresh.log);
    EXPECT_EQ(repair::RepairRun(w, fresh), c.outcome);
    EXPECT_EQ(fresh.Count(L"Download"), c.downloads);
    std::vector<std::wstring> waits;
    for (const std::wstring& line : fresh.log) {
      if (line.rfind(L"Wait", 0) == 0) waits.push_back(line);
    }
    EXPECT_EQ(waits, c.waits);
    // The number looked for is tried + 1, so a line counts if it carries the next number in the
    // sequence. Log lines numbered 1 and 3 would leave the count at 1, which makes this a check of
    // the numbering as well as of the amount.
    size_t tried = 0;
    for (const std::wstring& line : fresh.logLines) {
      tried +=
          line.rfind(L"İndirme denemesi " + std::to_wstring(tried + 1) + L": ",
                     0) == 0;
    }
    EXPECT_EQ(tried, c.downloads) << "each try is logged";
    // The pauses come between tries, with the window alive: never after
    // the last one.
    if (!waits.empty()) {
      EXPECT_TRUE(fresh.Before(L"Download", L"Wait 2000"));
    }
    // Comparing two truth values covers both directions: a finished run must have installed the
    // new bytes, and a failed one must not have.
    EXPECT_EQ(c.outcome == Outcome::Finished, fresh.Bytes(kTarget1) == "new-1");
  }
}

// Each try takes the time its result reports on the session's clock. The
// whole download, tries and pauses, keeps to kMaxTransferMs: each try is
// given what is left, and no pause is waited nor try started when too little
// would be left for it.
TEST_F(RepairRunTest, TheTriesAndPausesShareTheWholeDownloadsTime) {
  using Cause = repair::DownloadResult::Cause;
  // The budget for tries and pauses together, which the log text calls 30 minutes. The rows are
  // written relative to it, so most of them keep their meaning if the constant changes.
  const unsigned long all = repair::kMaxTransferMs;
  // Status 200 goes with success alone, so even a ServerError here carries status 0. These rows
  // are retried all the same, which shows that the cause decides and not the status.
  const auto Took = [](Cause cause, unsigned long ms) {
    repair::DownloadResult result = Try(cause, cause == Cause::None ? 200 : 0);
    result.milliseconds = ms;
    return result;
  };
  // A pause fits if kMinTryMs would be left after it. With 3000 ms left, the pause of 2000 leaves
  // 1000, exactly that least, and the next try starts. With 2500 left it would leave 500, so the
  // run gives up without waiting.
  const struct {
    const char* what;
    std::vector<repair::DownloadResult> tries;
    // Added by the fake to a pause on top of the time asked for. The run must therefore read the
    // clock again after waiting and not subtract the nominal length.
    unsigned waitOverrunMs;
    // In the first row the first try gets everything. It takes 100 ms and the pause 2000, so the
    // second gets all - 2100. Another 100 and 8000 leave all - 10200 for the third.
    std::vector<unsigned long> limits;  // given to each try, in turn
    std::vector<std::wstring> waits;
    // The time left when the run gives up. In the row whose second pause does not fit, 1000 + 2000
    // + (all - 10000) have passed, so 7000 ms remain, less than the 8000 ms pause. In the overrun
    // row, (all - 10000) + 2000 + 7500 leave 500.
    long long restLogged;  // the "not tried again" line's figure; -1: none
    Outcome outcome;
  } cases[] = {
      {"quick tries: each later one gets all that is left",
       {Took(Cause::Broken, 100), Took(Cause::Broken, 100),
        Took(Cause::Broken, 100)},
       0,
       {all, all - 2100, all - 10200},
       {L"Wait 2000", L"Wait 8000"},
       -1,
       Outcome::DownloadFailed},
      {"a long first try leaves the later ones the rest",
       {Took(Cause::TimedOut, 1000000), Took(Cause::ServerError, 500000),
        Took(Cause::None, 1000)},
       0,
       {all, all - 1002000, all - 1510000},
       {L"Wait 2000", L"Wait 8000"},
       -1,
       Outcome::Finished},
      {"the first pause no longer fits",
       {Took(Cause::Broken, all - 2500)},
       0,
       {all},
       {},
       2500,
       Outcome::DownloadFailed},
      {"the first pause just fits and leaves the least for a try",
       {Took(Cause::Broken, all - 3000), Took(Cause::None, 500)},
       0,
       {all, repair::kMinTryMs},
       {L"Wait 2000"},
       -1,
       Outcome::Finished},
      {"the second pause no longer fits",
       {Took(Cause::Broken, 1000), Took(Cause::ServerError, all - 10000)},
       0,
       {all, all - 3000},
       {L"Wait 2000"},
       7000,
       Outcome::DownloadFailed},
      {"a pause that took longer than asked leaves too little",
       {Took(Cause::Unreachable, all - 10000)},
       7500,
       {all},
       {L"Wait 2000"},
       500,
       Outcome::DownloadFailed},
      {"a pause that took longer shortens the next try's limit",
       {Took(Cause::Unreachable, 0), Took(Cause::None, 0)},
       3000,
       {all, all - 5000},
       {L"Wait 2000"},
       -1,
       Outcome::Finished},
      {"a try that ran past the limit leaves nothing",
       {Took(Cause::TimedOut, all + 3000)},
       0,
       {all},
       {},
       0,
       Outcome::DownloadFailed},
      {"a later try cut by the limit is final",
       {Took(Cause::Broken, 1000), Took(Cause::TooLong, all - 3000)},
       0,
       {all, all - 3000},
       {L"Wait 2000"},
       -1,
       Outcome::DownloadFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.PutFile(kTarget9, "old-9");
    fresh.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
    fresh.downloadResults = c.tries;
    fresh.waitOverrunMs = c.waitOverrunMs;
    FakeWindow w(&fresh.log);
    EXPECT_EQ(repair::RepairRun(w, fresh), c.outcome);
    // The length of this list also fixes the number of tries, which is why the count of logged
    // tries is compared with it below.
    EXPECT_EQ(fresh.downloadLimits, c.limits);
    std::vector<std::wstring> waits;
    for (const std::wstring& line : fresh.log) {
      if (line.rfind(L"Wait", 0) == 0) waits.push_back(line);
    }
    EXPECT_EQ(waits, c.waits);
    size_t tried = 0;
    std::vector<std::wstring> notTried;
    for (const std::wstring& line : fresh.logLines) {
      tried += line.rfind(L"İndirme denemesi ", 0) == 0;
      if (line.rfind(L"İndirme yeniden denenmedi: ", 0) == 0) {
        notTried.push_back(line);
      }
    }
    EXPECT_EQ(tried, c.limits.size()) << "each try is logged";
    // No such line is expected when the run succeeds, when the third try has failed, or when the
    // cause is final in itself, as with TooLong in the last row.
    if (c.restLogged < 0) {
      EXPECT_TRUE(notTried.empty()) << testing::PrintToString(notTried);
    } else {
      // The figure stops at zero. A try that took all + 3000 ms has overdrawn the budget, and the
      // line must say 0 ms and not a negative or wrapped number.
      EXPECT_EQ(notTried,
                std::vector<std::wstring>{
                    L"İndirme yeniden denenmedi: 30 dakikalık süreden " +
                    std::to_wstring(c.restLogged) + L" ms kaldı"});
    }
    EXPECT_EQ(c.outcome == Outcome::Finished, fresh.Bytes(kTarget1) == "new-1");
  }
}

TEST(DownloadLine, TellsCauseStatusServiceCodeBytesAndTime) {
  using Cause = repair::DownloadResult::Cause;
  // A failure without an HTTP answer: the line says so in words in place of a status. The service
  // code is printed as eight hex digits, followed by its name when there is one, as the other two
  // rows show by having none.
  repair::DownloadResult refused = Try(Cause::Unreachable);
  refused.serviceCode = 0x80072EFDul;
  refused.serviceCodeName = L"ERROR_INTERNET_CANNOT_CONNECT";
  refused.milliseconds = 5;
  // A stalled transfer with both sizes known: 20480 of 16777216 bytes are printed as plain byte
  // counts, without rounding to KiB or MiB.
  repair::DownloadResult drip = Try(Cause::Stalled, 200);
  drip.received = 20480;
  drip.announced = 16777216;
  drip.milliseconds = 61234;
  repair::DownloadResult whole = Try(Cause::None, 200);
  // The announced size is left at its default, which the line must print as unknown ("bilinmeyen")
  // and not as a size of 0 bytes.
  whole.received = 1234;
  whole.milliseconds = 40;
  const struct {
    unsigned attempt;
    repair::DownloadResult result;
    const wchar_t* line;
  } cases[] = {
      {1, refused,
       L"İndirme denemesi 1: sunucuya bağlanılamadı; HTTP yanıtı yok; hizmet "
       L"0x80072EFD ERROR_INTERNET_CANNOT_CONNECT; 0 / bilinmeyen bayt; 5 ms"},
      {2, drip,
       L"İndirme denemesi 2: aktarım durdu (60 saniyede 16 KiB'tan az); HTTP "
       L"200; hizmet 0x00000000; 20480 / 16777216 bayt; 61234 ms"},
      {3, whole,
       L"İndirme denemesi 3: başarılı; HTTP 200; hizmet 0x00000000; 1234 / "
       L"bilinmeyen bayt; 40 ms"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(repair::DownloadLine(c.attempt, c.result), c.line);
  }
}

// vupdater9.exe at the top level is not enough: the first updater is required and must not be
// searched for in folders, while the second one is optional, as the next test shows.
TEST_F(RepairRunTest, UpdaterOnlyInASubFolderIsNotFound) {
  ops.package = {{L"paket\\vupdater.exe", "new-1"},
                 {L"vupdater9.exe", "new-9"}};
  Run();
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  // vupdater9.exe lies at the top and its check may have begun while the package unpacked. Without
  // the first updater its result must not be turned into a verdict.
  ExpectNothingJudged();
  ExpectInstalledUnchanged();
  ExpectButtonIdle();
}

TEST_F(RepairRunTest, PackageWithoutSecondUpdaterLeavesTheInstalledOne) {
  ops.package = {{L"vupdater.exe", "new-1"}};
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  // An updater that the package does not bring is kept. Its absence is neither an error nor a
  // reason to delete the installed one.
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, UpdaterMissingFromDelventIsAdded) {
  // With no installed file there is no original to compare with or to back up, so the new file
  // just takes its place.
  ops.files.erase(kTarget9);
  Run();
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(LastMessage(), repair::kFinished);
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, AnyUpdaterFailingVerificationCopiesNothing) {
  // The second round is the telling one: vupdater.exe passes its check and still must not be
  // copied, because both verdicts are needed before the first write to Delvent's folder.
  for (const wchar_t* bad : {L"vupdater.exe", L"vupdater9.exe"}) {
    SCOPED_TRACE("unsigned " + testing::PrintToString(std::wstring(bad)));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.PutFile(kTarget9, "old-9");
    fresh.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
    fresh.package[bad] = "new <unsigned>";
    FakeWindow w(&fresh.log);
    repair::RepairRun(w, fresh);
    EXPECT_EQ(fresh.Bytes(kTarget1), "old-1");
    EXPECT_EQ(fresh.Bytes(kTarget9), "old-9");
    // Two operations write copies, one reading by path and one reading a held file. Both counts
    // must be zero to show that not even a staged file was made.
    EXPECT_EQ(fresh.Count(L"CopyToNewFile"), 0u);
    EXPECT_EQ(fresh.Count(L"CopyHeldToNewFile"), 0u);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_NE(fresh.messages[0].find(bad), std::wstring::npos);
    EXPECT_NE(fresh.messages[0].find(L"imza"), std::wstring::npos);
    EXPECT_NE(fresh.messages[0], repair::kFinished);
    EXPECT_TRUE(w.enabled);
  }
}

// The rows pair an error with the advice it must produce: close Delvent when a file is in use, run
// as administrator when access is denied, try again for the rest.
struct CopyFailureCase {
  const char* name;
  Op operation;  // which step of the replacement fails
  bool onFirst;              // vupdater.exe (else vupdater9.exe)
  FileError error;
  const wchar_t* hint;  // what the message must tell the user
};

class ReplaceFailureTest
    : public RepairRunTest,
      public ::testing::WithParamInterface<CopyFailureCase> {};

TEST_P(ReplaceFailureTest, OriginalsStayAndTheUserIsToldWhatToDo) {
  const CopyFailureCase& c = GetParam();
  const std::wstring target = c.onFirst ? kTarget1 : kTarget9;
  // Failures are keyed by the path an operation writes to: the target for the swap, the staged
  // name for the copy. The call log names the source first, so a Count() or Before() text for the
  // same step uses the other path.
  const std::wstring failing = c.operation == Op::MoveReplace
                                   ? target
                                   : repair::StagedName(target);
  ops.failures[c.operation][failing] = c.error;
  Run();
  // Where the second updater fails, the first has been dealt with already. This check therefore
  // covers the rollback too, and not just the file named in the row.
  ExpectInstalledUnchanged();
  ASSERT_EQ(ops.messages.size(), 1u);
  const std::wstring& text = ops.messages[0];
  EXPECT_NE(text, repair::kFinished);
  EXPECT_NE(text.find(target), std::wstring::npos) << "names the file";
  EXPECT_NE(text.find(c.hint), std::wstring::npos);
  ExpectButtonIdle();
}

// The lambda at the end names the instances, so a failure reads SwapFirstDenied and not a bare
// index. The names must be unique, and googletest wants them to be made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFailureTest,
    ::testing::Values(CopyFailureCase{"StageFirstInUse", Op::CopyHeldToNewFile, true,
                                      FileError::InUse, L"Delvent'i kapatıp"},
                      CopyFailureCase{"SwapFirstDenied", Op::MoveReplace, true,
                                      FileError::AccessDenied,
                                      L"yönetici olarak"},
                      CopyFailureCase{"SwapFirstOther", Op::MoveReplace, true,
                                      FileError::Other, L"tekrar deneyin"},
                      CopyFailureCase{"StageSecondDiskFull", Op::CopyHeldToNewFile,
                                      false, FileError::Other,
                                      L"tekrar deneyin"},
                      CopyFailureCase{"SwapSecondInUse", Op::MoveReplace, false,
                                      FileError::InUse, L"Delvent'i kapatıp"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RepairRunTest, InstalledUpdaterHeldOpenIsReportedAndKept) {
  // The obstacle is the file's own state and not a failure armed for one named step, so this also
  // covers how the fake's file operations report it to the run.
  ops.files[kTarget1].inUse = true;
  Run();
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"kullanımda"), std::wstring::npos);
}

TEST_F(RepairRunTest, ReadOnlyUpdaterIsReportedAsReadOnly) {
  ops.files[kTarget9].readOnly = true;
  // The outcome is AccessDenied, as for missing rights, but the wording has to differ: the user
  // must clear the attribute on the named file.
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::AccessDenied);
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"salt okunur"), std::wstring::npos);
  EXPECT_EQ(LastMessage().find(L"yönetici"), std::wstring::npos)
      << "running as administrator does not lift the attribute";
  EXPECT_NE(LastMessage().find(kTarget9), std::wstring::npos);
}

TEST_F(RepairRunTest, FailedSecondSwapRollsBackTheFirst) {
  ops.failures[Op::MoveReplace][kTarget9] = FileError::InUse;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  // The call log starts with the source of a move. The staged file goes onto the first target, and
  // after the second swap has failed the backup is moved over it again.
  EXPECT_TRUE(ops.Before(L"MoveReplace " + repair::StagedName(kTarget1),
                         L"MoveReplace " + repair::BackupName(kTarget1)));
  EXPECT_NE(LastMessage().find(L"Kurulu dosyalar değiştirilmedi"),
            std::wstring::npos);
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, FailedSecondSwapRemovesAFirstUpdaterThatWasNotThere) {
  // With no original there is no backup to move back, so undoing the first swap means deleting the
  // new file. Leaving it would mix a new first updater with an old second one.
  ops.files.erase(kTarget1);
  ops.failures[Op::MoveReplace][kTarget9] = FileError::AccessDenied;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "<missing>");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, RollbackThatFailsSaysWhereTheOriginalIsKept) {
  ops.failures[Op::MoveReplace][kTarget9] = FileError::InUse;
  // The first swap goes through; putting the original back does not.
  ops.failures[Op::MoveReplace][kTarget1] = FileError::Other;
  // Lets one move onto the first target through, which is the swap, and makes the next one fail,
  // which is the rollback. Without this allowance the swap itself would fail and no rollback would
  // be needed.
  ops.passesBeforeFailure[Op::MoveReplace][kTarget1] = 1;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  const std::wstring backup = repair::BackupName(kTarget1);
  // The backup must outlive the run here. Clean-up that removes staged and backup files without
  // looking at the rollback's result would delete the original.
  EXPECT_EQ(ops.Bytes(backup), "old-1") << "the only copy is kept";
  EXPECT_NE(LastMessage().find(backup), std::wstring::npos);
  EXPECT_EQ(LastMessage().find(L"Kurulu dosyalar değiştirilmedi"),
            std::wstring::npos)
      << "must not claim nothing changed";
  // The second updater's staged file is still cleared away, since nothing is lost with it.
  // ExpectNoStagedFiles would not do here because the first updater's backup remains.
  EXPECT_EQ(ops.files.count(repair::StagedName(kTarget9)), 0u);
}

TEST_F(RepairRunTest, ButtonIsBusyDuringTheRunAndRestoredAfterTheMessage) {
  std::vector<std::pair<bool, std::wstring>> stateAtMessage;
  // The callback fires for the question as well as for messages, though the question is not added
  // to ops.messages. That gives two recorded states in a run where other tests count one message.
  ops.onMessage = [&](const std::wstring&) {
    stateAtMessage.emplace_back(window.enabled, window.caption);
  };
  window.hint = L"Hint text";  // the idle caption comes from the hint
  Run();
  // Confirm came before the busy state, the finished message inside it.
  ASSERT_EQ(stateAtMessage.size(), 2u);
  EXPECT_TRUE(stateAtMessage[0].first);
  EXPECT_FALSE(stateAtMessage[1].first);
  EXPECT_EQ(stateAtMessage[1].second, L"İşlem tamamlanıyor...");
  EXPECT_TRUE(window.enabled);
  EXPECT_EQ(window.caption, L"Hint text");
  // The busy state was painted and pumped before the download blocked.
  EXPECT_TRUE(ops.Before(L"Window.Repaint", L"Download"));
  EXPECT_TRUE(ops.Before(L"PumpMessages", L"Download"));
  EXPECT_TRUE(ops.Before(L"Window.Disable", L"Window.Repaint"));
}

TEST_F(RepairRunTest, ButtonIsRestoredWhenAnOperationThrows) {
  for (const Throwing op : {Throwing::Download, Throwing::Unpack,
                           Throwing::CheckUpdater, Throwing::MoveReplace}) {
    SCOPED_TRACE("throwing from " +
                 testing::PrintToString(std::wstring(NameOf(op))));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    // One updater is enough to reach all four throwing steps, from the download to the swap.
    fresh.package = {{L"vupdater.exe", "new-1"}};
    fresh.throwFrom = op;
    FakeWindow w(&fresh.log);
    // The exception must come out of RepairRun unchanged, after the button has been restored. The
    // run shows no message of its own, so telling the user is left to the caller.
    EXPECT_THROW(repair::RepairRun(w, fresh), std::runtime_error);
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.caption, kIdle);
    EXPECT_TRUE(fresh.messages.empty());
  }
}

TEST_F(RepairRunTest, ErrorBeforeTheBusyStateLeavesTheButtonAlone) {
  ops.throwFrom = Throwing::Confirm;
  EXPECT_THROW(Run(), std::runtime_error);
  // Restoring belongs to the disabling and not to the run as a whole. A restore made regardless
  // would write a caption and enable a button the run had not touched yet.
  EXPECT_EQ(ops.Count(L"Window.Enable"), 0u);
  EXPECT_EQ(ops.Count(L"Window.Caption"), 0u);
}

TEST_F(RepairRunTest, SecondRunRecyclesTheFirstRunsFolderAndInstallsAgain) {
  Run();
  // The contents differ from those of the first run on purpose: an updater with identical bytes is
  // left alone, and then the second run would prove nothing about installing.
  ops.package = {{L"vupdater.exe", "newer-1"}, {L"vupdater9.exe", "newer-9"}};
  Run();
  // One entry after two runs: the first found no folder to clear, the second cleared the one the
  // first had left.
  EXPECT_EQ(ops.recycled, std::vector<std::wstring>{kExtract});
  EXPECT_EQ(ops.Bytes(kTarget1), "newer-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "newer-9");
  EXPECT_EQ(ops.messages.size(), 2u);
}

// ---------------------------------------------------------------------------
// What is installed: the bytes checked, from the publisher installed, from a
// package that unpacked whole.

TEST_F(RepairRunTest, FileRewrittenRightAfterItsCheckIsNotInstalled) {
  // Another program rewrites the unpacked file the moment the check is done.
  ops.afterCheck = [&](const std::wstring& path) {
    // Changes what the name leads to, while the run goes on reading the file it holds. Were the
    // copy made by name, the rewritten bytes would land in Delvent's folder after a check of other
    // bytes.
    ops.PutFile(path, "rewritten <unsigned>");
  };
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1") << "the checked bytes, or nothing";
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(ops.Count(L"CopyToNewFile " + kExtract), 0u)
      << "never copied again by name";
}

TEST_F(RepairRunTest, UpdatersSwappedRightAfterUnpackingAreNeverInstalled) {
  // Another program puts an older release at the unpacked names the moment
  // the component is done: what is checked and installed is what the
  // component wrote and holds, never what the names lead to now.
  ops.afterUnpack = [&] {
    // These bytes carry no mark such as <unsigned>, so the fake would take them for properly
    // signed. The signature check would not stop them, which leaves reading from the held files as
    // the protection under test.
    ops.PutFile(kExtract + L"\\vupdater.exe", "older release one");
    ops.PutFile(kExtract + L"\\vupdater9.exe", "older release nine");
  };
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(ops.Count(L"CopyToNewFile " + kExtract), 0u)
      << "never copied by name" << ops.LogText();
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, UpdatersStayHeldFromUnpackingUntilTheRunHasEnded) {
  Run();
  for (const wchar_t* name : {L"vupdater.exe", L"vupdater9.exe"}) {
    const std::wstring release =
        L"Release Unpacked " + kExtract + L"\\" + name;
    // One release per updater, and it has to follow the finished message. Until then the checked
    // bytes stay in the run's hands, through copying and a possible rollback.
    EXPECT_EQ(ops.CountExact(release), 1u) << ops.LogText();
    EXPECT_TRUE(ops.Before(L"Unpack ", release));
    EXPECT_TRUE(ops.Before(L"ShowMessage " + std::wstring(repair::kFinished),
                           release));
  }
  EXPECT_TRUE(ops.heldPaths.empty());
}

struct UpdaterNameCase {
  const char* name;
  const wchar_t* entry;  // how the package names the first updater
  bool installed;        // whether the run takes it for vupdater.exe
};

class UpdaterNameTest
    : public RepairRunTest,
      public ::testing::WithParamInterface<UpdaterNameCase> {};

TEST_P(UpdaterNameTest, TheUpdaterIsTheEntryAtTheTopWhateverItsLetterCase) {
  // The content stays the same and just the entry's name changes, so the outcome depends on the
  // name alone. In the accepted rows the bytes must arrive at the usual target, whatever the
  // package's spelling.
  ops.package.erase(L"vupdater.exe");
  ops.package[GetParam().entry] = "new-1";
  Run();
  if (GetParam().installed) {
    EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
    EXPECT_EQ(LastMessage(), repair::kFinished);
  } else {
    ExpectInstalledUnchanged();
    EXPECT_EQ(LastMessage(), repair::kUpdaterNotFound);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterNameTest,
    ::testing::Values(UpdaterNameCase{"Exact", L"vupdater.exe", true},
                      UpdaterNameCase{"Upper", L"VUPDATER.EXE", true},
                      UpdaterNameCase{"Mixed", L"VUpdater.Exe", true},
                      UpdaterNameCase{"InAFolder", L"pkg\\vupdater.exe", false},
                      UpdaterNameCase{"LongerName", L"vupdater.exe.old", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RepairRunTest, FileThatIsNoProgramIsRefusedBeforeItsSignatureCounts) {
  // The bytes have no <unsigned> mark, so the refusal must come from the kind of file. A valid
  // signature on something that is not a program does not make it an updater.
  ops.package[L"vupdater.exe"] = "signed cabinet <not-a-program>";
  Run();
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"Windows programı değil"), std::wstring::npos);
  EXPECT_NE(LastMessage().find(L"vupdater.exe"), std::wstring::npos);
}

TEST_F(RepairRunTest, FilePlantedInTheUnpackFolderIsNotTakenForThePackage) {
  // The package has no vupdater9.exe; another program adds one.
  ops.package.erase(L"vupdater9.exe");
  // The callback runs after the unpack folder was made and before anything is unpacked, so the
  // planted file is already there when the component writes the package.
  ops.duringDownload = [&] {
    ops.PutFile(kExtract + L"\\vupdater9.exe", "planted older release");
  };
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  // The planted file is not even checked. The run goes by what the unpacking reports as written,
  // not by what it finds in the folder.
  EXPECT_EQ(ops.Count(L"CheckUpdater " + kExtract + L"\\vupdater9.exe"), 0u);
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

struct UnpackFailureCase {
  const char* name;
  const wchar_t* failing;  // the package entry that is not written
  std::wstring message;    // the run's last message
};

class UnpackFailureTest
    : public RepairRunTest,
      public ::testing::WithParamInterface<UnpackFailureCase> {};

TEST_P(UnpackFailureTest, PackageThatDidNotUnpackWholeIsNeverInstalledFrom) {
  // Which entry fails decides the wording: without the first updater the run says it was not
  // found, otherwise that the package is damaged. The readme row shows how strict the rule is,
  // since both updaters are whole there and still nothing is installed.
  ops.unpackFails.insert(GetParam().failing);
  Run();
  ExpectInstalledUnchanged();
  EXPECT_EQ(LastMessage(), GetParam().message);
  ExpectNothingJudged();
  ExpectButtonIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnpackFailureTest,
    ::testing::Values(UnpackFailureCase{"FirstUpdater", L"vupdater.exe",
                                        repair::kUpdaterNotFound},
                      UnpackFailureCase{"SecondUpdater", L"vupdater9.exe",
                                        repair::kPackageDamaged},
                      UnpackFailureCase{"AnyOtherEntry", L"readme.txt",
                                        repair::kPackageDamaged}),
    [](const auto& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The publisher policy: a pure function of what is installed.

using repair::Expectation;
using repair::InstalledProgram;
using repair::InstalledSigners;
using repair::UpdaterVerdict;
using Source = repair::Expectation::Source;
using Kind = repair::UpdaterVerdict::Kind;

// What is installed, written short: each of the updaters, the product's
// program is "" (not there), "-" (there, nothing intact) or a publisher's
// letter (intact, signed by it); the others are one such character each.
struct Installed {
  const char* updater;
  const char* updater9;
  const char* product;
  // One character per program, so "D-D" stands for two programs signed by D with one in between
  // that has no intact signature.
  const char* others;
  // Some installed program could not be read. That differs from having no intact signature: it
  // rules out the fallback to any trusted signer, because the unread file might have named a
  // publisher.
  bool unreadable = false;
};

// The letter becomes the common name and "A Ltd" the organization. Keeping the two fields
// different means that swapping them anywhere would break the comparison. The country stays empty.
Publisher Letter(char c) {
  const std::wstring name(1, static_cast<wchar_t>(c));
  return {name + L" Ltd", name};
}

InstalledProgram Program(const std::wstring& name, const char* what) {
  // An absent program is a default InstalledProgram without a name, while "-" gives a named
  // program with nothing intact. Neither can name a publisher.
  if (!*what) return {};
  if (std::string(what) == "-") return BrokenProgram(name);
  return IntactProgram(name, Letter(what[0]));
}

InstalledSigners Make(const Installed& k) {
  InstalledSigners installed;
  // Index 0 is vupdater.exe and index 1 vupdater9.exe. The same index is passed to
  // ExpectedPublisher and JudgeUpdater to say which updater is being replaced, so the two must not
  // be swapped.
  installed.updaters[0] = Program(L"vupdater.exe", k.updater);
  installed.updaters[1] = Program(L"vupdater9.exe", k.updater9);
  installed.product = Program(L"Delvent.exe", k.product);
  for (int n = 0; k.others[n]; ++n) {
    // Program() takes a C string, so the single character is given a terminator of its own.
    const char other[] = {k.others[n], '\0'};
    installed.others.push_back(
        Program(L"p" + std::to_wstring(n) + L".exe", other));
  }
  installed.unreadable = k.unreadable;
  return installed;
}

// A pinned publisher decides first. Then come the replaced file, the other updater, the product's
// program and the remaining programs if they agree. The fallback to any trusted signer is left for
// the case where nothing is intact and nothing was unreadable.
TEST(ExpectedPublisher, AsksTheInstalledProgramsInTheirOrder) {
  const Publisher pin{L"P Ltd", L"P"};
  const struct {
    const char* what;
    Installed installed;
    bool pinned;
    // For vupdater.exe, then for vupdater9.exe: the source, and the letter
    // of the publisher ('\0' for none) and the file that named it.
    Source source[2];
    // '\0' stands for an empty Publisher. It is expected where nobody can be named: disagreement,
    // an unreadable program, or the fallback.
    char publisher[2];
    const wchar_t* namedBy[2];
  } cases[] = {
      {"each updater its own signer",
       {"A", "B", "C", "D"},
       false,
       {Source::ReplacedFile, Source::ReplacedFile},
       {'A', 'B'},
       {L"vupdater.exe", L"vupdater9.exe"}},
      {"the other updater when one has no intact signature",
       {"-", "B", "C", ""},
       false,
       {Source::OtherUpdater, Source::ReplacedFile},
       {'B', 'B'},
       {L"vupdater9.exe", L"vupdater9.exe"}},
      {"the other updater when one is missing",
       {"A", "", "C", ""},
       false,
       {Source::ReplacedFile, Source::OtherUpdater},
       {'A', 'A'},
       {L"vupdater.exe", L"vupdater.exe"}},
      {"the product's program before any other program",
       {"-", "-", "C", "DE"},
       false,
       {Source::Product, Source::Product},
       {'C', 'C'},
       {L"Delvent.exe", L"Delvent.exe"}},
      {"the other programs when they all agree",
       {"-", "", "", "D-D"},
       false,
       {Source::OtherPrograms, Source::OtherPrograms},
       {'D', 'D'},
       {L"p0.exe", L"p0.exe"}},
      {"the other programs disagree",
       {"-", "-", "-", "DED"},
       false,
       {Source::Disagreement, Source::Disagreement},
       {'\0', '\0'},
       {L"", L""}},
      {"nothing intact: any trusted signer",
       {"-", "-", "-", "-"},
       false,
       {Source::AnyTrusted, Source::AnyTrusted},
       {'\0', '\0'},
       {L"", L""}},
      {"nothing there at all: any trusted signer",
       {"", "", "", ""},
       false,
       {Source::AnyTrusted, Source::AnyTrusted},
       {'\0', '\0'},
       {L"", L""}},
      {"nothing intact and one program unreadable: no fallback",
       {"-", "", "", "", true},
       false,
       {Source::Unreadable, Source::Unreadable},
       {'\0', '\0'},
       {L"", L""}},
      {"an unreadable program does not matter once an updater answers",
       {"A", "", "", "", true},
       false,
       {Source::ReplacedFile, Source::OtherUpdater},
       {'A', 'A'},
       {L"vupdater.exe", L"vupdater.exe"}},
      {"pinned wins over the installed",
       {"A", "B", "C", ""},
       true,
       {Source::Pinned, Source::Pinned},
       {'P', 'P'},
       {L"", L""}},
      {"pinned with nothing intact: no fallback",
       {"-", "-", "", ""},
       true,
       {Source::Pinned, Source::Pinned},
       {'P', 'P'},
       {L"", L""}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    const InstalledSigners installed = Make(k.installed);
    // Both updaters are asked about the same installation. With A installed and vupdater9.exe
    // missing, index 0 answers A from the replaced file and index 1 answers A from the other
    // updater.
    for (size_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i == 0 ? "vupdater.exe" : "vupdater9.exe");
      // An empty Publisher means that nothing is pinned, and the installed programs are asked.
      const Expectation e =
          repair::ExpectedPublisher(k.pinned ? pin : Publisher(), installed, i);
      EXPECT_EQ(e.source, k.source[i]);
      EXPECT_TRUE(e.publisher ==
                  (k.publisher[i] ? Letter(k.publisher[i]) : Publisher()))
          << testing::PrintToString(repair::PublisherName(e.publisher));
      EXPECT_EQ(e.namedBy, k.namedBy[i]);
    }
  }
}

TEST(ExpectedPublisher, ADisagreementNamesEachPublisherOnce) {
  // "-EDE-D" names E, D, E and D. The broken ones are skipped and repeats dropped, so the list
  // holds E and then D, in order of first appearance. The user's message is built on these names.
  const Expectation e = repair::ExpectedPublisher(
      Publisher(), Make({"", "", "-", "-EDE-D"}), 0);
  ASSERT_EQ(e.source, Source::Disagreement);
  ASSERT_EQ(e.found.size(), 2u);
  EXPECT_TRUE(e.found[0] == Letter('E'));
  EXPECT_TRUE(e.found[1] == Letter('D'));
}

TEST(ExpectedPublisher, SameMeansCountryOrganizationAndCommonNameEqual) {
  const struct {
    Publisher a, b;
    bool same;
  } cases[] = {
      {{L"O", L"N"}, {L"O", L"N"}, true},
      {{L"O", L"N", L"TR"}, {L"O", L"N", L"TR"}, true},
      {{L"O", L"N"}, {L"O", L"M"}, false},
      {{L"O", L"N"}, {L"P", L"N"}, false},
      // The look-alike: the same common name and an added country.
      {{L"", L"N"}, {L"", L"N", L"TR"}, false},
      {{L"O", L"N", L"TR"}, {L"O", L"N", L"DE"}, false},
      {{L"", L""}, {L"", L""}, true},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(k.a == k.b, k.same) << testing::PrintToString(
        repair::PublisherName(k.a) + L" / " + repair::PublisherName(k.b));
    EXPECT_EQ(k.b == k.a, k.same);
  }
  // A subject with a repeated attribute equals nothing, not even itself.
  Publisher repeated{L"O", L"N"};
  // repeated marks a subject in which an attribute occurs more than once, so its fields do not
  // name one publisher clearly.
  repeated.repeated = true;
  // Equality is not reflexive for such a subject. Code that searches, sorts out duplicates or
  // looks up keys by == cannot rely on finding it again.
  EXPECT_FALSE(repeated == repeated);
  EXPECT_FALSE(repeated == Publisher(L"O", L"N"));
  // Known() asks whether a field is filled and not whether the publisher can be matched: a
  // repeated subject is known, and a country alone is enough.
  EXPECT_TRUE(repeated.Known());
  EXPECT_FALSE(Publisher().Known());
  EXPECT_TRUE(Publisher(L"", L"", L"TR").Known());

  // The number of parts decides what they mean: one is the common name, two are organization and
  // common name, three put the country in front. In "|Only O|" the outer parts are empty. The
  // initializers on the right have the country last.
  const struct {
    const wchar_t* text;
    Publisher parsed;
  } parses[] = {
      {L"Zelvanta A.Ş.|Zelvanta", {L"Zelvanta A.Ş.", L"Zelvanta"}},
      {L"Only CN", {L"", L"Only CN"}},
      {L"TR|Zelvanta A.Ş.|Zelvanta", {L"Zelvanta A.Ş.", L"Zelvanta", L"TR"}},
      {L"|Only O|", {L"Only O", L""}},
      {L"", {}},
  };
  for (const auto& p : parses) {
    EXPECT_TRUE(repair::ParsePublisher(p.text) == p.parsed)
        << testing::PrintToString(std::wstring(p.text));
  }
}

TEST(ExpectedPublisher, TheProductsProgramIsNamedAfterItsFolder) {
  EXPECT_EQ(repair::ProductProgramName(L"C:\\Apps\\Suite9\\Delvent\\"),
            L"Delvent.exe");
  EXPECT_EQ(repair::ProductProgramName(L"C:\\Apps\\Suite9\\Delvent"),
            L"Delvent.exe");
  // A drive root has no folder name to build on, so the answer is empty and not ".exe". A trailing
  // separator elsewhere makes no difference.
  EXPECT_EQ(repair::ProductProgramName(L"D:\\"), L"");
  EXPECT_EQ(repair::ProductProgramName(L"\\\\server\\share\\Delvent 9\\"),
            L"Delvent 9.exe");
}

// A checked new file: trusted, signed by `signer`, with that version
// resource.
SignatureCheck Candidate(const Publisher& signer, const wchar_t* originalName,
                         std::vector<unsigned short> version) {
  SignatureCheck check;
  // The verdict and the intact signature are separate facts: a file can be intact and still
  // untrusted or revoked. Tests that need such a mix change one of them afterwards.
  check.verdict = SignatureCheck::Verdict::Trusted;
  check.intact = true;
  check.signer = signer;
  check.originalName = originalName;
  // An empty list leaves the version unknown, which is not the same as 0.0.0.0. Shorter lists
  // leave the remaining parts at their defaults.
  if (!version.empty()) {
    check.version.known = true;
    for (size_t i = 0; i < 4 && i < version.size(); ++i)
      check.version.parts[i] = version[i];
  }
  return check;
}

TEST(JudgeUpdater, AcceptsOnlyTheSameProgramOfTheSamePublisherNeverOlder) {
  const Publisher a = Letter('A'), b = Letter('B');
  Publisher repeatedA = a;
  repeatedA.repeated = true;
  SignatureCheck revoked = Candidate(a, L"", {});
  revoked.verdict = SignatureCheck::Verdict::Revoked;
  // The verdict keeps its default, and the table expects Untrusted for it. A check that was not
  // filled in completely therefore counts against the file.
  SignatureCheck untrusted;
  untrusted.intact = true;
  untrusted.signer = a;
  SignatureCheck notProgram;
  notProgram.verdict = SignatureCheck::Verdict::NotProgram;
  const struct {
    const char* what;
    // The name is compared without regard to letter case, and it counts when the installed file
    // states one. Then a new file with another name, or with none, is taken for a different
    // program.
    const wchar_t* installedName;  // the installed updater's original name
    // An unknown version ranks below a known one, so a new file without a version is older than an
    // installed 1.0.0.0. Equal versions are accepted.
    std::vector<unsigned short> installedVersion;
    bool installedIntact;
    SignatureCheck candidate;
    Kind kind;
  } cases[] = {
      {"same publisher, name and version", L"vupdater.exe", {9, 2, 0, 1}, true,
       Candidate(a, L"vupdater.exe", {9, 2, 0, 1}), Kind::Accepted},
      {"a newer version", L"vupdater.exe", {9, 2, 0, 1}, true,
       Candidate(a, L"vupdater.exe", {9, 2, 1, 0}), Kind::Accepted},
      {"the name differs only in case", L"VUpdater.EXE", {}, true,
       Candidate(a, L"vupdater.exe", {}), Kind::Accepted},
      {"installed names no original name", L"", {}, true,
       Candidate(a, L"Setup.exe", {}), Kind::Accepted},
      {"another program of the publisher", L"vupdater.exe", {}, true,
       Candidate(a, L"Delvent.exe", {}), Kind::OtherProgram},
      {"the other updater in this one's place", L"vupdater.exe", {}, true,
       Candidate(a, L"vupdater9.exe", {}), Kind::OtherProgram},
      {"a new file naming nothing where the installed one names itself",
       L"vupdater.exe", {}, true, Candidate(a, L"", {}), Kind::OtherProgram},
      {"an older release", L"vupdater.exe", {9, 2, 0, 1}, true,
       Candidate(a, L"vupdater.exe", {9, 1, 7, 3}), Kind::Older},
      {"older in the last part only", L"", {9, 2, 0, 1}, true,
       Candidate(a, L"", {9, 2, 0, 0}), Kind::Older},
      {"a new file with no version under a versioned one", L"", {1, 0, 0, 0},
       true, Candidate(a, L"", {}), Kind::Older},
      {"older, but the installed signature is not intact", L"", {9, 2, 0, 1},
       false, Candidate(a, L"", {9, 1, 0, 0}), Kind::Accepted},
      {"another publisher", L"", {}, true, Candidate(b, L"", {}),
       Kind::OtherPublisher},
      {"a repeated attribute in the subject", L"", {}, true,
       Candidate(repeatedA, L"", {}), Kind::RepeatedSubject},
      {"revoked", L"", {}, true, revoked, Kind::Revoked},
      {"untrusted", L"", {}, true, untrusted, Kind::Untrusted},
      {"no program", L"", {}, true, notProgram, Kind::NotProgram},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // The second updater is signed by A in every row. When the first one is not intact, the
    // expected publisher still comes out as A, so the row about an older file turns on the version
    // alone.
    InstalledSigners installed =
        Make({k.installedIntact ? "A" : "-", "A", "", ""});
    installed.updaters[0].check.originalName = k.installedName;
    if (!k.installedVersion.empty()) {
      installed.updaters[0].check.version.known = true;
      // Reads four parts without checking the length, so a row's installed version must be empty
      // or have at least four entries.
      for (size_t i = 0; i < 4; ++i)
        installed.updaters[0].check.version.parts[i] = k.installedVersion[i];
    }
    const UpdaterVerdict verdict =
        repair::JudgeUpdater(Publisher(), installed, 0, k.candidate);
    EXPECT_EQ(static_cast<int>(verdict.kind), static_cast<int>(k.kind));
    // Only the file being replaced decides the name and the version.
    EXPECT_EQ(
        repair::JudgeUpdater(Publisher(), installed, 1, k.candidate).kind,
        k.kind == Kind::OtherProgram || k.kind == Kind::Older ? Kind::Accepted
                                                              : k.kind);
  }
}

TEST(JudgeUpdater, WhereNothingSaysWhoPublishedIt) {
  // Z appears among the installed programs of no row, so an acceptance can come from the fallback
  // or from the pin and not from a match with an installed signer.
  const SignatureCheck anyone = Candidate(Letter('Z'), L"", {});
  const struct {
    const char* what;
    Installed installed;
    Publisher pinned;
    Kind kind;
  } cases[] = {
      {"nothing intact: any trusted signer", {"-", "-", "-", ""}, {},
       Kind::Accepted},
      {"disagreeing programs", {"-", "-", "", "AB"}, {},
       Kind::Disagreement},
      {"an unreadable program", {"-", "", "", "", true}, {}, Kind::Unreadable},
      {"a pinned publisher overrides the disagreement",
       {"-", "-", "", "AB"}, Letter('Z'), Kind::Accepted},
      {"a pinned publisher admits no fallback", {"-", "-", "-", ""},
       Letter('P'), Kind::OtherPublisher},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(repair::JudgeUpdater(k.pinned, Make(k.installed), 0, anyone).kind,
              k.kind);
  }
}

TEST(FileVersion, ComparesPartByPartAndNamesItself) {
  repair::FileVersion low, high, none;
  low.known = high.known = true;
  low.parts[0] = high.parts[0] = 9;
  low.parts[1] = 10;  // 9.10 is higher than 9.9: numbers, not text
  high.parts[1] = 9;
  EXPECT_GT(low.Compare(high), 0);
  EXPECT_LT(high.Compare(low), 0);
  EXPECT_EQ(low.Compare(low), 0);
  // Unknown sorts below a known version, and two unknown ones are equal. JudgeUpdater's table
  // depends on both: the first makes an unversioned new file older, the second lets unversioned
  // files replace each other.
  EXPECT_LT(none.Compare(high), 0);
  EXPECT_EQ(none.Compare(none), 0);
  EXPECT_EQ(low.Text(), L"9.10.0.0");
  EXPECT_EQ(none.Text(), L"(yok)");
}

TEST_F(RepairRunTest, UpdaterOfAnotherPublisherIsRefusedAndBothAreNamed) {
  // The mark steers the fake's signature check, with organization and common name separated by
  // "|". The first updater stays acceptable, so the run must refuse the pair because of the
  // second.
  ops.package[L"vupdater9.exe"] = "new-9 <signer=Kotu Yazilim|Kotu>";
  Run();
  ExpectInstalledUnchanged();
  const std::wstring text = LastMessage();
  EXPECT_NE(text.find(L"vupdater9.exe"), std::wstring::npos);
  EXPECT_NE(text.find(L"Kotu"), std::wstring::npos) << "who signed it";
  EXPECT_NE(text.find(repair::PublisherName(DefaultSigner())),
            std::wstring::npos)
      << "who was expected";
  EXPECT_NE(text.find(L"hiçbir dosya değiştirilmedi"), std::wstring::npos);
}

TEST_F(RepairRunTest, PublisherIsLearnedDuringTheDownloadFromInstalledFiles) {
  Run();
  // The lookup is started before the download and its answer fetched after unpacking, so the two
  // can overlap. What decides is still what the installed files say.
  EXPECT_TRUE(ops.Before(L"StartSignerLookup " + kProduct, L"Download"));
  EXPECT_TRUE(ops.Before(L"Unpack", L"InstalledSignersOf"));
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, BrokenInstallationWithNothingSignedAcceptsAnyTrusted) {
  ops.PutFile(kTarget1, "broken <unsigned>");
  ops.PutFile(kTarget9, "broken <unsigned>");
  // ops.files holds the bytes on the fake disk, ops.installed what the signer lookup answers. The
  // two are set separately, so a broken installation has to be described in both.
  ops.installed = InstalledSigners();
  ops.installed.updaters[0] = BrokenProgram(L"vupdater.exe");
  ops.installed.updaters[1] = BrokenProgram(L"vupdater9.exe");
  ops.installed.product = BrokenProgram(L"Delvent.exe");
  ops.package[L"vupdater.exe"] = "new-1 <signer=Yeni|Yeni>";
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1 <signer=Yeni|Yeni>");
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, InstalledFilesHeldByAnotherProgramAllowNoFallback) {
  // Held so that nobody may read them, the installed updaters would look
  // unsigned, and any trusted signer would do.
  ops.installed = InstalledSigners();
  ops.installed.unreadable = true;
  ops.package[L"vupdater.exe"] = "new-1 <signer=Kotu|Kotu>";
  // The outcome is InUse and not Refused: the package's signer was not judged, because the
  // installed files could not be read to say who is expected.
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::InUse);
  EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
  EXPECT_NE(LastMessage().find(L"okunamadı"), std::wstring::npos);
}

TEST_F(RepairRunTest, AnotherSignedProgramNamesThePublisherWhenNoUpdaterIs) {
  ops.PutFile(kTarget1, "broken <unsigned>");
  ops.files.erase(kTarget9);
  ops.installed = InstalledSigners();
  ops.installed.updaters[0] = BrokenProgram(L"vupdater.exe");
  // The product's program names a publisher other than the one that signed the package. The
  // message must name it, which shows that the fallback to any trusted signer was not taken.
  ops.installed.product = IntactProgram(L"Delvent.exe", {L"Asil", L"Asil"});
  Run();
  ExpectNoStagedFiles();
  EXPECT_EQ(ops.Bytes(kTarget1), "broken <unsigned>");
  EXPECT_NE(LastMessage().find(L"Asil"), std::wstring::npos);
}

TEST_F(RepairRunTest, PinnedPublisherAllowsNoFallback) {
  ops.PutFile(kTarget1, "broken <unsigned>");
  ops.PutFile(kTarget9, "broken <unsigned>");
  ops.installed = InstalledSigners();
  ops.installed.updaters[0] = BrokenProgram(L"vupdater.exe");
  ops.installed.updaters[1] = BrokenProgram(L"vupdater9.exe");
  // The third argument overrides the publisher of the build. The package is signed by the default
  // signer, so with both installed updaters broken a fallback would have let it through.
  repair::RepairRun(window, ops, repair::Publisher{L"Pinned", L"Pinned"});
  EXPECT_EQ(ops.Bytes(kTarget1), "broken <unsigned>");
  EXPECT_NE(LastMessage().find(L"Pinned"), std::wstring::npos);
  // The lookup still runs: the installed updaters' names and versions
  // count with a pinned publisher too.
  EXPECT_TRUE(ops.Before(L"StartSignerLookup " + kProduct, L"Download"));

  // The counterpart: a package signed by the pinned publisher is installed, here into a folder
  // that has no updater yet.
  FakeOperations pinnedOk;
  pinnedOk.AddFolderTree(kProduct);
  pinnedOk.package = {{L"vupdater.exe", "new-1"}};
  FakeWindow w(&pinnedOk.log);
  repair::RepairRun(w, pinnedOk, DefaultSigner());
  EXPECT_EQ(pinnedOk.Bytes(kTarget1), "new-1");
  EXPECT_EQ(pinnedOk.messages.back(), repair::kFinished);
}

// ---------------------------------------------------------------------------
// What is installed decides: the same program, never older, and nothing
// rewritten that is already right.

TEST_F(RepairRunTest, OlderPackageReplacesNothingAndNamesBothVersions) {
  ops.installed.updaters[1].check.version = {};
  ops.installed.updaters[1].check.version.known = true;
  const unsigned short installed9[] = {9, 3, 0, 0};
  std::copy(installed9, installed9 + 4,
            ops.installed.updaters[1].check.version.parts);
  ops.package[L"vupdater.exe"] = "new-1 <version=9.3.0.0>";
  ops.package[L"vupdater9.exe"] = "new-9 <version=9.2.7.1>";
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::InstalledNewer);
  ExpectInstalledUnchanged();
  const std::wstring text = LastMessage();
  EXPECT_NE(text.find(L"vupdater9.exe: kurulu sürüm 9.3.0.0, paketteki sürüm "
                      L"9.2.7.1"),
            std::wstring::npos)
      << testing::PrintToString(text);
  EXPECT_NE(text.find(L"Hiçbir dosya değiştirilmedi."), std::wstring::npos);
  EXPECT_EQ(ops.Count(L"CopyHeldToNewFile"), 0u);
  ExpectButtonIdle();
}

// Just a lower version is refused. Running the repair again with the same release must still
// replace a file whose bytes differ.
TEST_F(RepairRunTest, EqualVersionsAreReplacedAsAlways) {
  ops.installed.updaters[0].check.version.known = true;
  ops.installed.updaters[0].check.version.parts[0] = 9;
  ops.package[L"vupdater.exe"] = "new-1 <version=9.0.0.0>";
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Finished);
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1 <version=9.0.0.0>");
}

TEST_F(RepairRunTest, AnotherProgramOfThePublisherIsNoUpdater) {
  ops.installed.updaters[0].check.originalName = L"vupdater.exe";
  // The publisher is right and the file is a signed program, so the original name is the one thing
  // left that can tell it is not the updater.
  ops.package[L"vupdater.exe"] = "other program <name=Delvent.exe>";
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Refused);
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"güncelleyici değil"), std::wstring::npos);
  EXPECT_NE(LastMessage().find(L"\"Delvent.exe\""), std::wstring::npos);

  // The same name in other letters is the same program.
  FakeOperations same;
  same.AddFolderTree(kProduct);
  same.PutFile(kTarget1, "old-1");
  same.installed.updaters[0].check.originalName = L"VUPDATER.EXE";
  same.package = {{L"vupdater.exe", "new-1 <name=vupdater.exe>"}};
  FakeWindow w(&same.log);
  EXPECT_EQ(repair::RepairRun(w, same), repair::Outcome::Finished);
}

TEST_F(RepairRunTest, DisagreeingInstalledProgramsAcceptNoUpdaterAndAreNamed) {
  ops.installed = InstalledSigners();
  ops.installed.updaters[0] = BrokenProgram(L"vupdater.exe");
  ops.installed.updaters[1] = BrokenProgram(L"vupdater9.exe");
  // One of the two is the signer of the package, and that is still not enough. A single match
  // among disagreeing programs does not decide.
  ops.installed.others = {IntactProgram(L"7za.exe", {L"Baska", L"Baska"}),
                          IntactProgram(L"Yardim.exe", DefaultSigner())};
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Refused);
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"farklı yayıncılar"), std::wstring::npos);
  EXPECT_NE(LastMessage().find(L"\"Baska\""), std::wstring::npos);
  EXPECT_NE(LastMessage().find(L"\"" + repair::PublisherName(DefaultSigner()) +
                               L"\""),
            std::wstring::npos);

  // A pinned publisher still decides alone.
  FakeOperations pinned;
  pinned.AddFolderTree(kProduct);
  // Takes over the same disagreement, so the different result can come from the pinned publisher
  // alone.
  pinned.installed = ops.installed;
  pinned.package = {{L"vupdater.exe", "new-1"}};
  FakeWindow w(&pinned.log);
  EXPECT_EQ(repair::RepairRun(w, pinned, DefaultSigner()),
            repair::Outcome::Finished);
}

TEST_F(RepairRunTest, RevokedOrRepeatedSubjectIsRefusedUnreachableIsLogged) {
  const struct {
    const char* what;
    const char* bytes;
    repair::Outcome outcome;
    std::wstring said;
  } cases[] = {
      {"revoked", "new-1 <revoked>", repair::Outcome::Refused,
       L"iptal edilmiş"},
      {"repeated", "new-1 <repeated>", repair::Outcome::Refused,
       L"birden fazla kez"},
      {"offline", "new-1 <revocation-offline>", repair::Outcome::Finished,
       repair::kFinished},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    FakeOperations o;
    o.AddFolderTree(kProduct);
    o.PutFile(kTarget1, "old-1");
    o.package = {{L"vupdater.exe", k.bytes}};
    FakeWindow w(&o.log);
    EXPECT_EQ(repair::RepairRun(w, o), k.outcome);
    ASSERT_FALSE(o.messages.empty());
    EXPECT_NE(o.messages.back().find(k.said), std::wstring::npos);
    // The old bytes must remain exactly when the run did not finish. The offline row is the one
    // that installs, since an unavailable revocation status does not refuse a file.
    EXPECT_EQ(o.Bytes(kTarget1) == "old-1",
              k.outcome != repair::Outcome::Finished);
  }
  // Since a revocation status that could not be fetched lets the file through, the log is the
  // place that tells of it. This run looks for that line ("iptal durumu alınamadı").
  FakeOperations o;
  o.AddFolderTree(kProduct);
  o.package = {{L"vupdater.exe", "new-1 <revocation-offline>"}};
  FakeWindow w(&o.log);
  repair::RepairRun(w, o);
  bool logged = false;
  for (const auto& line : o.logLines)
    logged |= line.find(L"iptal durumu alınamadı") != std::wstring::npos;
  EXPECT_TRUE(logged);
}

TEST_F(RepairRunTest, IdenticalUpdaterIsLeftAsItIsAndCountsAsInPlace) {
  // The installed file already has the package's bytes. That counts as done, so the outcome is
  // Finished and not a partial result.
  ops.PutFile(kTarget9, "new-9");
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Finished);
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(ops.Count(L"CopyHeldToNewFile " + kExtract +
                      L"\\vupdater9.exe"),
            0u);
  EXPECT_EQ(ops.Count(L"MoveReplace " + repair::StagedName(kTarget9)), 0u);
  // A backup is made by copying the target by name, and the call log starts with the source. No
  // such line means that no backup was made for a file that stays.
  EXPECT_EQ(ops.Count(L"CopyToNewFile " + kTarget9), 0u);
  ExpectNoStagedFiles();
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, MachineRepairedAgainChangesNothingAndNeedsNoRights) {
  ops.PutFile(kTarget1, "new-1");
  ops.PutFile(kTarget9, "new-9");
  // Nothing may be written in Delvent's folder.
  for (const std::wstring& target : {kTarget1, kTarget9}) {
    // The run may move on to another numbered name, so the denial is armed for each name it can
    // try, both staged and backup. Any attempt to write would then surface as a failure.
    for (unsigned n = 0; n < repair::kNameAttempts; ++n) {
      ops.failures[Op::CopyHeldToNewFile][repair::StagedName(target, n)] =
          FileError::AccessDenied;
      ops.failures[Op::CopyToNewFile][repair::BackupName(target, n)] =
          FileError::AccessDenied;
    }
    ops.failures[Op::MoveReplace][target] = FileError::AccessDenied;
  }
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Finished);
  EXPECT_EQ(LastMessage(), repair::kFinished);
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  size_t unchanged = 0;
  for (const auto& line : ops.logLines)
    unchanged += line.find(L"olduğu gibi bırakıldı") != std::wstring::npos;
  // One line per updater. Without them the log of a run that changed nothing could not be told
  // from one that skipped the updaters.
  EXPECT_EQ(unchanged, 2u);
}

TEST_F(RepairRunTest, AbsentSecondUpdaterIsLeftAndItsCheckIsLogged) {
  ops.package = {{L"vupdater.exe", "new-1"}};
  ops.installed.updaters[1].check.version.known = true;
  ops.installed.updaters[1].check.version.parts[0] = 7;
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Finished);
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  std::wstring log;
  for (const auto& line : ops.logLines) log += line + L"\n";
  EXPECT_NE(log.find(L"vupdater9.exe: pakette yok; kurulu dosya olduğu gibi "
                     L"bırakıldı (kurulu dosya: imzalayan \"" +
                     repair::PublisherName(DefaultSigner()) +
                     L"\", sürüm 7.0.0.0)"),
            std::wstring::npos)
      << testing::PrintToString(log);
}

// ---------------------------------------------------------------------------
// The work folder: one run at a time, never through a link, named when it
// cannot be used.

TEST_F(RepairRunTest, SecondRunWhileOneHoldsTheLockChangesNothing) {
  ops.lockedByOthers.insert(ops.Identity(kWork));  // another instance runs
  // These files belong to the run that holds the lock. Clearing them as leftovers would destroy
  // its download, so the lock has to be tried before the clean-up.
  ops.AddFolderTree(kExtract);
  ops.PutFile(kArchive, "the other run's download");
  Run();
  EXPECT_EQ(ops.messages, std::vector<std::wstring>{repair::kAlreadyRunning});
  EXPECT_EQ(ops.Bytes(kArchive), "the other run's download");
  EXPECT_TRUE(ops.recycled.empty());
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  // Only the work folder itself was held, to read its identity.
  EXPECT_EQ(ops.Count(L"HoldFolder"), 1u);
  EXPECT_EQ(ops.Count(L"HoldFolder " + kWork), 1u);
  EXPECT_EQ(ops.Count(L"Window.Disable"), 0u);
  ExpectInstalledUnchanged();
}

// Each lock belongs to a folder, not to the path the run reached it by: a
// second drive letter or a short name for the work folder, or a second copy
// of the tool elsewhere repairing the same Delvent folder, meets the lock
// the first run holds, and ends as "already running", never otherwise.
TEST(FolderLocks, AnotherPathToALockedFolderIsAlreadyRunning) {
  const struct {
    const char* name;
    const wchar_t* exePath;     // the second run's tool
    const wchar_t* folderText;  // the second run's Delvent folder
    // Maps a path prefix to the folder it really is, so the fake gives both spellings one
    // identity. An empty map leaves that to the fake's own rules, as in the letter case row.
    std::map<std::wstring, std::wstring> sameFolderAs;
  } cases[] = {
      {"work folder through another drive letter", L"S:\\ZeduzazuFix.exe",
       L"C:\\Other\\Delvent", {{L"S:", L"C:\\Tools"}}},
      {"work folder through its short name", L"C:\\TOOLS~1\\ZeduzazuFix.exe",
       L"C:\\Other\\Delvent", {{L"C:\\TOOLS~1", L"C:\\Tools"}}},
      {"work folder in another letter case", L"c:\\tools\\ZeduzazuFix.exe",
       L"C:\\Other\\Delvent", {}},
      {"Delvent's folder from a tool elsewhere", L"D:\\Copy\\ZeduzazuFix.exe",
       L"C:\\Apps\\Suite9\\Delvent", {}},
      {"Delvent's folder through another letter", L"D:\\Copy\\ZeduzazuFix.exe",
       L"P:\\Delvent", {{L"P:", L"C:\\Apps\\Suite9"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOperations ops;
    ops.sameFolderAs = c.sameFolderAs;
    for (const wchar_t* folder :
         {L"C:\\Tools", L"S:", L"C:\\TOOLS~1", L"c:\\tools", L"D:\\Copy",
          L"C:\\Apps\\Suite9\\Delvent", L"P:\\Delvent", L"C:\\Other\\Delvent"}) {
      // Each spelling is made to exist, so the second run gets as far as its locks and cannot end
      // early with a folder that is not found.
      ops.AddFolderTree(folder);
    }
    ops.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
    // The first run is at its download: it holds both locks.
    FakeWindow second(&ops.log);
    second.folderText = c.folderText;
    repair::Outcome secondOutcome = repair::Outcome::Finished;
    bool started = false;
    // The second run takes place inside the first one's download, which puts it at a moment when
    // both locks are held, without threads.
    ops.duringDownload = [&] {
      // Without this guard a second run that wrongly reached its own download would enter the
      // callback again and again.
      if (started) return;
      started = true;
      ops.exePath = c.exePath;
      secondOutcome = repair::RepairRun(second, ops);
      // The first run is still under way and may ask for the tool's path after the download, so it
      // gets its own path back.
      ops.exePath = L"C:\\Tools\\ZeduzazuFix.exe";
    };
    FakeWindow first(&ops.log);
    EXPECT_EQ(repair::RepairRun(first, ops), repair::Outcome::Finished);
    EXPECT_EQ(secondOutcome, repair::Outcome::AlreadyRunning);
    // The count covers both runs, so one download means that the second run ended before it
    // fetched anything.
    EXPECT_EQ(ops.Count(L"Download"), 1u);
    EXPECT_EQ(ops.Count(L"DeleteFolderToRecycleBin"), 0u)
        << "the second run cleared the first one's work";
    EXPECT_TRUE(ops.locks.empty());
  }
}

TEST(FolderLocks, EachRunLocksItsWorkFolderAndDelventsFolderBeforeTouching) {
  FakeOperations ops;
  ops.AddFolderTree(kProduct);
  ops.package = {{L"vupdater.exe", "new-1"}};
  std::set<std::wstring> lockedThen;
  // The locks are copied during the download because they are gone once the run returns.
  ops.duringDownload = [&] { lockedThen = ops.locks; };
  FakeWindow window(&ops.log);
  EXPECT_EQ(repair::RepairRun(window, ops), repair::Outcome::Finished);
  EXPECT_EQ(lockedThen,
            (std::set<std::wstring>{ops.Identity(kWork), ops.Identity(kProduct)}));
  // Held first (the lock is the held folder's), then locked, then used.
  EXPECT_TRUE(ops.Before(L"HoldFolder " + kWork, L"LockHeldFolder"));
  EXPECT_TRUE(ops.Before(L"HoldProductFolder " + kProduct,
                         L"LockHeldFolder " + ops.Identity(kProduct)));
  // Delvent's folder is locked before the unpack folder is prepared, so a run that cannot get the
  // second lock has not changed the work folder's contents either.
  EXPECT_TRUE(ops.Before(L"LockHeldFolder " + ops.Identity(kProduct),
                         L"HoldFolder " + kExtract));
}

TEST(FolderLocks, LockOrFolderThatCannotBeHadEndsSensibly) {
  using repair::Outcome;
  const struct {
    const char* name;
    Op op;
    bool product;  // the failure is on Delvent's folder (else the work folder)
    // The same error means different things at different steps: InUse from the lock says that
    // another run is active, while InUse from holding the folder ends as a folder that could not
    // be found.
    FileError error;
    Outcome outcome;
  } cases[] = {
      {"work folder's identity unreadable", Op::LockHeldFolder, false,
       FileError::Other, Outcome::WorkFolderUnusable},
      {"Delvent's folder gone since it was found", Op::HoldProductFolder, true,
       FileError::NotFound, Outcome::FolderNotFound},
      {"Delvent's folder unreadable", Op::HoldProductFolder, true,
       FileError::AccessDenied, Outcome::FolderNotFound},
      {"Delvent's folder held by another program", Op::HoldProductFolder, true,
       FileError::InUse, Outcome::FolderNotFound},
      {"Delvent's folder's identity unreadable", Op::LockHeldFolder, true,
       FileError::Other, Outcome::FolderNotFound},
      {"Delvent's folder locked by another run", Op::LockHeldFolder, true,
       FileError::InUse, Outcome::AlreadyRunning},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOperations ops;
    ops.AddFolderTree(kProduct);
    ops.PutFile(kTarget1, "old-1");
    ops.package = {{L"vupdater.exe", "new-1"}};
    // The key depends on the step: holding goes by path, with the trailing separator, while
    // locking goes by the folder's identity.
    const std::wstring key =
        c.op == Op::HoldProductFolder
            ? kProduct
            : ops.Identity(c.product ? kProduct : kWork);
    ops.failures[c.op][key] = c.error;
    FakeWindow window(&ops.log);
    EXPECT_EQ(repair::RepairRun(window, ops), c.outcome);
    EXPECT_EQ(ops.Count(L"Download"), 0u);
    EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
    // A run that ends between its two locks must give the first one back, or the next run would be
    // told that one is already active.
    EXPECT_TRUE(ops.locks.empty());
    EXPECT_TRUE(ops.heldPaths.empty());
  }
}

TEST_F(RepairRunTest, EachUpdatersCheckStartsTheMomentItIsWritten) {
  // The first updater is checked while the rest of the package unpacks,
  // the second as soon as it is written; each once, and what they found
  // decides.
  const std::wstring data = kExtract + L"\\zveri\\paket.dat";
  ops.package = {{L"vupdater.exe", "new-1"},
                 {L"vupdater9.exe", "new-9"},
                 {L"zveri\\paket.dat", "data"}};
  Run();
  const std::wstring check = L"CheckUpdater " + kExtract + L"\\";
  EXPECT_TRUE(ops.Before(check + L"vupdater.exe",
                         L"Wrote " + kExtract + L"\\vupdater9.exe"))
      << ops.LogText();
  EXPECT_TRUE(ops.Before(check + L"vupdater9.exe", L"Wrote " + data));
  // Two checks in all: the results gained while unpacking are kept and used, and no updater is
  // checked again afterwards.
  EXPECT_EQ(ops.Count(L"CheckUpdater"), 2u);
  EXPECT_EQ(LastMessage(), repair::kFinished);

  // A refusal found by the check that ran while unpacking stops the run.
  FakeOperations refused;
  refused.AddFolderTree(kProduct);
  refused.PutFile(kTarget1, "old-1");
  refused.PutFile(kTarget9, "old-9");
  refused.package = {{L"vupdater.exe", "new-1"},
                     {L"vupdater9.exe", "new-9 <unsigned>"},
                     {L"zveri\\paket.dat", "data"}};
  FakeWindow w(&refused.log);
  repair::RepairRun(w, refused);
  EXPECT_EQ(refused.Count(L"CheckUpdater"), 2u);
  EXPECT_TRUE(refused.Before(check + L"vupdater9.exe", L"Wrote " + data));
  EXPECT_EQ(refused.Bytes(kTarget1), "old-1");
  EXPECT_EQ(refused.Bytes(kTarget9), "old-9");
  ASSERT_FALSE(refused.messages.empty());
  EXPECT_NE(refused.messages.back().find(L"vupdater9.exe"), std::wstring::npos)
      << refused.messages.back();
}

TEST_F(RepairRunTest, WorkFolderUnpackFolderAndArchiveAreHeldDuringTheRun) {
  // A multiset shows a path that is held twice, which a set would hide. The comparisons below
  // therefore also demand that each path is held once.
  std::multiset<std::wstring> heldThen;
  bool lockedThen = false;
  std::multiset<std::wstring> heldUnpacking;
  ops.duringDownload = [&] {
    heldThen = ops.heldPaths;
    lockedThen = ops.locks.count(ops.Identity(kWork)) > 0;
  };
  // Each check overwrites the snapshot, so the one from the second check is compared. By then both
  // unpacked updaters are written and held.
  ops.afterCheck = [&](const std::wstring&) { heldUnpacking = ops.heldPaths; };
  Run();
  // Held paths are recorded without the trailing separator.
  const std::wstring product = kProduct.substr(0, kProduct.size() - 1);
  EXPECT_EQ(heldThen, (std::multiset<std::wstring>{kWork, product, kExtract,
                                                   kArchive}));
  EXPECT_EQ(heldUnpacking,
            (std::multiset<std::wstring>{kWork, product, kExtract, kArchive,
                                         kExtract + L"\\vupdater.exe",
                                         kExtract + L"\\vupdater9.exe"}));
  EXPECT_TRUE(lockedThen);
  EXPECT_TRUE(ops.heldPaths.empty());
  EXPECT_TRUE(ops.locks.empty());
  // Released only after the last message was closed.
  EXPECT_TRUE(ops.Before(L"ShowMessage", L"Release Lock"));
}

struct WorkPlaceCase {
  const char* name;
  bool unpackFolder;  // the failure is on UpdaterGuncel (else Updates)
  // Decides the wording: Exists speaks of a file with that name, AccessDenied of a place that can
  // be written to, Link of a link, InUse of another program.
  FileError error;
  const wchar_t* cause;  // what the message says
};

class WorkPlaceTest : public RepairRunTest,
                      public ::testing::WithParamInterface<WorkPlaceCase> {};

TEST_P(WorkPlaceTest, FolderThatCannotBeMadeIsNamedBeforeDownloading) {
  const WorkPlaceCase& c = GetParam();
  const std::wstring folder = c.unpackFolder ? kExtract : kWork;
  ops.failures[Op::HoldFolder][folder] = c.error;
  Run();
  ASSERT_EQ(ops.messages.size(), 1u);
  EXPECT_NE(LastMessage().find(L"\"" + folder + L"\""), std::wstring::npos);
  EXPECT_NE(LastMessage().find(c.cause), std::wstring::npos);
  // The cause is the folder, so the message must not blame the package for a missing updater.
  EXPECT_EQ(LastMessage().find(repair::kUpdaterNotFound), std::wstring::npos);
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  EXPECT_EQ(ops.Count(L"Window.Disable"), 0u);
  ExpectInstalledUnchanged();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkPlaceTest,
    ::testing::Values(
        WorkPlaceCase{"FileNamedUpdates", false, FileError::Exists,
                      L"bu adda bir dosya var"},
        WorkPlaceCase{"ReadOnlyToolFolder", false, FileError::AccessDenied,
                      L"yazabildiğiniz bir klasöre"},
        WorkPlaceCase{"UpdatesIsALink", false, FileError::Link, L"bağlantı"},
        WorkPlaceCase{"UpdatesInUse", false, FileError::InUse,
                      L"başka bir program kullanıyor"},
        WorkPlaceCase{"UnpackFolderDenied", true, FileError::AccessDenied,
                      L"erişim reddedildi"},
        WorkPlaceCase{"UnpackFolderPlantedAgain", true, FileError::Exists,
                      L"bu adda"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RepairRunTest, LinkAtALeftoverPlaceIsRemovedItselfNeverItsTarget) {
  // Links stand at both places the run clears before it starts. Deleting through them would reach
  // folders or files that belong to somebody else, so the link itself has to go.
  ops.links = {kExtract, kArchive};
  Run();
  EXPECT_TRUE(ops.links.empty());
  EXPECT_TRUE(ops.recycled.empty()) << "nothing recycled through the link";
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

// Another program cannot put a link at the package's name while it is
// held; the run unpacks what its own download wrote.
TEST_F(RepairRunTest, NoLinkCanTakeThePackagesPlaceDuringTheDownload) {
  // Starts as true so that the test fails if the callback does not run at all, and not just if the
  // link could be planted.
  bool planted = true;
  ops.duringDownload = [&] { planted = ops.PlantLink(kArchive); };
  Run();
  EXPECT_FALSE(planted);
  EXPECT_EQ(ops.Count(L"Unpack " + kArchive), 1u);
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, LinkThatCannotBeRemovedStopsWithTheLeftoverMessage) {
  for (const std::wstring& place : {kExtract, kArchive}) {
    SCOPED_TRACE("link at " + testing::PrintToString(place));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.AddFolderTree(kWork);
    fresh.links = {place};
    // Models a link that resists removal. The run must then stop with the place named, since going
    // on would write or delete through it.
    fresh.linksRemovable = false;
    fresh.package = {{L"vupdater.exe", "new-1"}};
    FakeWindow w(&fresh.log);
    repair::RepairRun(w, fresh);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_NE(fresh.messages[0].find(L"silinemedi"), std::wstring::npos);
    EXPECT_NE(fresh.messages[0].find(place), std::wstring::npos);
    EXPECT_EQ(fresh.Count(L"Download"), 0u);
    EXPECT_TRUE(fresh.recycled.empty());
    EXPECT_EQ(fresh.Bytes(kTarget1), "old-1");
  }
}

TEST(WorkPaths, DerivedPathsMustFitPlainWin32Calls) {
  // Builds a path of exactly n characters, provided that n is at least 3, the length of the drive
  // prefix.
  const auto folderOfLength = [](size_t n) {
    std::wstring path = L"C:\\";
    while (path.size() < n) path += L'a';
    return path;
  };
  // "\UpdaterGuncel" (14) and the longest name written in it (1 + 24).
  EXPECT_TRUE(repair::WorkPathsFit(L"C:\\Users\\Ayşe\\Downloads\\Updates"));
  // A plain Windows path has 259 characters and a terminator. Taking off 14 and 25 leaves 220 for
  // the work folder, so 220 must fit and 221 must not.
  EXPECT_TRUE(repair::WorkPathsFit(folderOfLength(259 - 14 - 25)));
  EXPECT_FALSE(repair::WorkPathsFit(folderOfLength(259 - 14 - 25 + 1)));
  EXPECT_FALSE(repair::WorkPathsFit(folderOfLength(300)));
}

TEST_F(RepairRunTest, ToolFolderTooDeepStopsBeforeDownloading) {
  std::wstring deep = L"C:\\Tools";
  while (deep.size() < 240) deep += L"\\derin klasör";
  ops.AddFolderTree(deep);
  // The loop starts at 8 characters and adds 13 at a time, so it stops at 242. With "\Updates" the
  // work folder has 250, beyond the 220 allowed. The length is tested before a folder is held.
  ops.exePath = deep + L"\\ZeduzazuFix.exe";
  Run();
  ASSERT_EQ(ops.messages.size(), 1u);
  EXPECT_NE(LastMessage().find(L"yolu çok uzun"), std::wstring::npos);
  EXPECT_NE(LastMessage().find(deep), std::wstring::npos);
  EXPECT_EQ(ops.Count(L"HoldFolder"), 0u);
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  ExpectInstalledUnchanged();
}

// ---------------------------------------------------------------------------
// How the run ended, and its log for support.

TEST(Outcome, EveryEndingHasItsOwnCode) {
  using repair::Outcome;
  const struct {
    const char* name;
    // Applied after the common setup of a run that would succeed, so each row states just what
    // makes its ending different.
    std::function<void(FakeOperations&, FakeWindow&)> setUp;
    Outcome outcome;
  } cases[] = {
      {"finished", [](FakeOperations&, FakeWindow&) {}, Outcome::Finished},
      {"folder missing",
       [](FakeOperations&, FakeWindow& w) { w.folderText = L"C:\\Nowhere"; },
       Outcome::FolderNotFound},
      {"declined",
       [](FakeOperations& o, FakeWindow&) { o.confirmAnswer = false; },
       Outcome::Declined},
      {"another run",
       [](FakeOperations& o, FakeWindow&) {
         o.lockedByOthers.insert(o.Identity(kWork));
       },
       Outcome::AlreadyRunning},
      {"work folder",
       [](FakeOperations& o, FakeWindow&) {
         o.failures[Op::HoldFolder][kWork] = FileError::AccessDenied;
       },
       Outcome::WorkFolderUnusable},
      {"download",
       [](FakeOperations& o, FakeWindow&) { o.downloadResult = false; },
       Outcome::DownloadFailed},
      {"no zip", [](FakeOperations& o, FakeWindow&) { o.archiveBytes.clear(); },
       Outcome::DownloadFailed},
      {"no updater",
       [](FakeOperations& o, FakeWindow&) { o.package.erase(L"vupdater.exe"); },
       Outcome::UpdaterMissing},
      {"damaged",
       [](FakeOperations& o, FakeWindow&) {
         o.unpackFails.insert(L"readme.txt");
       },
       Outcome::PackageDamaged},
      {"unsigned",
       [](FakeOperations& o, FakeWindow&) {
         o.package[L"vupdater.exe"] = "<unsigned>";
       },
       Outcome::Refused},
      {"in use",
       [](FakeOperations& o, FakeWindow&) { o.files[kTarget1].inUse = true; },
       Outcome::InUse},
      {"denied",
       [](FakeOperations& o, FakeWindow&) {
         o.files[kTarget9].readOnly = true;
       },
       Outcome::AccessDenied},
      {"disk full",
       [](FakeOperations& o, FakeWindow&) {
         o.failures[Op::MoveReplace][kTarget1] = FileError::Other;
       },
       Outcome::ReplaceFailed},
      {"rollback failed",
       [](FakeOperations& o, FakeWindow&) {
         o.failures[Op::MoveReplace][kTarget9] = FileError::InUse;
         o.failures[Op::MoveReplace][kTarget1] = FileError::Other;
         // Lets the swap of the first updater pass and fails the move that should put the original
         // back. Together with the second updater's failed swap this leads to a failed rollback.
         o.passesBeforeFailure[Op::MoveReplace][kTarget1] = 1;
       },
       Outcome::RollbackFailed},
      {"installed newer",
       [](FakeOperations& o, FakeWindow&) {
         o.installed.updaters[1].check.version.known = true;
         o.installed.updaters[1].check.version.parts[0] = 1;
       },
       Outcome::InstalledNewer},
  };
  std::set<int> codes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOperations ops;
    ops.AddFolderTree(kProduct);
    ops.PutFile(kTarget1, "old-1");
    ops.PutFile(kTarget9, "old-9");
    ops.package = {{L"vupdater.exe", "new-1"},
                   {L"vupdater9.exe", "new-9"},
                   {L"readme.txt", "notes"}};
    FakeWindow window(&ops.log);
    c.setUp(ops, window);
    EXPECT_EQ(repair::RepairRun(window, ops), c.outcome);
    codes.insert(static_cast<int>(c.outcome));
    // The log's last line says how it ended, with the code.
    ASSERT_FALSE(ops.logLines.empty());
    // The closing line is demanded for every ending in the table, including those that come before
    // the download, such as a missing folder or a declined question.
    EXPECT_NE(ops.logLines.back().find(
                  L"(çıkış kodu " +
                  std::to_wstring(static_cast<int>(c.outcome)) + L")"),
              std::wstring::npos)
        << testing::PrintToString(ops.logLines.back());
    // Holds in both directions: the finished message is the last one exactly when the outcome is
    // Finished, so no failure may be reported as success.
    EXPECT_EQ(
        c.outcome == Outcome::Finished,
        !ops.messages.empty() && ops.messages.back() == repair::kFinished);
  }
  // The table has 15 rows, and a failed download and an archive without bytes share
  // DownloadFailed. That leaves 14 different codes, so a new ending needs a row and a higher
  // number here.
  EXPECT_EQ(codes.size(), 14u) << "two endings share a code";
  // The value itself is checked, so a change that renumbers the outcomes fails here even if the
  // codes remain distinct.
  EXPECT_EQ(static_cast<int>(Outcome::InstalledNewer), 15);
}

// Once the run lets go of the work folder it could be moved away (and a
// link put in its place) before anything else writes the log in it.
TEST(RunLogWriting, EveryLineIsWrittenBeforeTheWorkFolderIsLetGo) {
  const struct {
    const char* name;
    std::function<void(FakeOperations&)> setUp;
    bool throws;
  } cases[] = {
      {"finished", [](FakeOperations&) {}, false},
      {"another run",
       [](FakeOperations& o) { o.lockedByOthers.insert(o.Identity(kWork)); },
       false},
      {"download failed", [](FakeOperations& o) { o.downloadResult = false; },
       false},
      {"refused",
       [](FakeOperations& o) { o.package[L"vupdater.exe"] = "<unsigned>"; },
       false},
      {"replace failed",
       [](FakeOperations& o) {
         o.failures[Op::MoveReplace][kTarget9] = FileError::Other;
       },
       false},
      {"an error escaped",
       [](FakeOperations& o) { o.throwFrom = Throwing::Unpack; },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOperations ops;
    ops.AddFolderTree(kProduct);
    ops.PutFile(kTarget1, "old-1");
    ops.PutFile(kTarget9, "old-9");
    ops.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
    c.setUp(ops);
    FakeWindow window(&ops.log);
    if (c.throws) {
      EXPECT_THROW(repair::RepairRun(window, ops), std::runtime_error);
    } else {
      repair::RepairRun(window, ops);
      // Checked for runs that return. When an exception leaves the run there is no outcome to put
      // into a closing line, but the lines logged so far must still be written.
      EXPECT_EQ(ops.logLines.back().rfind(L"Sonuç (çıkış kodu ", 0), 0u);
    }
    // The fake counts how many lines have been flushed. Equality means that none was added after
    // the last flush and lost.
    EXPECT_EQ(ops.flushedLines, ops.logLines.size());
    // Gives the index of an exact line, or log.size() if there is none. That is why the release is
    // checked against the size first. A missing flush gets the largest index and fails the
    // comparison with the release.
    const auto at = [&](const std::wstring& line) {
      return std::find(ops.log.begin(), ops.log.end(), line) - ops.log.begin();
    };
    const auto flushed =
        at(L"FlushLog " + std::to_wstring(ops.logLines.size()));
    const auto released = at(L"Release Folder " + kWork);
    EXPECT_LT(released, static_cast<std::ptrdiff_t>(ops.log.size()));
    EXPECT_LT(flushed, released) << ops.LogText();
  }
}

TEST_F(RepairRunTest, LogNamesTheFolderAddressDownloadSignersAndHashes) {
  Run();
  std::wstring log;
  for (const auto& line : ops.logLines) log += line + L"\n";
  // The hash is taken over the five bytes of the old file. Copying it character by character into
  // a wide string is enough, since hex digits are plain ASCII.
  const std::string oldHash = repair::Sha256Hex("old-1", 5);
  // The pieces are searched for in the joined log, so this fixes their wording and not their
  // order.
  for (const std::wstring& expected : std::vector<std::wstring>{
           L"Delvent klasörü: \"" + kProduct + L"\"",
           L"Adres: " + repair::DefaultArchiveAddress(),
           L"İndirme: başarılı, 10 bayt", L"Paket: 3 dosya açıldı",
           L"vupdater.exe: imzalayan \"" +
               repair::PublisherName(DefaultSigner()) + L"\"",
           L"vupdater9.exe: imzalayan \"" +
               repair::PublisherName(DefaultSigner()) + L"\"",
           L"vupdater.exe değiştirildi: eski SHA-256 " +
               std::wstring(oldHash.begin(), oldHash.end()),
           L"Sonuç (çıkış kodu 0): İşlem tamamlandı."}) {
    EXPECT_NE(log.find(expected), std::wstring::npos)
        << testing::PrintToString(expected) << " in\n"
        << testing::PrintToString(log);
  }
  const std::string newHash = repair::Sha256Hex("new-1", 5);
  EXPECT_NE(log.find(std::wstring(newHash.begin(), newHash.end())),
            std::wstring::npos);
}

// Each updater's check line ends with the verdict the run acted on, after
// whom it was signed by and whom the run expected.
TEST(RunLog, EachCheckLineTellsTheVerdictTheRunActedOn) {
  const std::wstring ours = repair::PublisherName(DefaultSigner());
  // The middle part of a line where neither file has a version ("yok"). The verdict word follows
  // it, so the rows can vary signer and verdict alone.
  const std::wstring installedOurs =
      L"; sürüm (yok); kurulu dosya: imzalayan \"" + ours + L"\", sürüm (yok)";
  repair::InstalledSigners broken;
  broken.updaters[0] = BrokenProgram(L"vupdater.exe");
  broken.updaters[1] = BrokenProgram(L"vupdater9.exe");
  const struct {
    const char* name;
    repair::InstalledSigners installed;  // what the lookup answers
    std::string packaged;                // the bytes of the packaged vupdater.exe
    std::wstring line;
  } cases[] = {
      {"the installed publisher", InstalledBy(DefaultSigner()), "new-1",
       L"vupdater.exe: imzalayan \"" + ours + L"\", beklenen \"" + ours +
           L"\" (kurulu vupdater.exe)" + installedOurs + L"; kabul edildi"},
      {"another publisher", InstalledBy(DefaultSigner()),
       "new-1 <signer=Kotu Yazilim|Kotu>",
       L"vupdater.exe: imzalayan \"" +
           repair::PublisherName({L"Kotu Yazilim", L"Kotu"}) +
           L"\", beklenen \"" + ours + L"\" (kurulu vupdater.exe)" +
           installedOurs + L"; reddedildi"},
      {"nothing installed is signed", broken, "new-1 <signer=Yeni|Yeni>",
       L"vupdater.exe: imzalayan \"" +
           repair::PublisherName({L"Yeni", L"Yeni"}) +
           L"\", beklenen güvenilir herhangi bir yayıncı (kurulu "
           L"programların hiçbirinde bozulmamış imza yok); sürüm (yok); "
           L"kurulu dosya: bozulmamış imza yok, sürüm (yok); kabul edildi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeOperations ops;
    ops.AddFolderTree(kProduct);
    ops.PutFile(kTarget1, "old");
    ops.PutFile(kTarget9, "old");
    ops.installed = c.installed;
    ops.package = {{L"vupdater.exe", c.packaged}, {L"vupdater9.exe", "new-9"}};
    FakeWindow window(&ops.log);
    repair::RepairRun(window, ops);
    std::vector<std::wstring> checkLines;
    for (const auto& line : ops.logLines)
      if (line.rfind(L"vupdater.exe: ", 0) == 0) checkLines.push_back(line);
    // The colon in the searched prefix leaves out the later line about the replacement, which goes
    // on differently after the name. Comparing whole lists demands exactly one check line per run.
    EXPECT_EQ(checkLines, std::vector<std::wstring>{c.line});
  }
}

// ---------------------------------------------------------------------------
// ReplaceFile on its own

class ReplaceFileTest : public ::testing::Test {
 protected:
  FakeOperations ops;
  const std::wstring target = L"C:\\D\\vupdater.exe";
  const std::wstring sourcePath = L"C:\\U\\vupdater.exe";
  // Declared after ops and so destroyed before it, which suits a held file that came from ops.
  // ReplaceFile takes it as a bare pointer and the fixture keeps ownership.
  std::unique_ptr<repair::HeldFile> source;
  void SetUp() override {
    ops.AddFolderTree(L"C:\\D");
    ops.AddFolderTree(L"C:\\U");
    ops.PutFile(target, "old");
    ops.PutFile(sourcePath, "new");
    // A fatal failure in SetUp keeps the test body from running, so the tests can use source
    // without checking it.
    ASSERT_EQ(ops.HoldFile(sourcePath, &source), FileError::None);
  }
};

TEST_F(ReplaceFileTest, TargetHoldingTheSourcesBytesIsNotTouched) {
  ops.PutFile(target, "new");
  const repair::Replacement done = repair::ReplaceFile(ops, target, source.get());
  EXPECT_EQ(done.outcome, repair::Replacement::Outcome::Unchanged);
  EXPECT_EQ(ops.Count(L"CopyHeldToNewFile"), 0u);
  EXPECT_EQ(ops.Count(L"CopyToNewFile"), 0u);
  EXPECT_EQ(ops.Count(L"MoveReplace"), 0u);
  // Rolling back an unchanged replacement succeeds and does nothing, so a caller can undo its
  // replacements without sorting out which ones really wrote.
  EXPECT_TRUE(repair::RollBackReplacement(ops, target, done));
  EXPECT_EQ(ops.Bytes(target), "new");
}

TEST_F(ReplaceFileTest, MissingSourceLeavesTheTargetUntouched) {
  const Replacement r = repair::ReplaceFile(ops, target, nullptr);
  // A null source is a regular case with an outcome of its own and not an error: it is how an
  // updater absent from the package can be passed on.
  EXPECT_EQ(r.outcome, Replacement::Outcome::NoSource);
  EXPECT_EQ(ops.Bytes(target), "old");
  EXPECT_EQ(ops.Count(L"CopyToNewFile"), 0u);
  EXPECT_EQ(ops.Count(L"CopyHeldToNewFile"), 0u);
}

TEST_F(ReplaceFileTest, FilesAnEarlierRunLeftAreKeptAndFreshNamesUsed) {
  // An interrupted run's staged file, and a backup a failed rollback told
  // the user about (perhaps the only copy of the original): both stay.
  ops.PutFile(repair::StagedName(target), "half");
  ops.PutFile(repair::BackupName(target), "original of an earlier run");
  ops.PutFile(repair::BackupName(target, 1), "another earlier one");
  const Replacement r = repair::ReplaceFile(ops, target, source.get());
  ASSERT_EQ(r.outcome, Replacement::Outcome::Replaced);
  EXPECT_EQ(ops.Bytes(target), "new");
  // Backup choices 0 and 1 are taken, so the third, index 2, is used. The backup's path is
  // returned in the result, and later steps must use that one and not work out the name again.
  EXPECT_EQ(r.backup, repair::BackupName(target, 2));
  EXPECT_EQ(ops.Bytes(r.backup), "old");
  // Committing deletes the backup this replacement made and touches no other, although the older
  // files follow the same naming pattern.
  repair::CommitReplacement(ops, r);
  EXPECT_EQ(ops.files.count(r.backup), 0u);
  EXPECT_EQ(ops.Bytes(repair::StagedName(target)), "half");
  EXPECT_EQ(ops.Bytes(repair::BackupName(target)),
            "original of an earlier run");
  EXPECT_EQ(ops.Bytes(repair::BackupName(target, 1)), "another earlier one");
  // The staged file got the second choice, index 1, because the first was taken. It is gone since
  // the swap moved it onto the target.
  EXPECT_EQ(ops.files.count(repair::StagedName(target, 1)), 0u);
  for (const auto& line : ops.log) {
    // Looks for the attempt as well as the result: not even a failed removal of the older files
    // may appear in the log.
    EXPECT_NE(line, L"RemoveFile " + repair::BackupName(target));
    EXPECT_NE(line, L"RemoveFile " + repair::StagedName(target));
  }
}

TEST_F(ReplaceFileTest, NamesRunOutAfterABoundAndTheTargetStays) {
  // Takes up each staged name the run is ready to try. The search must end with the last refusal,
  // Exists, and not go on without a limit.
  for (unsigned i = 0; i < repair::kNameAttempts; ++i)
    ops.PutFile(repair::StagedName(target, i), "left");
  const Replacement r = repair::ReplaceFile(ops, target, source.get());
  EXPECT_EQ(r.outcome, Replacement::Outcome::Failed);
  EXPECT_EQ(r.error, FileError::Exists);
  EXPECT_EQ(ops.Bytes(target), "old");
}

TEST(StagedNames, AreNumberedFromTheSecondChoiceOn) {
  EXPECT_EQ(repair::StagedName(L"C:\\D\\v.exe"), L"C:\\D\\v.exe.zfx-yeni");
  // The number in the name is one above the index: index 1 gives "-2" and index 9 gives "-10",
  // while index 0 has no number.
  EXPECT_EQ(repair::StagedName(L"C:\\D\\v.exe", 1), L"C:\\D\\v.exe.zfx-yeni-2");
  EXPECT_EQ(repair::BackupName(L"C:\\D\\v.exe", 0), L"C:\\D\\v.exe.zfx-yedek");
  EXPECT_EQ(repair::BackupName(L"C:\\D\\v.exe", 9),
            L"C:\\D\\v.exe.zfx-yedek-10");
}

TEST_F(ReplaceFileTest, TargetIsNeverAbsentWhileItIsReplaced) {
  // Every call made while replacing leaves the target in place: the only
  // change to it is the final one-step rename.
  const Replacement r = repair::ReplaceFile(ops, target, source.get());
  ASSERT_EQ(r.outcome, Replacement::Outcome::Replaced);
  // The exact count is needed because staged and backup names begin with the target's path. A
  // count by the beginning of the line would also catch their removal.
  EXPECT_EQ(ops.CountExact(L"RemoveFile " + target), 0u);
  EXPECT_TRUE(repair::RollBackReplacement(ops, target, r));
  EXPECT_EQ(ops.Bytes(target), "old");
}

TEST_F(ReplaceFileTest, BackupThatCannotBeMadeFailsWithoutTouchingTheTarget) {
  // An error other than Exists ends the attempt at once. Trying further names helps against a
  // taken name, not against a file in use.
  ops.failures[Op::CopyToNewFile][repair::BackupName(target)] = FileError::InUse;
  const Replacement r = repair::ReplaceFile(ops, target, source.get());
  EXPECT_EQ(r.outcome, Replacement::Outcome::Failed);
  EXPECT_EQ(r.error, FileError::InUse);
  EXPECT_EQ(ops.Bytes(target), "old");
  // Whatever had been staged by then is removed again, so a failed replacement leaves the folder
  // as it was.
  EXPECT_EQ(ops.files.count(repair::StagedName(target)), 0u);
}

}  // namespace
}  // namespace repair_test
