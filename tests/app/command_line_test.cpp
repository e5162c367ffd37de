// The command line: switches, their spellings, the folder and every way a
// command line can be wrong.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using app::CommandLine;
using app::ParseCommandLine;
using app::SplitArguments;

// One command line and the parse expected from it. A row with `valid` false expects the other
// fields at false and empty, even when part of its text was well formed.
struct Case {
  const char* name;
  std::wstring text;  // what follows the program's name
  bool valid;
  bool silent;
  bool hasFolder;
  std::wstring folder;
};

// The texts are C++ literals, so each doubled backslash is a single one on the command line. The
// row with a backslash before the closing quote therefore reads "C:\Apps\Delvent\" and shows that
// the backslash does not escape the quote: the argument ends there, /sessiz is still seen, and the
// folder keeps its last backslash. Quotes inside an argument are dropped without ending it, so
// C:\"Program Files"\Delvent comes out as one path. Both the dotted capital and the dotless small
// Turkish i count as the plain letter in a switch.
const Case kCases[] = {
    {"no switches: the window", L"", true, false, false, L""},
    {"only blanks", L"  \t ", true, false, false, L""},
    {"silent", L"/sessiz", true, true, false, L""},
    {"upper case", L"/SESSIZ", true, true, false, L""},
    {"mixed case", L"/SeSsIz", true, true, false, L""},
    {"Turkish capital dotted I", L"/SESS\u0130Z", true, true, false, L""},
    {"Turkish dotless i", L"/sess\u0131z", true, true, false, L""},
    {"dash for slash", L"-sessiz", true, true, false, L""},
    {"silent said twice", L"/sessiz -SESSIZ", true, true, false, L""},
    {"folder with the window", L"/dizin D:\\Delvent", true, false, true,
     L"D:\\Delvent"},
    {"folder and silent", L"/sessiz /dizin C:\\Apps\\Delvent", true, true, true,
     L"C:\\Apps\\Delvent"},
    {"folder first", L"-DIZIN C:\\Apps\\Delvent -sessiz", true, true, true,
     L"C:\\Apps\\Delvent"},
    {"Turkish capital folder switch", L"/D\u0130Z\u0130N C:\\D /sessiz", true,
     true, true, L"C:\\D"},
    {"folder with spaces, quoted",
     L"/sessiz /dizin \"C:\\Program Files\\Zelvanta\\Delvent\"", true, true,
     true, L"C:\\Program Files\\Zelvanta\\Delvent"},
    {"quote inside the argument", L"/dizin C:\\\"Program Files\"\\Delvent",
     true, false, true, L"C:\\Program Files\\Delvent"},
    {"trailing backslash before the quote",
     L"/dizin \"C:\\Apps\\Delvent\\\" /sessiz", true, true, true,
     L"C:\\Apps\\Delvent\\"},
    {"Turkish letters in the folder",
     L"/sessiz /dizin \"C:\\Uygulamalar\\Şirket "
     L"Öğe\\Delvent\"",
     true, true, true, L"C:\\Uygulamalar\\Şirket Öğe\\Delvent"},
    {"tabs between", L"/sessiz\t/dizin\tC:\\D", true, true, true, L"C:\\D"},
    // Wrong: nothing may be done.
    {"unknown switch", L"/foo", false, false, false, L""},
    {"unknown switch after silent", L"/sessiz /foo", false, false, false, L""},
    {"misspelt silent", L"/sesiz", false, false, false, L""},
    {"switch with a value glued on", L"/sessiz:1", false, false, false, L""},
    {"a word that is no switch", L"sessiz", false, false, false, L""},
    {"a folder without /dizin", L"/sessiz C:\\D", false, false, false, L""},
    {"a bare slash", L"/", false, false, false, L""},
    {"folder switch without folder", L"/sessiz /dizin", false, false, false,
     L""},
    {"folder switch with an empty folder", L"/dizin \"\" /sessiz", false, false,
     false, L""},
    {"folder switch followed by a switch", L"/dizin /sessiz", false, false,
     false, L""},
    {"folder given twice", L"/dizin C:\\A /dizin C:\\B", false, false, false,
     L""},
    {"the same folder given twice", L"/dizin C:\\A -DIZIN C:\\A", false, false,
     false, L""},
};

TEST(CommandLine, EachCaseMeansWhatItSays) {
  for (const Case& c : kCases) {
    // Names the row in a failure message; the EXPECT checks go on after a failure, so one run
    // reports every wrong row.
    SCOPED_TRACE(c.name);
    const CommandLine parsed = ParseCommandLine(c.text);
    EXPECT_EQ(parsed.valid, c.valid);
    // A problem text is there exactly when the line is refused.
    EXPECT_EQ(parsed.problem.empty(), c.valid);
    // An invalid line asks for nothing, so nothing can be run from it.
    EXPECT_EQ(parsed.silent, c.silent);
    // The flag and the text are checked apart: for /dizin C:\A /dizin C:\B both must be unset,
    // although the first folder alone would have been accepted.
    EXPECT_EQ(parsed.hasFolder, c.hasFolder);
    EXPECT_EQ(parsed.folder, c.folder);
  }
}

