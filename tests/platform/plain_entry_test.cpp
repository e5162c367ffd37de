// Opening a plain entry and keeping it, on real files under Wine: what is at
// the name decides, another program's open decides through its share mode,
// and an entry that cannot be told is not plain.
#include "platform/plain_entry.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/held_files.h"
#include "test_support.h"

namespace {

using platform::OpenPlainEntry;
using platform::PlainEntryOpen;
using platform::ScopedFile;
using platform_test::IsFile;
using platform_test::ReadBytes;
using platform_test::ScratchFolder;
using platform_test::WriteBytes;
using repair::FileError;
using Kind = PlainEntryOpen::Kind;
using Create = PlainEntryOpen::Create;

PlainEntryOpen Reading(Kind kind, bool singleName = true) {
  PlainEntryOpen how;
  how.kind = kind;
  how.singleName = singleName;
  how.access = kind == Kind::Folder
                   ? FILE_READ_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE
                   : GENERIC_READ;
  how.share = kind == Kind::Folder ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                   : FILE_SHARE_READ;
  return how;
}

// Makes `link` (an empty folder) a junction to the folder `target`; false
// where the system cannot (Wine before it knew mount points).
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  ScopedFile folder(CreateFileW(
      link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) return false;
  // A mount point's data: the substitute name ("\??\" + the target) and an
  // empty print name, each ended by a zero.
  const std::wstring substitute = L"\\??\\" + target;
  const WORD substituteBytes = static_cast<WORD>(substitute.size() * 2);
  const WORD pathBytes = static_cast<WORD>(substituteBytes + 2 + 2);
  const WORD dataBytes = static_cast<WORD>(8 + pathBytes);
  std::vector<unsigned char> buffer(8 + dataBytes, 0);
  const DWORD tag = 0xA0000003;  // IO_REPARSE_TAG_MOUNT_POINT
  const WORD fields[] = {0, substituteBytes,
                         static_cast<WORD>(substituteBytes + 2), 0};
  std::memcpy(&buffer[0], &tag, 4);
  std::memcpy(&buffer[4], &dataBytes, 2);
  std::memcpy(&buffer[8], fields, sizeof(fields));
  std::memcpy(&buffer[16], substitute.data(), substituteBytes);
  DWORD returned = 0;
  return DeviceIoControl(folder.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                         static_cast<DWORD>(buffer.size()), nullptr, 0,
                         &returned, nullptr) != 0;
}

// Links are made on the host side by the test wrapper: ZFX_LINK_FIXTURES
// holds "folder-link", "file-link" and "dangling-link", which point at
// "outside", "outside\\keep.txt" and the missing "outside\\absent.txt".
class PlainEntryTest : public testing::Test {
 protected:
  void SetUp() override {
    const std::wstring unix = platform_test::Env(L"ZFX_LINK_FIXTURES");
    if (unix.empty()) GTEST_SKIP() << "run through run-platform-tests.sh";
    links_ = platform_test::WinePathOf(unix);
  }
  void TearDown() override {
    if (links_.empty()) return;
    EXPECT_EQ(ReadBytes(links_ + L"\\outside\\keep.txt"), "keep")
        << "the link's target was touched";
    EXPECT_FALSE(IsFile(links_ + L"\\outside\\absent.txt"))
        << "made through the dangling link";
  }
  std::wstring links_;
};

TEST_F(PlainEntryTest, WhatIsAtTheNameDecides) {
  ScratchFolder dir;
  ASSERT_TRUE(WriteBytes(dir / L"plain.txt", "plain"));
  ASSERT_TRUE(CreateDirectoryW((dir / L"folder").c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(dir / L"first.txt", "two names"));
  ASSERT_TRUE(CreateHardLinkW((dir / L"second.txt").c_str(),
                              (dir / L"first.txt").c_str(), nullptr));
  const struct {
    std::wstring path;
    PlainEntryOpen how;
    FileError error;
    const char* what;
  } cases[] = {
      {dir / L"plain.txt", Reading(Kind::File), FileError::None,
       "a plain file"},
      {dir / L"plain.txt", Reading(Kind::Folder), FileError::Exists,
       "a file where a folder is wanted"},
      {dir / L"folder", Reading(Kind::Folder), FileError::None,
       "a plain folder"},
      {dir / L"first.txt", Reading(Kind::File), FileError::Link,
       "a file with a second name"},
      {dir / L"second.txt", Reading(Kind::File), FileError::Link,
       "the second name itself"},
      {dir / L"first.txt", Reading(Kind::File, false), FileError::None,
       "a second name where it does not matter"},
      {dir / L"missing.txt", Reading(Kind::File), FileError::NotFound,
       "nothing at the name"},
      {dir / L"missing\\below.txt", Reading(Kind::File), FileError::NotFound,
       "no folder for the name"},
      {links_ + L"\\file-link", Reading(Kind::File), FileError::Link,
       "a link to a file"},
      {links_ + L"\\file-link", Reading(Kind::File, false), FileError::Link,
       "a link to a file, second names allowed"},
      {links_ + L"\\folder-link", Reading(Kind::Folder), FileError::Link,
       "a link to a folder"},
      {links_ + L"\\dangling-link", Reading(Kind::File), FileError::NotFound,
       "a link to nothing"},
  };
  for (const auto& c : cases) {
    ScopedFile handle;
    EXPECT_EQ(OpenPlainEntry(c.path, c.how, &handle), c.error) << c.what;
    EXPECT_EQ(handle.valid(), c.error == FileError::None) << c.what;
  }
}

TEST_F(PlainEntryTest, AJunctionIsALink) {
  ScratchFolder dir;
  ASSERT_TRUE(CreateDirectoryW((dir / L"target").c_str(), nullptr));
  if (!MakeJunction(dir / L"junction", dir / L"target")) {
    GTEST_SKIP() << "this system makes no junctions";
  }
  ScopedFile handle;
  EXPECT_EQ(OpenPlainEntry(dir / L"junction", Reading(Kind::Folder), &handle),
            FileError::Link);
  EXPECT_FALSE(handle.valid());
}

TEST_F(PlainEntryTest, MakingOneNeverGoesThroughWhatIsThere) {
  ScratchFolder dir;
  ASSERT_TRUE(WriteBytes(dir / L"there.txt", "there"));
  const struct {
    std::wstring path;
    Create create;
    FileError error;
    const char* what;
  } cases[] = {
      {dir / L"new.txt", Create::New, FileError::None, "made new"},
      {dir / L"there.txt", Create::New, FileError::Exists, "taken name"},
      {dir / L"log.txt", Create::IfMissing, FileError::None, "made if missing"},
      {dir / L"there.txt", Create::IfMissing, FileError::None, "opened"},
      {links_ + L"\\file-link", Create::IfMissing, FileError::Link,
       "a link where one may be made"},
      {links_ + L"\\dangling-link", Create::IfMissing, FileError::Exists,
       "a link to nothing where one may be made"},
  };
  for (const auto& c : cases) {
    PlainEntryOpen how;
    how.create = c.create;
    how.access = GENERIC_READ | GENERIC_WRITE;
    how.share = 0;
    ScopedFile handle;
    EXPECT_EQ(OpenPlainEntry(c.path, how, &handle), c.error) << c.what;
    EXPECT_EQ(handle.valid(), c.error == FileError::None) << c.what;
  }
  EXPECT_EQ(ReadBytes(dir / L"there.txt"), "there");
  EXPECT_TRUE(IsFile(dir / L"new.txt"));
  EXPECT_TRUE(IsFile(dir / L"log.txt"));
}

// Another program (a second Wine process: share modes hold between
// processes) that has `file` open as `mode` says until the object ends.
class OtherProgram {
 public:
  OtherProgram(const std::wstring& mode, const std::wstring& file)
      : signal_(file + L".release") {
    std::wstring command =
        L"\"" + platform_test::WinePathOf(Wide(ZFX_DRILL_HOLD)) + L"\" " +
        mode + L" \"" + file + L"\" \"" + signal_ + L"\" 60";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &info)) {
      return;
    }
    CloseHandle(info.hThread);
    process_.reset(info.hProcess);
    // Open once it has made the ".held" file; gone if it could not open.
    while (!IsFile(signal_ + L".held") &&
           WaitForSingleObject(process_.get(), 20) == WAIT_TIMEOUT) {
    }
    holding_ = IsFile(signal_ + L".held");
  }
  ~OtherProgram() { Release(); }
  bool holding() const { return holding_; }
  void Release() {
    if (!process_.valid()) return;
    WriteBytes(signal_, "");
    WaitForSingleObject(process_.get(), 60000);
    process_.reset();
    DeleteFileW(signal_.c_str());
    DeleteFileW((signal_ + L".held").c_str());
  }

