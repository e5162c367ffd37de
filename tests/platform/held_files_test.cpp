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
  std::unique_ptr<repair::Hold> hold;
  ASSERT_EQ(platform::HoldFile(file, &hold), FileError::None);
  EXPECT_EQ(ReadBytes(file), "PK downloaded");
  EXPECT_FALSE(OpenForWriting(
                   file, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                   .valid());
  EXPECT_FALSE(CanRename(file, dir / L"moved"));
  EXPECT_FALSE(DeleteFileW(file.c_str()));
  hold.reset();
  EXPECT_TRUE(DeleteFileW(file.c_str()));
  EXPECT_EQ(platform::HoldFile(file, &hold), FileError::NotFound);
}

TEST(HoldFile, AFileWithASecondNameIsALink) {
  ScratchFolder dir;
  ASSERT_TRUE(WriteBytes(dir / L"elsewhere.txt", "a file of the user"));
  ASSERT_TRUE(CreateHardLinkW((dir / L"UpdaterGuncel.zip").c_str(),
                              (dir / L"elsewhere.txt").c_str(), nullptr));
  std::unique_ptr<repair::Hold> hold;
  EXPECT_EQ(platform::HoldFile(dir / L"UpdaterGuncel.zip", &hold),
            FileError::Link);
  EXPECT_FALSE(hold);
}

TEST(UnpackedFile, IsHeldFromItsCheckUntilItWasCopied) {
  ScratchFolder dir;
  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring path = dir / L"vupdater.exe";
  ASSERT_TRUE(WriteBytes(path, "checked bytes"));

  std::unique_ptr<repair::HeldFile> held;
  ASSERT_EQ(ops.OpenUnpacked(path, &held), FileError::None);
  // Nobody can write, replace or delete it now.
  EXPECT_FALSE(OpenForWriting(
                   path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE)
                   .valid());
  EXPECT_FALSE(CanRename(path, dir / L"other.exe"));
  EXPECT_FALSE(DeleteFileW(path.c_str()));
  // The check reads through the handle; the copy still starts at 0.
  std::string sha256;
  ASSERT_EQ(ops.CopyHeldToNewFile(*held, dir / L"copy0", &sha256),
            FileError::None);
  EXPECT_EQ(sha256, repair::Sha256Hex("checked bytes", 13));
  EXPECT_EQ(ops.CopyHeldToNewFile(*held, dir / L"copy1", nullptr),
            FileError::None);
  EXPECT_EQ(ops.CopyHeldToNewFile(*held, dir / L"copy2", &sha256),
            FileError::None);
  EXPECT_EQ(sha256, repair::Sha256Hex("checked bytes", 13)) << "from byte 0";
  EXPECT_EQ(ReadBytes(dir / L"copy1"), "checked bytes");
  EXPECT_EQ(ReadBytes(dir / L"copy2"), "checked bytes");
  EXPECT_EQ(ops.CopyHeldToNewFile(*held, dir / L"copy1", nullptr),
            FileError::Exists);
  held.reset();
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(UnpackedFile, ThatAnotherProgramWritesIsInUse) {
  ScratchFolder dir;
  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  const std::wstring path = dir / L"vupdater9.exe";
  ASSERT_TRUE(WriteBytes(path, "being rewritten"));
  platform::ScopedFile writer =
      OpenForWriting(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(writer.valid());
  std::unique_ptr<repair::HeldFile> held;
  EXPECT_EQ(ops.OpenUnpacked(path, &held), FileError::InUse);
  EXPECT_FALSE(held);
}

TEST(WorkFolderLock, OneHolderAtATimeWhateverTheLetterCase) {
  ScratchFolder dir;
  const std::wstring folder = dir / L"Updates";
  EXPECT_EQ(platform::WorkFolderLockName(folder),
            platform::WorkFolderLockName(dir.path() + L"\\UPDATES"));
  EXPECT_NE(platform::WorkFolderLockName(folder),
            platform::WorkFolderLockName(dir / L"Updates2"));

  std::unique_ptr<repair::Hold> lock = platform::LockFolder(folder);
  ASSERT_TRUE(lock);
  // A mutex lets its owner thread in again: ask from another thread, as
  // another instance's UI thread would.
  bool otherGotIt = true, otherGotAnother = false;
  std::thread([&] {
    otherGotIt = platform::LockFolder(dir.path() + L"\\updates\\") != nullptr;
    otherGotAnother = platform::LockFolder(dir / L"Other") != nullptr;
  }).join();
  EXPECT_FALSE(otherGotIt);
  EXPECT_TRUE(otherGotAnother);
  lock.reset();
  std::thread([&] {
    otherGotIt = platform::LockFolder(folder) != nullptr;
  }).join();
  EXPECT_TRUE(otherGotIt);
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
  EXPECT_EQ(platform::HoldFile(fileLink, &hold), FileError::Link);

  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  ops.RemoveFile(fileLink);
  ops.RemoveFile(folderLink);
  ops.DeleteFolderToRecycleBin(folderLink);
  std::unique_ptr<repair::HeldFile> held;
  EXPECT_NE(ops.OpenUnpacked(fileLink, &held), FileError::None);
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