// The switches of a fleet: the check, the package source, the result file
// and the help, with each other and with the repair's.
struct FleetCase {
  const char* name;
  std::wstring text;
  bool valid;
  bool check;
  bool silent;
  std::wstring package;     // "" when not given
  std::wstring resultFile;  // "" when not given
  bool help;
};

const FleetCase kFleetCases[] = {
    {"check", L"/denetle", true, true, false, L"", L"", false},
    {"check, Turkish capitals", L"-DEnETLE", true, true, false, L"", L"",
     false},
    {"check with a folder", L"/denetle /dizin C:\\D", true, true, false, L"",
     L"", false},
    {"check with a result file", L"/denetle /sonuc \\\\s\\d\\r.csv", true,
     true, false, L"", L"\\\\s\\d\\r.csv", false},
    {"result file with the repair", L"/sessiz /SONU\u00c7 \"C:\\R \u00d6z.csv\"",
     true, false, true, L"", L"C:\\R \u00d6z.csv", false},
    {"result file with the window", L"/sonuc C:\\r.csv", true, false, false,
     L"", L"C:\\r.csv", false},
    {"package from a share", L"/sessiz /paket \\\\sunucu\\destek\\p.zip", true,
     false, true, L"\\\\sunucu\\destek\\p.zip", L"", false},
    {"package from a web address, window",
     L"/PAKET https://depo.example/p.zip", true, false, false,
     L"https://depo.example/p.zip", L"", false},
    {"package as a file address", L"/paket file:///C:/p.zip /sessiz", true,
     false, true, L"file:///C:/p.zip", L"", false},
    {"help", L"/?", true, false, false, L"", L"", true},
    {"help with a dash", L"-?", true, false, false, L"", L"", true},
    {"help with other switches", L"/sessiz /?", true, false, true, L"", L"",
     true},
    // Wrong.
    {"check and repair at once", L"/denetle /sessiz", false, false, false, L"",
     L"", false},
    {"check with a package", L"/denetle /paket C:\\p.zip", false, false, false,
     L"", L"", false},
    {"package without source", L"/sessiz /paket", false, false, false, L"", L"",
     false},
    {"package followed by a switch", L"/paket /sessiz", false, false, false, L"",
     L"", false},
    {"package twice", L"/paket C:\\a.zip /paket C:\\b.zip", false, false,
     false, L"", L"", false},
    {"result file without a file", L"/denetle /sonuc", false, false, false, L"",
     L"", false},
    {"result file empty", L"/sonuc \"\" /sessiz", false, false, false, L"", L"",
     false},
    {"result file twice", L"/sonuc a.csv /sonuc b.csv", false, false, false,
     L"", L"", false},
    {"a question mark glued on", L"/?x", false, false, false, L"", L"", false},
    {"check misspelt", L"/denetl", false, false, false, L"", L"", false},
};

TEST(CommandLine, FleetSwitchesMeanWhatTheySay) {
  for (const FleetCase& c : kFleetCases) {
    SCOPED_TRACE(c.name);
    const CommandLine parsed = ParseCommandLine(c.text);
    EXPECT_EQ(parsed.valid, c.valid);
    EXPECT_EQ(parsed.problem.empty(), c.valid);
    EXPECT_EQ(parsed.check, c.check);
    EXPECT_EQ(parsed.silent, c.silent);
    // No row expects a switch to be given with an empty value, so an empty string can stand for
    // "not given" and the flag needs no column of its own.
    EXPECT_EQ(parsed.hasPackage, !c.package.empty());
    EXPECT_EQ(parsed.package, c.package);
    EXPECT_EQ(parsed.hasResultFile, !c.resultFile.empty());
    EXPECT_EQ(parsed.resultFile, c.resultFile);
    EXPECT_EQ(parsed.help, c.help);
  }
}

TEST(CommandLine, ProblemNamesTheUnknownSwitch) {
  // The search is case-sensitive, so the text has to quote the switch as it was typed, capital Y
  // included, and not in a folded form.
  EXPECT_NE(ParseCommandLine(L"/sessiz /Yardim").problem.find(L"/Yardim"),
            std::wstring::npos);
  // A known switch that lacks its value is named too.
  EXPECT_NE(ParseCommandLine(L"/dizin").problem.find(L"/dizin"),
            std::wstring::npos);
}

TEST(CommandLine, SplitKeepsQuotedBlanksAndEmptyArguments) {
  EXPECT_EQ(SplitArguments(L"  a  \"b c\"  \"\" d\\\\e\\"),
            (std::vector<std::wstring>{L"a", L"b c", L"", L"d\\\\e\\"}));
  // An unclosed quote runs to the end of the text, and the two blanks inside it survive.
  EXPECT_EQ(SplitArguments(L"\"unclosed quote  kept"),
            (std::vector<std::wstring>{L"unclosed quote  kept"}));
  // No text gives no arguments, not one empty argument.
  EXPECT_TRUE(SplitArguments(L"").empty());
}

}  // namespace