 private:
  static std::wstring Wide(const char* text) {
    return std::wstring(text, text + std::strlen(text));
  }
  std::wstring signal_;
  ScopedFile process_;
  bool holding_ = false;
};

TEST(PlainEntryShare, AnotherProgramsOpenDecidesThroughItsShareMode) {
  ScratchFolder dir;
  const std::wstring file = dir / L"UpdaterGuncel.zip";
  ASSERT_TRUE(WriteBytes(file, "PK held"));
  // Ours: a hold (read, others may read) and the log's open (read and
  // write, shared with nobody).
  PlainEntryOpen hold = Reading(Kind::File);
  PlainEntryOpen log;
  log.create = Create::IfMissing;
  log.access = GENERIC_READ | GENERIC_WRITE;
  log.share = 0;
  const struct {
    const wchar_t* mode;
    FileError hold;
    FileError log;
  } cases[] = {
      // Reads and shares nothing.
      {L"exclusive", FileError::InUse, FileError::InUse},
      // Reads and shares reading only: it may be read along, not written.
      {L"readonly", FileError::None, FileError::InUse},
      // Reads and shares reading and writing, not deleting.
      {L"nodelete", FileError::None, FileError::InUse},
      // Writes and shares everything: our hold would deny its writing.
      {L"writing", FileError::InUse, FileError::InUse},
  };
  for (const auto& c : cases) {
    OtherProgram other(c.mode, file);
    ASSERT_TRUE(other.holding()) << testing::PrintToString(c.mode);
    ScopedFile handle;
    EXPECT_EQ(OpenPlainEntry(file, hold, &handle), c.hold)
        << "hold against " << testing::PrintToString(c.mode);
    handle.reset();
    EXPECT_EQ(OpenPlainEntry(file, log, &handle), c.log)
        << "log against " << testing::PrintToString(c.mode);
  }
  ScopedFile handle;
  EXPECT_EQ(OpenPlainEntry(file, log, &handle), FileError::None)
      << "nobody else has it open";
}

