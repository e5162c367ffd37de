#include <gtest/gtest.h>

#include <stdexcept>

#include "fake_operations.h"
#include "repair/repair.h"

namespace repair_test {
namespace {

using repair::Replacement;

const std::wstring kProduct = L"C:\\Apps\\Suite9\\Delvent\\";
const std::wstring kTarget1 = kProduct + L"vupdater.exe";
const std::wstring kTarget9 = kProduct + L"vupdater9.exe";
const std::wstring kWork = L"C:\\Tools\\Updates";
const std::wstring kExtract = kWork + L"\\UpdaterGuncel";
const std::wstring kArchive = kWork + L"\\UpdaterGuncel.zip";
const std::wstring kIdle = L"Zeduzazu Fix İşlemine Başla";

// ---------------------------------------------------------------------------
// Path rules

struct PathCase {
  const wchar_t* folderText;
  const wchar_t* productFolder;
};

class ProductFolderTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ProductFolderTest, AppendsOneSeparatorAndKeepsTheTextAsEntered) {
  EXPECT_EQ(repair::ProductFolder(GetParam().folderText),
            GetParam().productFolder);
}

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

TEST(PathRules, WithAndWithoutTrailingSeparatorGiveTheSameTargets) {
  EXPECT_EQ(repair::ProductFolder(L"C:\\A\\Delvent") + L"vupdater.exe",
            repair::ProductFolder(L"C:\\A\\Delvent\\") + L"vupdater.exe");
}

TEST(PathRules, WorkFoldersSitBesideTheExecutable) {
  const std::wstring exe = L"C:\\Tools\\ZeduzazuFix.exe";
  EXPECT_EQ(repair::ExeFolder(exe), L"C:\\Tools\\");
  const std::wstring work = repair::WorkFolder(exe);
  EXPECT_EQ(work, L"C:\\Tools\\Updates");
  EXPECT_EQ(repair::ExtractFolder(work), L"C:\\Tools\\Updates\\UpdaterGuncel");
  EXPECT_EQ(repair::ArchivePath(work),
            L"C:\\Tools\\Updates\\UpdaterGuncel.zip");
  EXPECT_EQ(repair::WorkFolder(L"C:\\a b\\c.d\\x.exe"),
            L"C:\\a b\\c.d\\Updates");
}

TEST(PathRules, BlankMeansOnlyCharactersUpToSpace) {
  EXPECT_TRUE(repair::IsBlank(L""));
  EXPECT_TRUE(repair::IsBlank(L"   "));
  EXPECT_TRUE(repair::IsBlank(L" \t\r\n\x1f "));
  EXPECT_FALSE(repair::IsBlank(L" a "));
  EXPECT_FALSE(repair::IsBlank(L"\x00a0"));  // no-break space is text
}

TEST(PathRules, AddressIsTheDefaultUnlessOverriddenEntirely) {
  const std::wstring def = repair::DefaultArchiveAddress();
  EXPECT_EQ(def.rfind(L"http://", 0), 0u);
  EXPECT_EQ(def.substr(def.size() - wcslen(repair::kPackagePath)),
            repair::kPackagePath);
  EXPECT_EQ(repair::ArchiveAddress(L""), def);
  EXPECT_EQ(repair::ArchiveAddress(L"http://127.0.0.1:8000/p.zip"),
            L"http://127.0.0.1:8000/p.zip");
}

// ---------------------------------------------------------------------------
// The run

class RepairRunTest : public ::testing::Test {
 protected:
  FakeOperations ops;
  FakeWindow window{&ops.log};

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

  void Run() { repair::RepairRun(window, ops); }

