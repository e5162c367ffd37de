// The rules of a desk's runs: the check's verdict on installed updaters,
// package sources, folders on another computer, the result file's line
// (fed by the real run's log lines) and the help.
#include "app/fleet_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../repair/fake_operations.h"
#include "platform/run_log_text.h"
#include "platform/source_rules.h"
#include "repair/sha256.h"

namespace {

using app::CheckProblem;
using app::InstalledUpdater;
using repair::InstalledProgram;
using repair::InstalledSigners;
using repair::Publisher;
using repair::SignatureCheck;

// Messages print the second field and then the first in brackets, which is the form the expected
// texts below are written in.
const Publisher kMaker{L"Zelvanta", L"Zelvanta Yazılım"};
// Differs from kMaker in both fields, so the two cannot be taken for the same publisher.
const Publisher kStranger{L"Baska", L"Baska Firma"};

// Builds an updater that is there and was checked. The signer is stored only for an intact file:
// without an intact signature nobody is named, and a signer passed along with `intact` false is
// ignored.
InstalledUpdater Checked(SignatureCheck::Verdict verdict, bool intact,
                         const Publisher& signer = {}) {
  InstalledUpdater u;
  u.present = true;
  u.check.verdict = verdict;
  u.check.intact = intact;
  if (intact) u.check.signer = signer;
  return u;
}
InstalledUpdater Signed(const Publisher& signer) {
  return Checked(SignatureCheck::Verdict::Trusted, true, signer);
}
// Intact, but its certificate has expired: no valid signature, yet it
// still names its publisher.
InstalledUpdater Expired(const Publisher& signer) {
  return Checked(SignatureCheck::Verdict::Untrusted, true, signer);
}
// A default-made updater stands for a file that is not installed; Lookup skips it.
InstalledUpdater Missing() { return InstalledUpdater(); }
// The file exists but could not be read, so there is no verdict to fill in. Lookup turns this
// state into the flag for the whole lookup.
InstalledUpdater Unreadable() {
  InstalledUpdater u;
  u.present = true;
  u.readable = false;
  return u;
}

// Makes a program with a trusted, intact signature, so it can serve as evidence of the publisher.
// Programs without such a signature are not built here.
InstalledProgram Program(const std::wstring& name, const Publisher& signer) {
  InstalledProgram program;
  program.name = name;
  program.check.verdict = SignatureCheck::Verdict::Trusted;
  program.check.intact = true;
  program.check.signer = signer;
  return program;
}

// What the platform's lookup answers for these updaters, besides the
// product's program and the other programs given.
InstalledSigners Lookup(const InstalledUpdater (&updaters)[2],
                        const InstalledProgram& product,
                        const std::vector<InstalledProgram>& others,
                        bool otherUnreadable) {
  InstalledSigners installed;
  for (size_t i = 0; i < 2; ++i) {
    // An absent updater leaves its entry with the default name and check.
    if (!updaters[i].present) continue;
    // Index 0 is vupdater.exe and index 1 vupdater9.exe throughout; the arrays of updaters,
    // problems and hashes rely on this order.
    installed.updaters[i].name = repair::kUpdaterNames[i];
    if (updaters[i].readable) {
      installed.updaters[i].check = updaters[i].check;
    } else {
      // The name stays set but no check is copied. The flag does not say which file was
      // unreadable, so it casts doubt on the other updater as well.
      installed.unreadable = true;
    }
  }
  installed.product = product;
  installed.others = others;
  // Joined with "or", so that a false `otherUnreadable` does not wipe out what an unreadable
  // updater has set above.
  installed.unreadable = installed.unreadable || otherUnreadable;
  return installed;
}

// Each row is judged twice, once per updater, because the same installation can be right for one
// and wrong for the other. The rows also fix the order of evidence: a pinned publisher wins, the
// product's program comes before the other programs, and those count only when they agree. With no
// evidence at all, a trusted signer is accepted. A missing vupdater.exe is a problem, a missing
// vupdater9.exe is not.
TEST(CheckProblem, JudgesEachUpdaterByWhatElseIsInstalled) {
  const auto unsigned_ = Checked(SignatureCheck::Verdict::Untrusted, false);
  const auto notProgram = Checked(SignatureCheck::Verdict::NotProgram, false);
  const auto revoked =
      Checked(SignatureCheck::Verdict::Revoked, true, kMaker);
  // The same publisher as kMaker, with a trusted signature, differing only in the flag. It is
  // refused even so, and the other updater fails with it, since a name with a repeated field
  // cannot serve as its measure.
  Publisher twice = kMaker;
  twice.repeated = true;
  const auto repeated = Signed(twice);
  // Neither named nor intact: stands for a product program that offers no evidence.
  const InstalledProgram none;
  const std::wstring maker = L"\"Zelvanta Yazılım (Zelvanta)\"";
  const std::wstring stranger = L"\"Baska Firma (Baska)\"";
  const std::wstring cannotTell = L"onarımın güvenli olduğu söylenemez";
  const struct {
    const char* name;
    InstalledUpdater updaters[2];
    InstalledProgram product;  // Delvent.exe
    std::vector<InstalledProgram> others;
    bool otherUnreadable;  // another program there could not be read
    Publisher pinned;
    // A part is enough, so a row can state just the words that decide it; an empty string,
    // however, demands that there be no problem at all.
    std::wstring problem[2];  // "" when right; a part of the text else
  } cases[] = {
      {"both signed by the maker",
       {Signed(kMaker), Signed(kMaker)}, none, {}, false, {},
       {L"", L""}},
      {"vupdater9.exe not installed",
       {Signed(kMaker), Missing()}, none, {}, false, {},
       {L"", L""}},
      {"vupdater.exe missing",
       {Missing(), Signed(kMaker)}, none, {}, false, {},
       {L"yok", L""}},
      {"unsigned",
       {unsigned_, Signed(kMaker)}, none, {}, false, {},
       {L"geçerli imza yok", L""}},
      {"not a program",
       {Signed(kMaker), notProgram}, none, {}, false, {},
       {L"", L"Windows programı değil"}},
      {"revoked",
       {revoked, Signed(kMaker)}, none, {}, false, {},
       {L"iptal edilmiş", L""}},
      {"a subject with a repeated field",
       {repeated, Signed(kMaker)}, none, {}, false, {},
       {L"yinelenen alan var",
        L"vupdater.exe sertifika adında yinelenen alan taşıyor"}},
      // A held updater might name another publisher: the other cannot be
      // judged either.
      {"unreadable",
       {Unreadable(), Signed(kMaker)}, none, {}, false, {},
       {L"okunamadı (başka", L"kurulu bir program okunamadı"}},
      {"another program there unreadable",
       {Signed(kMaker), Missing()}, none, {}, true, {},
       {L"kurulu bir program okunamadı", L""}},
      // A file never vouches for itself: the other updater decides.
      {"one updater by another publisher",
       {Signed(kStranger), Signed(kMaker)}, none, {}, false, {},
       {L"imzalayan " + stranger + L", beklenen " + maker +
            L" (kurulu vupdater9.exe)",
        L"imzalayan " + maker + L", beklenen " + stranger +
            L" (kurulu vupdater.exe)"}},
      {"an expired certificate still names the publisher",
       {Signed(kStranger), Expired(kMaker)}, none, {}, false, {},
       {L"beklenen " + maker + L" (kurulu vupdater9.exe)",
        L"geçerli imza yok"}},
      {"alone, the product's program decides",
       {Signed(kStranger), Missing()}, Program(L"Delvent.exe", kMaker), {},
       false, {},
       {L"beklenen " + maker + L" (kurulu Delvent.exe)", L""}},
      {"the product's program before the other programs",
       {Signed(kMaker), Missing()}, Program(L"Delvent.exe", kStranger),
       {Program(L"7za.exe", kMaker)}, false, {},
       {L"beklenen " + stranger + L" (kurulu Delvent.exe)", L""}},
      {"alone, the other programs agree",
       {Signed(kStranger), Missing()}, none,
       {Program(L"7za.exe", kMaker), Program(L"Rapor.exe", kMaker)}, false,
       {},
       {L"beklenen " + maker + L" (kurulu diğer programlar, ilki 7za.exe)",
        L""}},
      {"the other programs disagree",
       {Signed(kMaker), Missing()}, none,
       {Program(L"7za.exe", kStranger), Program(L"Rapor.exe", kMaker)},
       false, {},
       {L"farklı yayıncıları gösteriyor (" + stranger + L", " + maker +
            L"); " + cannotTell,
        L""}},
      {"alone and nothing else intact: any trusted signer",
       {Signed(kStranger), Missing()}, none, {}, false, {},
       {L"", L""}},
      {"the other updater unsigned: the product's program decides",
       {Signed(kMaker), unsigned_}, Program(L"Delvent.exe", kMaker), {},
       false, {},
       {L"", L"geçerli imza yok"}},
      {"pinned publisher wins over what is installed",
       {Signed(kMaker), Signed(kMaker)}, Program(L"Delvent.exe", kMaker), {},
       false, kStranger,
       {L"beklenen " + stranger + L" (derlemede sabit)",
        L"beklenen " + stranger}},
  };
  for (const auto& c : cases) {
    // Built once per row and used for both updaters, as one lookup has to serve both judgements.
    const InstalledSigners installed =
        Lookup(c.updaters, c.product, c.others, c.otherUnreadable);
    for (size_t i = 0; i < 2; ++i) {
      // The index is part of the trace because a row holds two expectations.
      SCOPED_TRACE(std::string(c.name) + ", updater " + std::to_string(i));
      // The whole array goes in, not just the one updater: the other is evidence for the
      // publisher, and the index tells which file must not vouch for itself.
      const std::wstring problem =
          CheckProblem(c.pinned, installed, c.updaters, i);
      if (c.problem[i].empty()) {
        EXPECT_EQ(problem, L"") << platform::Utf8(problem);
      } else {
        EXPECT_NE(problem.find(c.problem[i]), std::wstring::npos)
            << platform::Utf8(problem);
      }
    }
  }
}

// The lookup asks the other programs only when neither updater nor the
// product's program is intact; an updater checked without its own entry
// needs them also when it alone was.
TEST(CheckProblem, NeedsTheOtherProgramsWhenAnUpdaterAloneIsIntact) {
  // The answer is yes only when exactly one updater is intact and the product's program is not.
  // With {true, false, false}, vupdater.exe may not vouch for itself and nothing else can. With
  // {true, true, false} each updater has the other, and with {true, false, true} the product's
  // program decides.
  const struct {
    bool intact[3];  // vupdater.exe, vupdater9.exe, Delvent.exe
    bool needed;
  } cases[] = {
      {{false, false, false}, false}, {{true, false, false}, true},
      {{false, true, false}, true},   {{true, true, false}, false},
      {{true, false, true}, false},   {{false, false, true}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.intact[0] << c.intact[1]
                                    << c.intact[2]);
    InstalledSigners installed;
    // Pointers into `installed`, in the same order as `intact`, so that one loop can fill the
    // three separate members.
    InstalledProgram* programs[] = {&installed.updaters[0],
                                    &installed.updaters[1], &installed.product};
    for (size_t i = 0; i < 3; ++i) {
      // All three get a name, so the rows differ in their intact flags alone.
      programs[i]->name = L"x.exe";
      programs[i]->check.intact = c.intact[i];
    }
    EXPECT_EQ(app::NeedsOtherPrograms(installed), c.needed);
  }
}

TEST(Paths, FileSourcesAreToldFromAddresses) {
  const struct {
    std::wstring source;
    bool isFile;
    std::wstring path;
  } cases[] = {
      {L"C:\\Paket\\p.zip", true, L"C:\\Paket\\p.zip"},
      {L"d:/paket/p.zip", true, L"d:/paket/p.zip"},
      {L"\\\\sunucu\\destek\\p.zip", true, L"\\\\sunucu\\destek\\p.zip"},
      {L"file:///C:/Paket/p.zip", true, L"C:\\Paket\\p.zip"},
      {L"FILE:///C:/Paket%20Yeni/%C3%A7.zip", true, L"C:\\Paket Yeni\\ç.zip"},
      {L"file://sunucu/destek/p.zip", true, L"\\\\sunucu\\destek\\p.zip"},
      {L"file:C:\\p.zip", true, L"C:\\p.zip"},
      {L"http://127.0.0.1/p.zip", false, L""},
      {L"https://depo.example/p.zip", false, L""},
      {L"ftp://depo.example/p.zip", false, L""},
      {L"paket.zip", false, L""},  // relative: whose folder would it be?
      {L"file:///C:/bad%2", false, L""},
      {L"file:relative.zip", false, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf8(c.source));
    std::wstring path = L"<untouched>";
    EXPECT_EQ(platform::PackageFilePath(c.source, &path), c.isFile);
    // What `path` holds after a refusal is left open, so the rows with false do not check it.
    if (c.isFile) {
      EXPECT_EQ(path, c.path);
    }
  }
}

TEST(Paths, FoldersOnAnotherComputer) {
  const struct {
    std::wstring path;
    bool unc;
  } cases[] = {
      {L"\\\\sunucu\\destek\\ZeduzazuFix.exe", true},
      {L"UNC\\sunucu\\destek\\ZeduzazuFix.exe", true},
      {L"\\\\?\\UNC\\sunucu\\destek\\ZeduzazuFix.exe", true},
      {L"\\\\?\\C:\\Araclar\\ZeduzazuFix.exe", false},
      {L"\\\\.\\C:\\Araclar\\ZeduzazuFix.exe", false},
      {L"C:\\Araclar\\ZeduzazuFix.exe", false},
      {L"C:\\UNC\\ZeduzazuFix.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(platform::Utf8(c.path));
    EXPECT_EQ(platform::IsUncPath(c.path), c.unc);
  }
}

// The summary is what the real run tells of itself: run it against the
// in-memory platform and compare with what the fake copied.
std::string HashOf(const std::string& bytes) {
  return repair::Sha256Hex(bytes.data(), bytes.size());
}

TEST(RunSummary, TakesTheEndingAndHashesTheRunReports) {
  // Ends in a backslash because file names are appended to it directly, and because the summary
  // reports the folder in that form.
  const std::wstring product = L"C:\\Apps\\Suite9\\Delvent\\";
  // Sets up the fake computer: the tool, the product's folder and a package holding both updaters.
  // A null pointer for `one` or `nine` leaves that updater uninstalled, which is not the same as
  // an empty file.
  auto machine = [&](repair_test::FakeOperations& ops, const char* one,
                     const char* nine) {
    ops.PutFile(L"C:\\Tools\\ZeduzazuFix.exe", "tool");
    ops.AddFolderTree(product);
    if (one) ops.PutFile(product + L"vupdater.exe", one);
    if (nine) ops.PutFile(product + L"vupdater9.exe", nine);
    ops.package = {{L"vupdater.exe", "new-1"}, {L"vupdater9.exe", "new-9"}};
  };

  // Both replaced.
  {
    repair_test::FakeOperations ops;
    // The window writes to the log inside `ops`, so `ops` is declared first and outlives it.
    repair_test::FakeWindow window(&ops.log);
    machine(ops, "old-1", "old-9");
    repair::RunReport report;
    // ASSERT leaves the whole test, not just this block, so the checks below never judge the
    // report of a run that ended otherwise.
    ASSERT_EQ(repair::RepairRun(window, ops, &report),
              repair::Outcome::Finished);
    app::RunSummary summary;
    summary.Take(report);
    // Position 0 means that the ending starts with this sentence; more may follow it.
    EXPECT_EQ(summary.ending.find(L"İşlem tamamlandı."), 0u)
        << platform::Utf8(summary.ending);
    // The ending becomes one field of a one-line record, so it must not bring a line break along.
    EXPECT_EQ(summary.ending.find(L'\n'), std::wstring::npos);
    EXPECT_EQ(summary.folder, product);
    EXPECT_EQ(summary.oldSha256[0], HashOf("old-1"));
    EXPECT_EQ(summary.newSha256[0], HashOf("new-1"));
    EXPECT_EQ(summary.oldSha256[1], HashOf("old-9"));
    EXPECT_EQ(summary.newSha256[1], HashOf("new-9"));
  }

  // One already right, one not there before: the first keeps its hash
  // both times, the second had none before.
  {
    repair_test::FakeOperations ops;
    repair_test::FakeWindow window(&ops.log);
    // The installed bytes equal those in the package, so the hash before and the hash after are
    // the same.
    machine(ops, "new-1", nullptr);
    repair::RunReport report;
    ASSERT_EQ(repair::RepairRun(window, ops, &report),
              repair::Outcome::Finished);
    EXPECT_EQ(report.oldSha256[0], HashOf("new-1"));
    EXPECT_EQ(report.newSha256[0], HashOf("new-1"));
    EXPECT_EQ(report.oldSha256[1], "");
    EXPECT_EQ(report.newSha256[1], HashOf("new-9"));
  }

  // A run that ends early names its ending and leaves the hashes empty;
  // what the summary knew before stays.
  {
    repair_test::FakeOperations ops;
    repair_test::FakeWindow window(&ops.log);
    // Nothing was put on this fake computer, so the folder does not exist there.
    window.folderText = L"C:\\Yok\\Delvent";
    repair::RunReport report;
    ASSERT_EQ(repair::RepairRun(window, ops, &report),
              repair::Outcome::FolderNotFound);
    app::RunSummary summary;
    // Set before Take to show that Take leaves alone what the report does not carry.
    summary.mode = L"sessiz";
    summary.Take(report);
    EXPECT_EQ(summary.ending, repair::kFolderNotFound);
    // The folder was typed without a closing backslash and is reported with one.
    EXPECT_EQ(summary.folder, L"C:\\Yok\\Delvent\\");
    EXPECT_EQ(summary.mode, L"sessiz");
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(summary.oldSha256[i], "") << i;
      EXPECT_EQ(summary.newSha256[i], "") << i;
    }
  }

  // A replacement that fails and is rolled back reports no hashes: the
  // folder is as it was.
  {
    repair_test::FakeOperations ops;
    repair_test::FakeWindow window(&ops.log);
    machine(ops, "old-1", "old-9");
    // Only the replacement of vupdater9.exe fails; vupdater.exe must nevertheless end up with its
    // old bytes, since the two are replaced together or not at all.
    ops.failures[repair_test::Op::MoveReplace][product + L"vupdater9.exe"] =
        repair::FileError::InUse;
    repair::RunReport report;
    // Which failure is returned does not matter here, only that the run does not count as
    // finished.
    EXPECT_NE(repair::RepairRun(window, ops, &report),
              repair::Outcome::Finished);
    EXPECT_EQ(ops.Bytes(product + L"vupdater.exe"), "old-1");
    for (size_t i = 0; i < 2; ++i) {
      EXPECT_EQ(report.oldSha256[i], "") << i;
      EXPECT_EQ(report.newSha256[i], "") << i;
    }
    EXPECT_NE(report.ending, L"");
  }
}

TEST(ResultLine, IsOneQuotedCsvLineInUtf8) {
  app::RunSummary s;
  // The last argument is the offset from UTC in minutes: 180 is written as +03:00.
  s.time = app::IsoLocalTime(2026, 12, 21, 14, 3, 5, 180);
  s.computer = L"MASA-07";
  s.user = L"ayşe";
  s.version = L"26.02.12";
  s.mode = L"sessiz";
  s.exitCode = 10;
  // Holds both quotes and a comma, so the field has to be quoted as a whole and each inner quote
  // doubled.
  s.ending =
      L"\"C:\\D\\vupdater.exe\" değiştirilemedi: dosya kullanımda, "
      L"bekleyin";
  s.folder = L"C:\\Program Files (x86)\\Ç\\Delvent\\";
  s.oldSha256[0] = std::string(64, 'a');
  // A value starting with "=" would be taken for a formula by a spreadsheet. The line therefore
  // carries it with an apostrophe in front and in quotes.
  s.newSha256[1] = "=1+2";
  // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
  // and the "e" of the name is one. The empty hashes between the first and the last still keep
  // their commas.
  EXPECT_EQ(app::ResultLine(s),
            "2026-12-21T14:03:05+03:00,MASA-07,ay\xc5\x9f"
            "e,26.02.12,sessiz,"
            "10,\"\"\"C:\\D\\vupdater.exe\"\" de\xc4\x9fi\xc5\x9ftirilemedi: "
            "dosya kullan\xc4\xb1mda, bekleyin\",C:\\Program Files "
            "(x86)\\\xc3\x87\\Delvent\\," +
                std::string(64, 'a') + ",,,\"'=1+2\"\r\n");
  // A negative offset that is no whole hour: 330 minutes are 5 hours and 30 minutes, with the sign
  // written once. Single digits are padded to two.
  EXPECT_EQ(app::IsoLocalTime(2026, 1, 2, 3, 4, 5, -330),
            L"2026-01-02T03:04:05-05:30");
  // The header names as many fields as a line holds.
  const std::string header = app::ResultHeader();
  // Eleven commas separate twelve fields. Counting works because no field of the header or of the
  // plain line contains a comma; the filled line above has one inside its quotes.
  EXPECT_EQ(std::count(header.begin(), header.end(), ','), 11);
  // Even a summary with nothing filled in must give a line with every column in place.
  app::RunSummary plain;
  const std::string line = app::ResultLine(plain);
  EXPECT_EQ(std::count(line.begin(), line.end(), ','), 11);
}

TEST(HelpText, NamesTheVersionEverySwitchAndEveryCode) {
  const std::wstring help = app::HelpText(L"26.02.12");
  for (const wchar_t* word : {L"26.02.12", L"/sessiz", L"/denetle", L"/dizin",
                              L"/paket", L"/sonuc", L"/?"}) {
    EXPECT_NE(help.find(word), std::wstring::npos) << platform::Utf8(word);
  }
  // The codes run from 0 to 15 and then jump to 20.
  for (int code :
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 20}) {
    // The line break, the two blanks and the tab pin the number to the start of its own line.
    // Searching for the bare digits would find 1 inside 10 or in the version.
    EXPECT_NE(help.find(L"\r\n  " + std::to_wstring(code) + L"\t"),
              std::wstring::npos)
        << code;
  }
}

}  // namespace