TEST(PlainEntryShare, TriesAgainOnlyAsTheRetryPolicySays) {
  ScratchFolder dir;
  const std::wstring file = dir / L"ZeduzazuFix.log";
  ASSERT_TRUE(WriteBytes(file, "log"));
  OtherProgram other(L"exclusive", file);
  ASSERT_TRUE(other.holding());
  PlainEntryOpen how = Reading(Kind::File);
  ScopedFile handle;
  EXPECT_EQ(OpenPlainEntry(file, how, &handle), FileError::InUse)
      << "no retry: one try";
  // It lets go after a while; far more tries than that wait are allowed.
  std::thread release([&other] {
    Sleep(300);
    other.Release();
  });
  how.retry.retries = 400;
  how.retry.delayMs = 50;
  EXPECT_EQ(OpenPlainEntry(file, how, &handle), FileError::None);
  EXPECT_TRUE(handle.valid());
  release.join();
}

TEST(PlainEntryShare, GivesUpOnceTheRetryPolicysTimeIsUp) {
  ScratchFolder dir;
  const std::wstring file = dir / L"sonuc.csv";
  ASSERT_TRUE(WriteBytes(file, "results"));
  // It holds the file until it is told to let go (or for a minute).
  OtherProgram other(L"exclusive", file);
  ASSERT_TRUE(other.holding());
  PlainEntryOpen how = Reading(Kind::File);
  how.retry.retries = INT_MAX;
  how.retry.delayMs = 20;
  how.retry.growMs = 15;
  how.retry.maxDelayMs = 200;
  how.retry.giveUpAfterMs = 500;
  ScopedFile handle;
  EXPECT_EQ(OpenPlainEntry(file, how, &handle), FileError::InUse)
      << "tried on past the time, until the other program let go";
  EXPECT_FALSE(handle.valid());
}