  void ExpectInstalledUnchanged() {
    EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
    EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
    ExpectNoStagedFiles();
  }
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
  EXPECT_EQ(ops.Count(L"CreateFolderWithParents " + kProduct), 0u);
  EXPECT_EQ(ops.Bytes(kExtract + L"\\readme.txt"), "notes");
}

TEST_F(RepairRunTest, EnvironmentAddressReplacesTheBuiltInOne) {
  ops.environment[L"ZEDUZAZU_UPDATE_URL"] = L"http://127.0.0.1:9/x.zip";
  Run();
  EXPECT_EQ(ops.Count(L"Download http://127.0.0.1:9/x.zip -> " + kArchive), 1u);
}

TEST_F(RepairRunTest, BlankOrMissingFolderIsRejectedBeforeAnythingHappens) {
  for (const wchar_t* text :
       {L"", L"   ", L"\t", L"C:\\Nowhere", L"C:\\Apps\\Suite9\\Delvent\\x"}) {
    SCOPED_TRACE(testing::Message() << "folder text #" << wcslen(text));
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    FakeWindow w(&fresh.log);
    w.folderText = text;
    repair::RepairRun(w, fresh);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_EQ(fresh.messages[0], L"Zeduzazu dizini bulunamadı!");
    EXPECT_EQ(fresh.Count(L"Confirm"), 0u);
    EXPECT_EQ(fresh.Count(L"CreateFolderWithParents"), 0u);
    EXPECT_EQ(fresh.Count(L"Window.Disable"), 0u);
  }
}

TEST_F(RepairRunTest, FolderWithSurroundingSpaceIsUsedAsEntered) {
  const std::wstring spaced = L" C:\\Spaced ";
  ops.AddFolderTree(spaced);
  ops.PutFile(spaced + L"\\vupdater.exe", "old-s");
  window.folderText = spaced;
  Run();
  EXPECT_EQ(ops.Bytes(spaced + L"\\vupdater.exe"), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
}

TEST_F(RepairRunTest, DeclinedConfirmationChangesNothing) {
  ops.confirmAnswer = false;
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
  const size_t download = ops.IndexOf(L"Download");
  EXPECT_LT(ops.IndexOf(L"RemoveFile " + kArchive), download);
  EXPECT_LT(ops.IndexOf(L"DeleteFolderToRecycleBin " + kExtract), download);
  EXPECT_LT(ops.IndexOf(L"CreateFolderWithParents " + kExtract), download);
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
  EXPECT_EQ(ops.Count(L"Download"), 0u);
  EXPECT_EQ(ops.Count(L"VerifySignature"), 0u);
  ExpectInstalledUnchanged();
  ASSERT_EQ(ops.messages.size(), 1u);
  EXPECT_NE(LastMessage().find(kExtract), std::wstring::npos);
  EXPECT_EQ(ops.Count(L"Window.Disable"), 0u);
}

TEST_F(RepairRunTest, ArchiveThatCannotBeDeletedStopsTheRun) {
  ops.PutFile(kArchive, "previous");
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
  EXPECT_EQ(ops.Count(L"Wait"), 0u);
  EXPECT_EQ(ops.Count(L"Unpack"), 0u);
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  ExpectInstalledUnchanged();
  ExpectButtonIdle();
}

TEST_F(RepairRunTest, FailedDownloadThatLeftAFileIsNotUnpackedEither) {
  ops.downloadResult = false;  // e.g. a body cut short
  Run();
  EXPECT_EQ(ops.Count(L"Unpack"), 0u);
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  ExpectInstalledUnchanged();
}

TEST_F(RepairRunTest, ArchiveThatAppearsLateIsWaitedForWithinABound) {
  ops.archiveLateCount = 3;
  Run();
  EXPECT_EQ(ops.waitedMs, 30u);
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");

  // Reported but never there: the wait ends and the run goes on.
  FakeOperations never;
  never.AddFolderTree(kProduct);
  never.downloadWrites = false;
  FakeWindow w(&never.log);
  repair::RepairRun(w, never);
  EXPECT_GT(never.waitedMs, 0u);
  EXPECT_LE(never.waitedMs, 10000u);
  EXPECT_EQ(never.Count(L"Unpack"), 1u);
  EXPECT_EQ(never.messages.back(), L"vupdater.exe bulunamadı!");
}

TEST_F(RepairRunTest, UpdaterOnlyInASubFolderIsNotFound) {
  ops.package = {{L"paket\\vupdater.exe", "new-1"},
                 {L"vupdater9.exe", "new-9"}};
  Run();
  EXPECT_EQ(LastMessage(), L"vupdater.exe bulunamadı!");
  EXPECT_EQ(ops.Count(L"VerifySignature"), 0u);
  ExpectInstalledUnchanged();
  ExpectButtonIdle();
}

TEST_F(RepairRunTest, PackageWithoutSecondUpdaterLeavesTheInstalledOne) {
  ops.package = {{L"vupdater.exe", "new-1"}};
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "new-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  EXPECT_EQ(LastMessage(), repair::kFinished);
}

TEST_F(RepairRunTest, UpdaterMissingFromDelventIsAdded) {
  ops.files.erase(kTarget9);
  Run();
  EXPECT_EQ(ops.Bytes(kTarget9), "new-9");
  EXPECT_EQ(LastMessage(), repair::kFinished);
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, AnyUpdaterFailingVerificationCopiesNothing) {
  for (const wchar_t* bad : {L"vupdater.exe", L"vupdater9.exe"}) {
    SCOPED_TRACE(testing::Message() << (bad[8] == L'.' ? "first" : "second"));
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
    EXPECT_EQ(fresh.Count(L"CopyToNewFile"), 0u);
    ASSERT_EQ(fresh.messages.size(), 1u);
    EXPECT_NE(fresh.messages[0].find(bad), std::wstring::npos);
    EXPECT_NE(fresh.messages[0].find(L"imza"), std::wstring::npos);
    EXPECT_NE(fresh.messages[0], repair::kFinished);
    EXPECT_TRUE(w.enabled);
  }
}

struct CopyFailureCase {
  const char* name;
  const wchar_t* operation;  // which step of the replacement fails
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
  const std::wstring failing = std::wstring(c.operation) == L"MoveReplace"
                                   ? target
                                   : repair::StagedName(target);
  ops.failures[c.operation][failing] = c.error;
  Run();
  ExpectInstalledUnchanged();
  ASSERT_EQ(ops.messages.size(), 1u);
  const std::wstring& text = ops.messages[0];
  EXPECT_NE(text, repair::kFinished);
  EXPECT_NE(text.find(target), std::wstring::npos) << "names the file";
  EXPECT_NE(text.find(c.hint), std::wstring::npos);
  ExpectButtonIdle();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceFailureTest,
    ::testing::Values(CopyFailureCase{"StageFirstInUse", L"CopyToNewFile", true,
                                      FileError::InUse, L"Delvent'i kapatıp"},
                      CopyFailureCase{"SwapFirstDenied", L"MoveReplace", true,
                                      FileError::AccessDenied,
                                      L"yönetici olarak"},
                      CopyFailureCase{"SwapFirstOther", L"MoveReplace", true,
                                      FileError::Other, L"tekrar deneyin"},
                      CopyFailureCase{"StageSecondDiskFull", L"CopyToNewFile",
                                      false, FileError::Other,
                                      L"tekrar deneyin"},
                      CopyFailureCase{"SwapSecondInUse", L"MoveReplace", false,
                                      FileError::InUse, L"Delvent'i kapatıp"}),
    [](const auto& info) { return info.param.name; });

TEST_F(RepairRunTest, InstalledUpdaterHeldOpenIsReportedAndKept) {
  ops.files[kTarget1].inUse = true;
  Run();
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"kullanımda"), std::wstring::npos);
}

