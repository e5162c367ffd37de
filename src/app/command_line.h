// The program's command line: "/sessiz" for an unattended repair,
// "/denetle" for a check that changes nothing, "/dizin FOLDER" to name
// Delvent's folder, "/paket SOURCE" for where the package comes from,
// "/sonuc FILE" for a result line per run and "/?" for the help.
// Portable: no Windows header.
//
//   ZeduzazuFix.exe                         the window, as always
//   ZeduzazuFix.exe /sessiz                 repair without any window
//   ZeduzazuFix.exe /sessiz /dizin "C:\Program Files\Zelvanta\Delvent"
//   ZeduzazuFix.exe /dizin "D:\Delvent"     the window, with that folder
//   ZeduzazuFix.exe /denetle                check only: exit code 0 or 20
//   ZeduzazuFix.exe /sessiz /paket \\sunucu\destek\paket.zip /sonuc X.csv
//
// Switches are case-insensitive ("İ" and "ı" count as "i", as a Turkish
// keyboard writes them) and "-" may stand for "/".
#pragma once

#include <string>
#include <vector>

namespace app {

/// What the command line asks for.
struct CommandLine {
  /// False for an unknown switch, a word that is no switch, "/dizin"
  /// without a folder or given twice: the program then changes nothing and
  /// exits with repair::Outcome::BadCommandLine.
  bool valid = true;
  /// Why it is not valid, for the log ("" when valid).
  std::wstring problem;
  /// "/sessiz": the repair runs at once, with no window, question or
  /// message; the exit code tells how it ended.
  bool silent = false;
  /// "/dizin FOLDER" was given: `folder` replaces the registry lookup.
  bool hasFolder = false;
  std::wstring folder;
  /// "/denetle": only check the installed updaters; nothing is changed,
  /// downloaded or shown. Not together with "/sessiz" or "/paket".
  bool check = false;
  /// "/paket SOURCE": the package comes from `package` (a file path, a
  /// file: address or an http(s) address) instead of the built-in address.
  bool hasPackage = false;
  std::wstring package;
  /// "/sonuc FILE": one line about the run is appended to `resultFile`.
  bool hasResultFile = false;
  std::wstring resultFile;
  /// "/?": the help is shown and nothing else is done.
  bool help = false;
};

/// Splits the text after the program's name into arguments: blanks (space,
/// tab) separate them, double quotes group blanks into one and are dropped.
/// A backslash is always itself: folder names hold no quotes, and
/// "C:\Apps\" must stay a folder, not an escaped quote.
std::vector<std::wstring> SplitArguments(const std::wstring& text);

/// The meaning of `arguments` (the program's name not among them).
CommandLine ParseArguments(const std::vector<std::wstring>& arguments);

/// SplitArguments, then ParseArguments.
CommandLine ParseCommandLine(const std::wstring& text);

}  // namespace app