// The seam's answers: none at all, or only the entry's own.
HANDLE entryHandle = INVALID_HANDLE_VALUE;
std::wstring NoFinalPath(HANDLE) { return std::wstring(); }
std::wstring OnlyTheEntrysFinalPath(HANDLE handle) {
  if (handle != entryHandle) return std::wstring();
  wchar_t buffer[MAX_PATH];
  const DWORD n =
      GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, FILE_NAME_NORMALIZED);
  return n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}
std::wstring SystemFinalPath(HANDLE handle) {
  wchar_t buffer[MAX_PATH];
  const DWORD n =
      GetFinalPathNameByHandleW(handle, buffer, MAX_PATH, FILE_NAME_NORMALIZED);
  return n && n < MAX_PATH ? std::wstring(buffer, n) : std::wstring();
}

// A link whose handle and final path both look plain (as Wine shows a link
// to a folder) is still told by how its name is listed.
std::wstring claimedFinalPath;
std::wstring ClaimedForTheEntry(HANDLE handle) {
  return handle == entryHandle ? claimedFinalPath : SystemFinalPath(handle);
}

TEST_F(PlainEntryTest, ALinkTheHandleHidesIsToldByItsName) {
  const std::wstring link = links_ + L"\\folder-link";
  ScopedFile handle(CreateFileW(
      link.c_str(), FILE_READ_ATTRIBUTES,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
      nullptr));
  ASSERT_TRUE(handle.valid());
  ScopedFile parent(
      CreateFileW(links_.c_str(), FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  ASSERT_TRUE(parent.valid());
  // The final path the entry would have if it were a plain folder there.
  claimedFinalPath = SystemFinalPath(parent.get());
  ASSERT_FALSE(claimedFinalPath.empty());
  if (claimedFinalPath.back() != L'\\') claimedFinalPath += L'\\';
  claimedFinalPath += L"folder-link";
  entryHandle = handle.get();
  EXPECT_FALSE(platform::IsPlainEntry(handle.get(), link, ClaimedForTheEntry))
      << "a link to a folder, told only by its listing";
  entryHandle = INVALID_HANDLE_VALUE;
}

TEST(IsPlainEntry, WhatCannotBeToldIsNotPlain) {
  ScratchFolder dir;
  const std::wstring file = dir / L"plain.txt";
  ASSERT_TRUE(WriteBytes(file, "plain"));
  ScopedFile handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_EXISTING,
                                FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  ASSERT_TRUE(handle.valid());
  entryHandle = handle.get();
  EXPECT_TRUE(platform::IsPlainEntry(handle.get(), file, SystemFinalPath))
      << "the system tells";
  EXPECT_FALSE(platform::IsPlainEntry(handle.get(), file, NoFinalPath))
      << "no final path of the entry";
  EXPECT_FALSE(
      platform::IsPlainEntry(handle.get(), file, OnlyTheEntrysFinalPath))
      << "no final path of its folder";
  EXPECT_FALSE(platform::IsPlainEntry(INVALID_HANDLE_VALUE, file))
      << "no attributes through the handle";
  entryHandle = INVALID_HANDLE_VALUE;
}

}  // namespace