TEST_F(RepairRunTest, ReadOnlyUpdaterIsReportedAsAccessDenied) {
  ops.files[kTarget9].readOnly = true;
  Run();
  ExpectInstalledUnchanged();
  EXPECT_NE(LastMessage().find(L"erişim reddedildi"), std::wstring::npos);
  EXPECT_NE(LastMessage().find(kTarget9), std::wstring::npos);
}

TEST_F(RepairRunTest, FailedSecondSwapRollsBackTheFirst) {
  ops.failures[L"MoveReplace"][kTarget9] = FileError::InUse;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "old-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  EXPECT_LT(ops.IndexOf(L"MoveReplace " + repair::StagedName(kTarget1)),
            ops.IndexOf(L"MoveReplace " + repair::BackupName(kTarget1)));
  EXPECT_NE(LastMessage().find(L"Kurulu dosyalar değiştirilmedi"),
            std::wstring::npos);
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, FailedSecondSwapRemovesAFirstUpdaterThatWasNotThere) {
  ops.files.erase(kTarget1);
  ops.failures[L"MoveReplace"][kTarget9] = FileError::AccessDenied;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget1), "<missing>");
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  ExpectNoStagedFiles();
}

TEST_F(RepairRunTest, RollbackThatFailsSaysWhereTheOriginalIsKept) {
  ops.failures[L"MoveReplace"][kTarget9] = FileError::InUse;
  // The first swap goes through; putting the original back does not.
  ops.failures[L"MoveReplace"][kTarget1] = FileError::Other;
  ops.passesBeforeFailure[L"MoveReplace"][kTarget1] = 1;
  Run();
  EXPECT_EQ(ops.Bytes(kTarget9), "old-9");
  const std::wstring backup = repair::BackupName(kTarget1);
  EXPECT_EQ(ops.Bytes(backup), "old-1") << "the only copy is kept";
  EXPECT_NE(LastMessage().find(backup), std::wstring::npos);
  EXPECT_EQ(LastMessage().find(L"Kurulu dosyalar değiştirilmedi"),
            std::wstring::npos)
      << "must not claim nothing changed";
  EXPECT_EQ(ops.files.count(repair::StagedName(kTarget9)), 0u);
}

TEST_F(RepairRunTest, ButtonIsBusyDuringTheRunAndRestoredAfterTheMessage) {
  std::vector<std::pair<bool, std::wstring>> stateAtMessage;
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
  const size_t download = ops.IndexOf(L"Download");
  EXPECT_LT(ops.IndexOf(L"Window.Repaint"), download);
  EXPECT_LT(ops.IndexOf(L"PumpMessages"), download);
  EXPECT_LT(ops.IndexOf(L"Window.Disable"), ops.IndexOf(L"Window.Repaint"));
}

