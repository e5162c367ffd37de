// Holding the work folder, the archive and the unpacked updaters, the run's
// lock, and removal that never follows a link; on real files under Wine.
#include "platform/held_files.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/scoped.h"
#include "platform/win_operations.h"
#include "repair/sha256.h"
#include "test_support.h"
#include "zip_writer.h"

namespace {

using platform_test::IsFile;
using platform_test::IsFolder;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::WriteBytes;
using repair::FileError;

// What another program of the user might try on a held path.
bool CanRename(const std::wstring& from, const std::wstring& to) {
  if (!MoveFileW(from.c_str(), to.c_str())) return false;
  MoveFileW(to.c_str(), from.c_str());
  return true;
}

platform::ScopedFile OpenForWriting(const std::wstring& path, DWORD share) {
  return platform::ScopedFile(CreateFileW(path.c_str(), GENERIC_WRITE, share,
                                          nullptr, OPEN_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A held file: nobody writes it, renames it, deletes it or renames another
// file (`planted`, made here) over it.
void ExpectNobodyChanges(const std::wstring& path,
                         const std::wstring& planted) {
  const std::string before = ReadBytes(path);
  EXPECT_FALSE(OpenForWriting(
                   path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                   .valid());
  EXPECT_FALSE(CanRename(path, path + L".moved"));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  ASSERT_TRUE(WriteBytes(planted, "planted"));
  EXPECT_FALSE(MoveFileExW(planted.c_str(), path.c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  DeleteFileW(planted.c_str());
  EXPECT_EQ(ReadBytes(path), before);
}

// A package with both updaters at its top (the first in capitals, as a
// packer may store it), one in a folder, and another file.
std::string UpdaterPackage() {
  return ziptest::ZipWriter()
      .Add("VUPDATER.EXE", "updater one")
      .Add("pkg/vupdater9.exe", "not the updater")
      .Add("readme.txt", "notes")
      .Add("vupdater9.exe", "updater nine")
      .Finish();
}

TEST(HoldFolder, KeepsTheFolderInPlaceButItsContentsUsable) {
  ScratchFolder dir;
  const std::wstring folder = dir / L"Updates";
  std::unique_ptr<repair::Hold> hold;
  ASSERT_EQ(platform::HoldFolder(folder, false, &hold), FileError::None);
  ASSERT_TRUE(hold);
  EXPECT_TRUE(IsFolder(folder)) << "made when missing";

  EXPECT_FALSE(CanRename(folder, dir / L"elsewhere"));
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  // Inside, others read, write, rename and delete as usual.
  ASSERT_TRUE(WriteBytes(folder + L"\\a.txt", "a"));
  EXPECT_TRUE(CanRename(folder + L"\\a.txt", folder + L"\\b.txt"));
  EXPECT_TRUE(DeleteFileW((folder + L"\\a.txt").c_str()));

  hold.reset();
  EXPECT_TRUE(CanRename(folder, dir / L"elsewhere"));
}

TEST(HoldFolder, TellsWhatIsInTheWay) {
  ScratchFolder dir;
  ASSERT_TRUE(WriteBytes(dir / L"file", "f"));
  ASSERT_TRUE(CreateDirectoryW((dir / L"there").c_str(), nullptr));
  const struct {
    std::wstring path;
    bool createNew;
    FileError error;
  } cases[] = {
      {dir / L"file", false, FileError::Exists},
      {dir / L"file", true, FileError::Exists},
      {dir / L"there", true, FileError::Exists},
      {dir / L"there", false, FileError::None},
      {dir / L"missing\\below", false, FileError::NotFound},
  };
  for (const auto& c : cases) {
    std::unique_ptr<repair::Hold> hold;
    EXPECT_EQ(platform::HoldFolder(c.path, c.createNew, &hold), c.error)
        << testing::PrintToString(c.path) << " new " << c.createNew;
    EXPECT_EQ(hold != nullptr, c.error == FileError::None);
  }
}

TEST(HoldFile, OthersMayReadItButNotChangeOrReplaceIt) {
  ScratchFolder dir;
  const std::wstring file = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(file, "PK downloaded"));
  std::unique_ptr<repair::HeldFile> hold;
  ASSERT_EQ(platform::HoldFile(file, &hold), FileError::None);
  EXPECT_EQ(ReadBytes(file), "PK downloaded");
  ExpectNobodyChanges(file, dir / L"planted.zip");
  hold.reset();
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(platform::HoldFile(file, &hold), FileError::NotFound);
}

TEST(HoldFile, AFileWithASecondNameIsALink) {
  ScratchFolder dir;
  ASSERT_TRUE(WriteBytes(dir / L"elsewhere.txt", "a file of the user"));
  ASSERT_TRUE(CreateHardLinkW((dir / L"UpdaterGuncel.zip").c_str(),
                              (dir / L"elsewhere.txt").c_str(), nullptr));
  std::unique_ptr<repair::HeldFile> hold;
  EXPECT_EQ(platform::HoldFile(dir / L"UpdaterGuncel.zip", &hold),
            FileError::Link);
  EXPECT_FALSE(hold);
}

TEST(UnpackedFile, UpdatersAreHeldFromTheirCreationUntilTheResultEnds) {
  ScratchFolder dir;
  TZipMaster19 zip;
  zip.Unattended = true;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring archivePath = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(archivePath, UpdaterPackage()));
  const std::wstring out = dir / L"UpdaterGuncel";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  std::unique_ptr<repair::HeldFile> archive;
  ASSERT_EQ(ops.HoldFile(archivePath, &archive), FileError::None);

  repair::UnpackResult unpacked = ops.Unpack(*archive, out, nullptr);
  ASSERT_TRUE(unpacked.complete) << testing::PrintToString(unpacked.failure);
  ASSERT_TRUE(unpacked.updaters[0]);
  ASSERT_TRUE(unpacked.updaters[1]);
  const std::wstring paths[] = {out + L"\\VUPDATER.EXE",
                                out + L"\\vupdater9.exe"};
  const std::string bytes[] = {"updater one", "updater nine"};
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(testing::PrintToString(paths[i]));
    // Others may still read it, and nothing else.
    EXPECT_EQ(ReadBytes(paths[i]), bytes[i]);
    ExpectNobodyChanges(paths[i], dir / L"planted.exe");
    // The copy reads through the held handle, each time from its start.
    std::string sha256;
    for (const wchar_t* copy : {L"copy-a", L"copy-b"}) {
      ASSERT_EQ(ops.CopyHeldToNewFile(*unpacked.updaters[i],
                                      dir / (copy + std::to_wstring(i)),
                                      &sha256),
                FileError::None);
      EXPECT_EQ(ReadBytes(dir / (copy + std::to_wstring(i))), bytes[i]);
      EXPECT_EQ(sha256, repair::Sha256Hex(bytes[i].data(), bytes[i].size()));
    }
  }
  // Every other file is closed: another program may delete it.
  EXPECT_TRUE(DeleteFileW((out + L"\\readme.txt").c_str()));
  EXPECT_TRUE(DeleteFileW((out + L"\\pkg\\vupdater9.exe").c_str()));
  // While the run holds the archive, it cannot be swapped either.
  ExpectNobodyChanges(archivePath, dir / L"planted.zip");

  for (auto& updater : unpacked.updaters) updater.reset();
  for (const std::wstring& path : paths)
    EXPECT_TRUE(DeleteFileW(path.c_str())) << "let go with the result";
}

TEST(UnpackedFile, TheArchiveIsReadThroughItsHoldNotByItsName) {
  ScratchFolder dir;
  TZipMaster19 zip;
  zip.Unattended = true;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring archivePath = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(archivePath, UpdaterPackage()));
  // A handle that lets the name be moved away, so that another package can
  // be put at it: what is unpacked must still be the held one.
  platform::HeldFileHandle archive(
      CreateFileW(archivePath.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr),
      archivePath);
  ASSERT_NE(archive.get(), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(MoveFileW(archivePath.c_str(), (dir / L"moved.zip").c_str()));
  ASSERT_TRUE(WriteBytes(
      archivePath,
      ziptest::ZipWriter().Add("vupdater.exe", "older release").Finish()));
  const std::wstring out = dir / L"out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));

  repair::UnpackResult unpacked = ops.Unpack(archive, out, nullptr);
  EXPECT_TRUE(unpacked.complete);
  EXPECT_TRUE(unpacked.updaters[1]);
  EXPECT_EQ(ReadBytes(out + L"\\VUPDATER.EXE"), "updater one");
  // The component let go of the run's handle: it still reads.
  char byte = 0;
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(archive.get(), &byte, 1, &got, nullptr));
}

TEST(UnpackedFile, AFileThatWasThereBeforeIsNeverHeldAsTheUpdater) {
  ScratchFolder dir;
  TZipMaster19 zip;
  zip.Unattended = true;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring archivePath = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(archivePath, UpdaterPackage()));
  const std::wstring out = dir / L"out";
  ASSERT_TRUE(CreateDirectoryW(out.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(out + L"\\vupdater9.exe", "planted before"));
  std::unique_ptr<repair::HeldFile> archive;
  ASSERT_EQ(ops.HoldFile(archivePath, &archive), FileError::None);
  repair::UnpackResult unpacked = ops.Unpack(*archive, out, nullptr);
  EXPECT_FALSE(unpacked.complete);
  EXPECT_TRUE(unpacked.updaters[0]);
  EXPECT_FALSE(unpacked.updaters[1]);
  EXPECT_EQ(ReadBytes(out + L"\\vupdater9.exe"), "planted before");
}

TEST(HeldFileCopy, CopiesWhatTheHandleHoldsWhateverTheNameLeadsTo) {
  ScratchFolder dir;
  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring path = dir / L"vupdater.exe";
  ASSERT_TRUE(WriteBytes(path, "checked bytes"));
  platform::HeldFileHandle held(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL, nullptr),
      path);
  ASSERT_NE(held.get(), INVALID_HANDLE_VALUE);
  ASSERT_TRUE(MoveFileW(path.c_str(), (dir / L"moved.exe").c_str()));
  ASSERT_TRUE(WriteBytes(path, "planted bytes"));
  std::string sha256;
  ASSERT_EQ(ops.CopyHeldToNewFile(held, dir / L"copy", &sha256),
            FileError::None);
  EXPECT_EQ(ReadBytes(dir / L"copy"), "checked bytes");
  EXPECT_EQ(sha256, repair::Sha256Hex("checked bytes", 13));
  EXPECT_EQ(ops.CopyHeldToNewFile(held, dir / L"copy", nullptr),
            FileError::Exists);
}

// The lock belongs to the folder: any path to it meets the same lock.
TEST(FolderLock, OneHolderAtATimeWhateverPathReachesTheFolder) {
  ScratchFolder dir;
  const std::wstring folder = dir / L"Updates Folder";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((dir / L"Other").c_str(), nullptr));
  wchar_t shortName[MAX_PATH] = {};
  const DWORD n = GetShortPathNameW(folder.c_str(), shortName, MAX_PATH);
  ASSERT_GT(n, 0u);
  ASSERT_LT(n, static_cast<DWORD>(MAX_PATH));
  ASSERT_NE(std::wstring(shortName), folder) << "no short name to try";

  std::unique_ptr<repair::Hold> held;
  ASSERT_EQ(platform::HoldFolder(folder, false, &held), FileError::None);
  std::unique_ptr<repair::Hold> lock;
  ASSERT_EQ(platform::LockFolderByHandle(
                static_cast<platform::HeldHandle&>(*held).get(), &lock),
            FileError::None);
  ASSERT_TRUE(lock);

  // A mutex lets its owner thread in again: ask from another thread, as
  // another instance's UI thread would.
  const auto lockFrom = [](const std::wstring& path) {
    FileError result = FileError::Other;
    std::thread([&] {
      std::unique_ptr<repair::Hold> other, otherLock;
      result = platform::HoldFolderFollowingLinks(path, &other);
      if (result == FileError::None) {
        result = platform::LockFolderByHandle(
            static_cast<platform::HeldHandle&>(*other).get(), &otherLock);
      }
    }).join();
    return result;
  };
  for (const std::wstring& path :
       {folder, dir.path() + L"\\UPDATES FOLDER\\", std::wstring(shortName)}) {
    EXPECT_EQ(lockFrom(path), FileError::InUse) << path;
  }
  EXPECT_EQ(lockFrom(dir / L"Other"), FileError::None);
  lock.reset();
  EXPECT_EQ(lockFrom(std::wstring(shortName)), FileError::None);
}

TEST(FolderLock, NameIsSharedByAllSessionsAndNamesTheIdentity) {
  const std::wstring name = platform::FolderLockName(0x1234abcd, 0x5ull << 32 | 7);
  EXPECT_EQ(name, L"Global\\ZeduzazuFix-1234abcd-0000000500000007");
  EXPECT_NE(platform::FolderLockName(0x1234abcd, 7), name);
  EXPECT_NE(platform::FolderLockName(0x1234abce, 0x5ull << 32 | 7), name);
}

// Links are made on the host side by the test wrapper (Wine programs cannot
// make them): ZFX_LINK_FIXTURES holds "folder-link" and "file-link", which
// point at "outside" and "outside\\keep.txt" beside them.
class LinkTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring unix = platform_test::Env(L"ZFX_LINK_FIXTURES");
    if (unix.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
    dir_ = platform_test::WinePathOf(unix);
    ASSERT_EQ(ReadBytes(dir_ + L"\\outside\\keep.txt"), "keep");
  }
  void TearDown() override {
    if (!dir_.empty()) {
      EXPECT_EQ(ReadBytes(dir_ + L"\\outside\\keep.txt"), "keep")
          << "the link's target was touched";
    }
  }
  std::wstring dir_;
};

