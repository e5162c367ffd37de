// File and folder operations on a real scratch folder under Wine.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/scoped.h"
#include "platform/win_operations.h"
#include "repair/sha256.h"
#include "test_support.h"

namespace {

using platform_test::IsFile;
using platform_test::IsFolder;
using platform_test::ListFolder;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::WriteBytes;
using repair::FileError;

class FilesTest : public testing::Test {
 protected:
  TZipMaster19 zip_;
  platform::WinRepairOperations ops_{nullptr, zip_};
  ScratchFolder dir_;

  // Opens `path` the way another program holding it might.
  static platform::ScopedFile Hold(const std::wstring& path, DWORD access,
                                   DWORD share) {
    return platform::ScopedFile(CreateFileW(path.c_str(), access, share,
                                            nullptr, OPEN_EXISTING,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
  }
};

TEST(FileErrorFromCode, MapsTheCodesTheUserCanActOn) {
  const struct {
    DWORD code;
    FileError error;
  } cases[] = {
      {ERROR_SUCCESS, FileError::None},
      {ERROR_SHARING_VIOLATION, FileError::InUse},
      {ERROR_LOCK_VIOLATION, FileError::InUse},
      {ERROR_USER_MAPPED_FILE, FileError::InUse},
      {ERROR_ACCESS_DENIED, FileError::AccessDenied},
      {ERROR_WRITE_PROTECT, FileError::AccessDenied},
      {ERROR_FILE_NOT_FOUND, FileError::NotFound},
      {ERROR_PATH_NOT_FOUND, FileError::NotFound},
      {ERROR_DISK_FULL, FileError::Other},
      {ERROR_INVALID_NAME, FileError::Other},
      {ERROR_FILE_EXISTS, FileError::Exists},
      {ERROR_ALREADY_EXISTS, FileError::Exists},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::FileErrorFromCode(c.code), c.error) << c.code;
  }
}

TEST_F(FilesTest, ExistenceTellsFilesFromFoldersAndTheEmptyPathIsNeither) {
  ASSERT_TRUE(WriteBytes(dir_ / L"a.txt", "a"));
  ASSERT_TRUE(CreateDirectoryW((dir_ / L"sub").c_str(), nullptr));
  const struct {
    std::wstring path;
    bool folder;
    bool file;
  } cases[] = {
      {L"", false, false},
      {dir_.path(), true, false},
      {dir_.path() + L"\\", true, false},
      {dir_ / L"sub", true, false},
      {dir_ / L"a.txt", false, true},
      {dir_ / L"missing", false, false},
      {dir_ / L"missing\\a.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ops_.FolderExists(c.path), c.folder)
        << testing::PrintToString(c.path);
    EXPECT_EQ(ops_.FileExists(c.path), c.file)
        << testing::PrintToString(c.path);
  }
}

// The recycle bin of Wine is the desktop's trash below $XDG_DATA_HOME (set
// by scripts/wine-env.sh); "" when that is not set. `part` is "files" (what
// was recycled) or "info" (a note on each).
std::wstring TrashFolder(const wchar_t* part = L"files") {
  const std::wstring data = platform_test::Env(L"XDG_DATA_HOME");
  if (data.empty()) return data;
  return platform_test::WinePathOf(data) + L"\\Trash\\" + part;
}

class RecycleTest : public FilesTest {
 protected:
  void SetUp() override {
    trash_ = TrashFolder();
    if (trash_.empty()) GTEST_SKIP() << "XDG_DATA_HOME is not set";
  }
  std::wstring trash_;
};

TEST_F(RecycleTest, MovesContentsThenTheFolderToTheTrash) {
  const std::wstring folder = dir_ / L"UpdaterGuncelA";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((folder + L"\\subA").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(folder + L"\\recycledA.bin", "old updater"));
  ASSERT_TRUE(WriteBytes(folder + L"\\subA\\innerA.txt", "inner"));

  ops_.DeleteFolderToRecycleBin(folder);

  EXPECT_FALSE(ops_.FolderExists(folder));
  // Contents went first, then the emptied folder itself.
  EXPECT_EQ(ReadBytes(trash_ + L"\\recycledA.bin"), "old updater");
  EXPECT_EQ(ReadBytes(trash_ + L"\\subA\\innerA.txt"), "inner");
  EXPECT_TRUE(IsFolder(trash_ + L"\\UpdaterGuncelA"));
  EXPECT_EQ(ListFolder(trash_ + L"\\UpdaterGuncelA"), L"");
}

TEST_F(RecycleTest, KeepsTheFolderWhenItsContentsCannotBeMoved) {
  const std::wstring folder = dir_ / L"UpdaterGuncelB";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(folder + L"\\heldB.bin", "held"));
  {
    // Held without delete sharing: the contents call fails.
    platform::ScopedFile held =
        Hold(folder + L"\\heldB.bin", GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(held.valid());
    ops_.DeleteFolderToRecycleBin(folder);
  }
  EXPECT_TRUE(ops_.FolderExists(folder));
  EXPECT_EQ(ReadBytes(folder + L"\\heldB.bin"), "held");
  EXPECT_FALSE(IsFolder(trash_ + L"\\UpdaterGuncelB"));
}

TEST_F(RecycleTest, AMissingFolderIsNoError) {
  ops_.DeleteFolderToRecycleBin(dir_ / L"neverThere");
  ops_.DeleteFolderToRecycleBin(dir_ / L"neverThere\\");
  EXPECT_FALSE(IsFolder(trash_ + L"\\neverThere"));
  EXPECT_TRUE(ops_.FolderExists(dir_.path()));
}

// The archive of an earlier run is deleted, not put in the recycle bin.
TEST_F(FilesTest, RemoveFileDeletesPermanently) {
  const std::wstring trash = TrashFolder(), notes = TrashFolder(L"info");
  const std::wstring trashBefore = ListFolder(trash);
  const std::wstring notesBefore = ListFolder(notes);
  ASSERT_TRUE(WriteBytes(dir_ / L"old.zip", "zip"));
  ops_.RemoveFile(dir_ / L"old.zip");
  ops_.RemoveFile(dir_ / L"missing.zip");
  EXPECT_FALSE(IsFile(dir_ / L"old.zip"));
  if (trash.empty()) GTEST_SKIP() << "XDG_DATA_HOME is not set: bin unseen";
  EXPECT_EQ(ListFolder(trash), trashBefore) << "it went to the recycle bin";
  EXPECT_EQ(ListFolder(notes), notesBefore);
}

TEST_F(FilesTest, CopyToNewFileWritesACompleteCopy) {
  std::string big(700 * 1024, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 251);
  ASSERT_TRUE(WriteBytes(dir_ / L"source", big));
  std::string sha256;
  EXPECT_EQ(ops_.CopyToNewFile(dir_ / L"source", dir_ / L"staged", &sha256),
            FileError::None);
  EXPECT_EQ(ReadBytes(dir_ / L"staged"), big);
  EXPECT_EQ(sha256, repair::Sha256Hex(big.data(), big.size()));
}

TEST_F(FilesTest, CopyToNewFileNeverTouchesAnExistingTarget) {
  ASSERT_TRUE(WriteBytes(dir_ / L"source", "new"));
  ASSERT_TRUE(WriteBytes(dir_ / L"target", "original"));
  EXPECT_EQ(ops_.CopyToNewFile(dir_ / L"source", dir_ / L"target", nullptr),
            FileError::Exists);
  EXPECT_EQ(ReadBytes(dir_ / L"target"), "original");
}

TEST_F(FilesTest, CopyToNewFileFromAMissingSourceLeavesNothing) {
  EXPECT_EQ(ops_.CopyToNewFile(dir_ / L"missing", dir_ / L"staged", nullptr),
            FileError::NotFound);
  EXPECT_EQ(ListFolder(dir_.path()), L"");
}

TEST_F(FilesTest, CopyToNewFileRemovesThePartialCopyWhenReadingFails) {
  // The first part of the source reads, the locked rest does not: the copy
  // fails after the target was created and partly written.
  const std::string bytes(900 * 1024, 'u');
  ASSERT_TRUE(WriteBytes(dir_ / L"source", bytes));
  platform::ScopedFile locker =
      Hold(dir_ / L"source", GENERIC_READ | GENERIC_WRITE,
           FILE_SHARE_READ | FILE_SHARE_WRITE);
  ASSERT_TRUE(locker.valid());
  OVERLAPPED at = {};
  at.Offset = 512 * 1024;
  ASSERT_TRUE(
      LockFileEx(locker.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 256 * 1024, 0, &at));

  EXPECT_EQ(ops_.CopyToNewFile(dir_ / L"source", dir_ / L"staged", nullptr),
            FileError::InUse);
  EXPECT_EQ(ListFolder(dir_.path()), L"source");
  UnlockFileEx(locker.get(), 0, 256 * 1024, 0, &at);
}

TEST_F(FilesTest, MoveReplacePutsTheNewFileInPlaceInOneStep) {
  ASSERT_TRUE(WriteBytes(dir_ / L"vupdater.exe.new", "new updater"));
  ASSERT_TRUE(WriteBytes(dir_ / L"vupdater.exe", "old updater"));
  EXPECT_EQ(
      ops_.MoveReplace(dir_ / L"vupdater.exe.new", dir_ / L"vupdater.exe"),
      FileError::None);
  EXPECT_EQ(ReadBytes(dir_ / L"vupdater.exe"), "new updater");
  EXPECT_EQ(ListFolder(dir_.path()), L"vupdater.exe");
  // Also when there is no target yet.
  ASSERT_TRUE(WriteBytes(dir_ / L"vupdater9.exe.new", "nine"));
  EXPECT_EQ(
      ops_.MoveReplace(dir_ / L"vupdater9.exe.new", dir_ / L"vupdater9.exe"),
      FileError::None);
  EXPECT_EQ(ReadBytes(dir_ / L"vupdater9.exe"), "nine");
}

// Each way a replacement can be refused, with the error the user is told;
// the original must come through byte for byte.
TEST_F(FilesTest, MoveReplaceFailuresLeaveTheOriginalIntact) {
  enum class Obstacle { HeldOpen, HeldForWriting, ReadOnly, SourceMissing };
  const struct {
    const char* what;
    Obstacle obstacle;
    FileError error;
  } cases[] = {
      {"target open without delete sharing", Obstacle::HeldOpen,
       FileError::InUse},
      {"target open for writing by another program", Obstacle::HeldForWriting,
       FileError::InUse},
      {"read-only target", Obstacle::ReadOnly, FileError::ReadOnly},
      {"staged file missing", Obstacle::SourceMissing, FileError::NotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring target = dir / L"vupdater.exe";
    const std::wstring staged = dir / L"vupdater.exe.new";
    ASSERT_TRUE(WriteBytes(target, "original updater"));
    if (c.obstacle != Obstacle::SourceMissing) {
      ASSERT_TRUE(WriteBytes(staged, "new updater"));
    }
    platform::ScopedFile held;
    if (c.obstacle == Obstacle::HeldOpen) {
      held = Hold(target, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    } else if (c.obstacle == Obstacle::HeldForWriting) {
      held = Hold(target, GENERIC_WRITE, FILE_SHARE_READ);
    } else if (c.obstacle == Obstacle::ReadOnly) {
      ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    if (c.obstacle == Obstacle::HeldOpen ||
        c.obstacle == Obstacle::HeldForWriting) {
      ASSERT_TRUE(held.valid());
    }

    EXPECT_EQ(ops_.MoveReplace(staged, target), c.error);
    held.reset();
    EXPECT_EQ(ReadBytes(target), "original updater");
    if (c.obstacle != Obstacle::SourceMissing) {
      EXPECT_EQ(ReadBytes(staged), "new updater");  // the caller clears it
    }
  }
}

// What makes a failed replace "in use" rather than "access denied": the user
// can close a program, not lift a right.
TEST_F(FilesTest, InUseIsAHandleThatDoesNotShareOrARunningProgram) {
  const struct {
    const char* what;
    DWORD share;  // of another program's read handle; ~0u: none open
    bool readOnly;
    bool inUse;
  } cases[] = {
      {"nobody has it open", ~0u, false, false},
      {"read-only, nobody has it open", ~0u, true, false},
      {"open, everything shared",
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false, false},
      {"open, deletion not shared", FILE_SHARE_READ | FILE_SHARE_WRITE, false,
       true},
      // As a running program's image is: it may be renamed, not written.
      {"open, writing not shared", FILE_SHARE_READ | FILE_SHARE_DELETE, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchFolder dir;
    const std::wstring target = dir / L"vupdater.exe";
    ASSERT_TRUE(WriteBytes(target, "installed updater"));
    if (c.readOnly) {
      ASSERT_TRUE(SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    platform::ScopedFile held;
    if (c.share != ~0u) {
      held = Hold(target, GENERIC_READ, c.share);
      ASSERT_TRUE(held.valid());
    }
    EXPECT_EQ(platform::TargetIsHeldOpen(target), c.inUse);
    held.reset();
    EXPECT_EQ(ReadBytes(target),
              "installed updater");  // the probe wrote nothing
    SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  // This very program, running.
  EXPECT_TRUE(platform::TargetIsHeldOpen(ops_.ExecutablePath()));
}

TEST_F(FilesTest, CopiesIntoAFolderThatCannotBeWrittenFailAndLeaveNothing) {
  // The wrapper makes this folder immutable on the host file system: Wine
  // as root ignores permissions and Windows ignores a read-only attribute
  // on folders, so that is the one way found to make writing there fail.
  const std::wstring unix = platform_test::Env(L"ZFX_LOCKED_FOLDER");
  if (unix.empty()) GTEST_SKIP() << "no immutable folder available";
  const std::wstring locked = platform_test::WinePathOf(unix);
  const std::wstring target = locked + L"\\vupdater.exe";
  ASSERT_EQ(ReadBytes(target), "locked original");
  ASSERT_TRUE(WriteBytes(dir_ / L"source", "new"));

  EXPECT_EQ(
      ops_.CopyToNewFile(dir_ / L"source", locked + L"\\staged.new", nullptr),
      FileError::AccessDenied);
  EXPECT_NE(ops_.MoveReplace(dir_ / L"source", target), FileError::None);
  EXPECT_EQ(ReadBytes(target), "locked original");
  EXPECT_EQ(ListFolder(locked), L"vupdater.exe");
  EXPECT_EQ(ReadBytes(dir_ / L"source"), "new");
}

TEST_F(FilesTest, ExecutablePathAndEnvironment) {
  const std::wstring exe = ops_.ExecutablePath();
  ASSERT_GT(exe.size(), 4u);
  EXPECT_TRUE(IsFile(exe));
  EXPECT_EQ(exe.substr(exe.rfind(L'\\') + 1), L"platform_tests.exe");

  const std::wstring longValue(5000, L'v');  // longer than the first buffer
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZFX_PLATFORM_LONG", longValue.c_str()));
  EXPECT_EQ(ops_.EnvironmentValue(L"ZFX_PLATFORM_LONG"), longValue);
  ASSERT_TRUE(SetEnvironmentVariableW(L"ZFX_PLATFORM_LONG", L"x"));
  EXPECT_EQ(ops_.EnvironmentValue(L"ZFX_PLATFORM_LONG"), L"x");
  SetEnvironmentVariableW(L"ZFX_PLATFORM_LONG", nullptr);
  EXPECT_EQ(ops_.EnvironmentValue(L"ZFX_PLATFORM_LONG"), L"");
}

}  // namespace

namespace {

// --- unpacking through the archive component ------------------------------

// Unpacks the archive at `archive` as the run does: held, then read
// through the hold.
repair::UnpackResult UnpackHeld(platform::WinRepairOperations& ops,
                                const std::wstring& archive,
                                const std::wstring& base) {
  std::unique_ptr<repair::HeldFile> held;
  if (ops.HoldFile(archive, &held) != repair::FileError::None) {
    ADD_FAILURE() << "cannot hold " << testing::PrintToString(archive);
    return repair::UnpackResult();
  }
  return ops.Unpack(*held, base, nullptr);
}

TEST(Unpack, ExtractsEveryEntryWithItsFoldersAndNeverOverwrites) {
  ScratchFolder dir;
  TZipMaster19 zip;
  std::vector<std::wstring> failures;
  zip.ShowFailure = [&failures](const std::wstring& text) {
    failures.push_back(text);
  };
  zip.FSpecArgs = {L"nothing-matches-this"};  // replaced by "*.*"
  zip.ExtrOptions = ExtrOverWrite;            // replaced by ExtrDirNames
  platform::WinRepairOperations ops(nullptr, zip);

  const std::wstring archive = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(
      archive, platform_test::StoredZip("Tools/vupdater9.exe", "nine")));
  const std::wstring base = dir / L"UpdaterGuncel";
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  const repair::UnpackResult first = UnpackHeld(ops, archive, base);
  EXPECT_TRUE(first.complete);
  EXPECT_EQ(ReadBytes(base + L"\\Tools\\vupdater9.exe"), "nine");
  EXPECT_EQ(zip.FSpecArgs, std::vector<std::wstring>{L"*.*"});
  EXPECT_EQ(zip.ExtrOptions, static_cast<unsigned>(ExtrDirNames));
  EXPECT_EQ(zip.ExtrBaseDir, base);
  EXPECT_TRUE(failures.empty());

  // An existing file of the same name is kept.
  ASSERT_TRUE(WriteBytes(
      archive, platform_test::StoredZip("vupdater.exe", "from archive")));
  ASSERT_TRUE(WriteBytes(base + L"\\vupdater.exe", "already there"));
  const repair::UnpackResult kept = UnpackHeld(ops, archive, base);
  EXPECT_EQ(ReadBytes(base + L"\\vupdater.exe"), "already there");
  EXPECT_FALSE(kept.complete);
  EXPECT_TRUE(kept.written.empty()) << "a file it did not write is not its";

  // A damaged archive is reported through the component's own window.
  failures.clear();
  ASSERT_TRUE(WriteBytes(archive, "<html>not an archive</html>"));
  EXPECT_FALSE(UnpackHeld(ops, archive, base).complete);
  EXPECT_EQ(failures.size(), 1u);
}

// --- the message pump ------------------------------------------------------

// WM_APP messages handled by a CountingWindow.
int g_handled = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_APP) {
    ++g_handled;
    return 0;
  }
  return DefWindowProcW(window, message, w, l);
}

// A message-only window of this thread that counts the WM_APP it is sent.
platform::ScopedWindow CountingWindow() {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = CountingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"PlatformPumpTest";
  RegisterClassW(&windowClass);  // fails harmlessly the second time
  return platform::ScopedWindow(
      CreateWindowExW(0, L"PlatformPumpTest", L"", 0, 0, 0, 10, 10,
                      HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr));
}

// The window stays responsive while the component unpacks: the hook it is
// given handles the messages waiting for this thread, and the component
// calls it while it writes.
TEST(Unpack, TheComponentGetsAFailureWindowAndAPumpWhenItHasNone) {
  platform::ScopedWindow window = CountingWindow();
  ASSERT_TRUE(window.valid());
  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  EXPECT_TRUE(static_cast<bool>(zip.ShowFailure));
  ASSERT_TRUE(static_cast<bool>(zip.OnProgress));

  g_handled = 0;
  for (int i = 0; i < 2; ++i) PostMessageW(window.get(), WM_APP, 0, 0);
  zip.OnProgress();
  EXPECT_EQ(g_handled, 2) << "the hook pumped nothing";
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_NOREMOVE));

  ScratchFolder dir;
  const std::wstring archive = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(
      archive, platform_test::StoredZip("vupdater.exe", "new updater")));
  const std::wstring base = dir / L"UpdaterGuncel";
  ASSERT_TRUE(CreateDirectoryW(base.c_str(), nullptr));
  PostMessageW(window.get(), WM_APP, 0, 0);
  EXPECT_TRUE(UnpackHeld(ops, archive, base).complete);
  EXPECT_EQ(g_handled, 3) << "unpacking pumped nothing";

  // Hooks the caller set (the unattended run's) are kept.
  int shown = 0, pumped = 0;
  TZipMaster19 quiet;
  quiet.ShowFailure = [&shown](const std::wstring&) { ++shown; };
  quiet.OnProgress = [&pumped] { ++pumped; };
  platform::WinRepairOperations quietOps(nullptr, quiet);
  quiet.ShowFailure(L"text");
  quiet.OnProgress();
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(pumped, 1);
}

TEST(PumpMessages, HandlesEveryPendingMessageAndKeepsAQuitForTheMainLoop) {
  platform::ScopedWindow window = CountingWindow();
  ASSERT_TRUE(window.valid());

  TZipMaster19 zip;
  platform::WinRepairOperations ops(nullptr, zip);
  g_handled = 0;
  for (int i = 0; i < 3; ++i) PostMessageW(window.get(), WM_APP, 0, 0);
  ops.PumpMessages();
  EXPECT_EQ(g_handled, 3);
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_APP, WM_APP, PM_NOREMOVE));

  PostQuitMessage(7);
  ops.PumpMessages();
  ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(message.wParam, 7u);
}

}  // namespace