TEST_F(RepairRunTest, ButtonIsRestoredWhenAnOperationThrows) {
  for (const wchar_t* op :
       {L"Download", L"Unpack", L"VerifySignature", L"MoveReplace"}) {
    SCOPED_TRACE(testing::Message() << "throwing from op #" << op[0]);
    FakeOperations fresh;
    fresh.AddFolderTree(kProduct);
    fresh.PutFile(kTarget1, "old-1");
    fresh.package = {{L"vupdater.exe", "new-1"}};
    fresh.throwFrom = op;
    FakeWindow w(&fresh.log);
    EXPECT_THROW(repair::RepairRun(w, fresh), std::runtime_error);
    EXPECT_TRUE(w.enabled);
    EXPECT_EQ(w.caption, kIdle);
    EXPECT_TRUE(fresh.messages.empty());
  }
}

TEST_F(RepairRunTest, ErrorBeforeTheBusyStateLeavesTheButtonAlone) {
  ops.throwFrom = L"Confirm";
  EXPECT_THROW(Run(), std::runtime_error);
  EXPECT_EQ(ops.Count(L"Window.Enable"), 0u);
  EXPECT_EQ(ops.Count(L"Window.Caption"), 0u);
}

TEST_F(RepairRunTest, SecondRunRecyclesTheFirstRunsFolderAndInstallsAgain) {
  Run();
  ops.package = {{L"vupdater.exe", "newer-1"}, {L"vupdater9.exe", "newer-9"}};
  Run();
  EXPECT_EQ(ops.recycled, std::vector<std::wstring>{kExtract});
  EXPECT_EQ(ops.Bytes(kTarget1), "newer-1");
  EXPECT_EQ(ops.Bytes(kTarget9), "newer-9");
  EXPECT_EQ(ops.messages.size(), 2u);
}

// ---------------------------------------------------------------------------
// ReplaceFile on its own

class ReplaceFileTest : public ::testing::Test {
 protected:
  FakeOperations ops;
  const std::wstring target = L"C:\\D\\vupdater.exe";
  const std::wstring source = L"C:\\U\\vupdater.exe";
  void SetUp() override {
    ops.AddFolderTree(L"C:\\D");
    ops.AddFolderTree(L"C:\\U");
    ops.PutFile(target, "old");
    ops.PutFile(source, "new");
  }
};

TEST_F(ReplaceFileTest, MissingSourceLeavesTheTargetUntouched) {
  ops.files.erase(source);
  const Replacement r = repair::ReplaceFile(ops, target, source);
  EXPECT_EQ(r.outcome, Replacement::Outcome::NoSource);
  EXPECT_EQ(ops.Bytes(target), "old");
  EXPECT_EQ(ops.Count(L"CopyToNewFile"), 0u);
}

TEST_F(ReplaceFileTest, StaleStagedFilesFromAnInterruptedRunAreCleared) {
  ops.PutFile(repair::StagedName(target), "half");
  ops.PutFile(repair::BackupName(target), "older");
  const Replacement r = repair::ReplaceFile(ops, target, source);
  ASSERT_EQ(r.outcome, Replacement::Outcome::Replaced);
  EXPECT_EQ(ops.Bytes(target), "new");
  EXPECT_EQ(ops.Bytes(r.backup), "old");
  repair::CommitReplacement(ops, r);
  EXPECT_EQ(ops.files.count(repair::BackupName(target)), 0u);
  EXPECT_EQ(ops.files.count(repair::StagedName(target)), 0u);
}

TEST_F(ReplaceFileTest, TargetIsNeverAbsentWhileItIsReplaced) {
  // Every call made while replacing leaves the target in place: the only
  // change to it is the final one-step rename.
  const Replacement r = repair::ReplaceFile(ops, target, source);
  ASSERT_EQ(r.outcome, Replacement::Outcome::Replaced);
  EXPECT_EQ(ops.CountExact(L"RemoveFile " + target), 0u);
  EXPECT_EQ(ops.Count(L"CopyFileOver"), 0u);
  EXPECT_TRUE(repair::RollBackReplacement(ops, target, r));
  EXPECT_EQ(ops.Bytes(target), "old");
}

TEST_F(ReplaceFileTest, BackupThatCannotBeMadeFailsWithoutTouchingTheTarget) {
  ops.failures[L"CopyToNewFile"][repair::BackupName(target)] = FileError::InUse;
  const Replacement r = repair::ReplaceFile(ops, target, source);
  EXPECT_EQ(r.outcome, Replacement::Outcome::Failed);
  EXPECT_EQ(r.error, FileError::InUse);
  EXPECT_EQ(ops.Bytes(target), "old");
  EXPECT_EQ(ops.files.count(repair::StagedName(target)), 0u);
}

}  // namespace
}  // namespace repair_test