TEST_F(LinkTest, NothingIsHeldDeletedOrRecycledThroughALink) {
  const std::wstring folderLink = dir_ + L"\\folder-link";
  const std::wstring fileLink = dir_ + L"\\file-link";
  std::unique_ptr<repair::Hold> hold;
  EXPECT_EQ(platform::HoldFolder(folderLink, false, &hold), FileError::Link);
  EXPECT_EQ(platform::HoldFolder(folderLink, true, &hold), FileError::Link);
  EXPECT_FALSE(hold);
  std::unique_ptr<repair::HeldFile> heldLink;
  EXPECT_EQ(platform::HoldFile(fileLink, &heldLink), FileError::Link);

  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  ops.RemoveFile(fileLink);
  ops.RemoveFile(folderLink);
  ops.DeleteFolderToRecycleBin(folderLink);
  // Either the link itself went, or it is still there: never the target.
  EXPECT_TRUE(IsFolder(dir_ + L"\\outside"));
}

TEST_F(LinkTest, APlainEntryBesideTheLinksIsOneAndALinkIsNot) {
  platform::ScopedFile plain(CreateFileW(
      (dir_ + L"\\outside").c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(plain.valid());
  EXPECT_TRUE(platform::IsPlainEntry(plain.get(), dir_ + L"\\outside"));
  for (const wchar_t* name : {L"\\folder-link", L"\\file-link"}) {
    platform::ScopedFile link(CreateFileW(
        (dir_ + name).c_str(), FILE_READ_ATTRIBUTES,
        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
        FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    ASSERT_TRUE(link.valid());
    EXPECT_FALSE(platform::IsPlainEntry(link.get(), dir_ + name))
        << testing::PrintToString(std::wstring(name));
  }
}

}  // namespace
