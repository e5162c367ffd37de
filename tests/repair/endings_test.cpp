// The table of endings: one row per ending, every code reached, and the
// templates filled as the run fills them.
#include "repair/endings.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using repair::Ending;
using repair::Outcome;

TEST(EndingTable, HoldsEveryEndingOnceInItsOwnPlace) {
  // RowOf indexes the table by the enum: a row out of place would give an
  // ending another's code and message.
  for (size_t i = 0; i < repair::kEndingCount; ++i) {
    EXPECT_EQ(static_cast<size_t>(repair::kEndings[i].ending), i);
  }
  // RollbackFailed must stay the last ending of the enum. With the loop above, this proves that
  // each value from 0 up to it has a row; a row added after it fails here until the new last
  // ending is named instead.
  EXPECT_EQ(repair::kEndingCount,
            static_cast<size_t>(Ending::RollbackFailed) + 1);
}

TEST(EndingTable, EveryCodeOfARunIsReachedByAnEnding) {
  // A set, because several endings may share a code: ReplaceAccessDenied and ReplaceReadOnly both
  // end in AccessDenied.
  std::set<int> codes;
  for (size_t i = 0; i < repair::kEndingCount; ++i) {
    codes.insert(static_cast<int>(repair::kEndings[i].outcome));
  }
  // 1 and 2 belong to the caller: an error that escaped, a bad command line.
  std::set<int> expected;
  // InstalledNewer is taken as the highest code a run can end with, so a row with a higher code
  // also fails the comparison below.
  for (int code = 0; code <= static_cast<int>(Outcome::InstalledNewer); ++code)
    if (code != 1 && code != 2) expected.insert(code);
  // Equality catches both directions: a code in the range that no ending reaches, and a row that
  // uses 1, 2 or a code past the range.
  EXPECT_EQ(codes, expected);
}

TEST(EndingTable, OnlyTheDeclinedEndingShowsNothing) {
  for (size_t i = 0; i < repair::kEndingCount; ++i) {
    const auto& row = repair::kEndings[i];
    SCOPED_TRACE(i);
    // Comparing the two conditions checks both ways: Declined must have an empty message, and a
    // row of another ending must not. The message is dereferenced, so a row needs an empty string
    // here, not a null pointer.
    EXPECT_EQ(*row.message == 0, row.ending == Ending::Declined);
  }
}

TEST(EndingText, FillsNamedSlotsAndJoinsTheAdviceOnTheNextLine) {
  const struct {
    const char* what;
    Ending ending;
    // Pairs of slot name and value; the name is given without the ‹ › that surround it in the
    // text.
    repair::Slots slots;
    std::wstring text;
  } cases[] = {
      {"no slot, no advice",
       Ending::FolderNotFound,
       {},
       L"Zeduzazu dizini bulunamadı!"},
      {"slot and advice",
       Ending::LeftoverStays,
       {{L"yol", L"C:\\T\\Updates\\UpdaterGuncel"}},
       L"Önceki işlemden kalan \"C:\\T\\Updates\\UpdaterGuncel\" silinemedi."
       L"\r\nBu klasördeki dosyaları kullanan programları kapatıp işlemi "
       L"tekrar deneyin. Hiçbir dosya değiştirilmedi."},
      {"two slots, one in the advice",
       Ending::RollbackFailed,
       {{L"hedef", L"C:\\D\\vupdater.exe"},
        {L"yedek", L"C:\\D\\vupdater.exe.zfx-yedek"}},
       L"\"C:\\D\\vupdater.exe\" eski hâline döndürülemedi.\r\nEski dosyanın "
       L"kopyası: \"C:\\D\\vupdater.exe.zfx-yedek\""},
      {"a value that looks like a slot is not filled again",
       Ending::OtherProgram,
       {{L"vupdater.exe", L"vupdater9.exe"},
        {L"özgün ad", L"‹kurulu ad›"},
        {L"kurulu ad", L"vupdater9.exe"}},
       L"İndirilen vupdater9.exe güncelleyici değil: özgün adı \"‹kurulu "
       L"ad›\", kurulu dosyanınki \"vupdater9.exe\".\r\nDosya kabul edilmedi; "
       L"hiçbir dosya değiştirilmedi."},
      {"a slot without a value stays",
       Ending::WorkLink,
       {},
       L"Çalışma klasörü \"‹yol›\" kullanılamıyor: başka bir yeri gösteren "
       L"bir bağlantı.\r\nBağlantıyı kaldırın veya aracı başka bir klasörden "
       L"çalıştırın. Hiçbir dosya değiştirilmedi."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole text is compared, so a reworded row fails here as well as a change in the filling.
    // In the OtherProgram case the value \"‹kurulu ad›\" must survive although that slot has a
    // value of its own; filling the result a second time would turn it into vupdater9.exe.
    EXPECT_EQ(repair::EndingText(c.ending, c.slots), c.text);
  }
}

// The same file error leads to a different ending depending on the stage it struck: preparing the
// work folder or replacing the installed file. ReadOnly, for example, becomes WorkUnusable in the
// first and ReplaceReadOnly in the second.
TEST(EndingText, ErrorsChooseTheirEndingAndItsCode) {
  using repair::FileError;
  const struct {
    FileError error;
    Ending work;
    Ending replace;
    // Only the replace stage needs a column for the code, since its endings differ in it; Link and
    // Other share both ending and code.
    Outcome replaceOutcome;
  } cases[] = {
      {FileError::InUse, Ending::WorkInUse, Ending::ReplaceInUse,
       Outcome::InUse},
      {FileError::AccessDenied, Ending::WorkAccessDenied,
       Ending::ReplaceAccessDenied, Outcome::AccessDenied},
      {FileError::ReadOnly, Ending::WorkUnusable, Ending::ReplaceReadOnly,
       Outcome::AccessDenied},
      {FileError::NotFound, Ending::WorkNotFound, Ending::ReplaceNotFound,
       Outcome::ReplaceFailed},
      {FileError::Exists, Ending::WorkExists, Ending::ReplaceNoFreeName,
       Outcome::ReplaceFailed},
      {FileError::Link, Ending::WorkLink, Ending::ReplaceFailed,
       Outcome::ReplaceFailed},
      {FileError::Other, Ending::WorkUnusable, Ending::ReplaceFailed,
       Outcome::ReplaceFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.error));
    EXPECT_EQ(repair::WorkPlaceEnding(c.error), c.work);
    // Work folder endings differ in their message but share one code.
    EXPECT_EQ(repair::RowOf(c.work).outcome, Outcome::WorkFolderUnusable);
    EXPECT_EQ(repair::ReplaceEnding(c.error), c.replace);
    EXPECT_EQ(repair::RowOf(c.replace).outcome, c.replaceOutcome);
  }
}

}  // namespace
