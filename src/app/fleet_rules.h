// The rules of the runs a desk starts on many machines: the check's verdict
// on an installed updater, the result file's line and the help. Portable: no
// Windows header, so every rule is tested natively.
#pragma once

#include <string>
#include <vector>

#include "repair/repair.h"

namespace app {

/// Exit code of "/denetle" when an updater needs repairing (0: nothing to
/// repair; 3 and 2 as for a repair).
constexpr int kRepairNeeded = static_cast<int>(repair::Outcome::RepairNeeded);

// ---------------------------------------------------------------------------
// The check.

/// What the check found of one installed updater.
struct InstalledUpdater {
  bool present = false;  ///< the file is there
  bool readable = true;  ///< it could be opened for reading
  repair::SignatureCheck check;
  std::string sha256;  ///< of its bytes, hex ("" when not read)
};

/// What updater `index` is judged against: the lookup's answer
/// `installed` with that updater's own entry left out, so that a file never
/// vouches for itself; the other updater, the product's program and the
/// other programs then name the publisher as they do for a repair.
repair::InstalledSigners WithoutUpdater(repair::InstalledSigners installed,
                                        size_t index);

/// True when the check of some updater needs the other programs at the
/// folder's top, which the lookup did not ask: that updater alone of the
/// updaters and the product's program has an intact signature, so without
/// it only the others can name the publisher.
bool NeedsOtherPrograms(const repair::InstalledSigners& installed);

/// Why updater `index` needs repairing ("" when it is right). vupdater.exe
/// (0) must be there; vupdater9.exe (1) only when it is installed. Each
/// must be readable and is judged by repair::JudgeUpdater as a new updater
/// would be, against WithoutUpdater(installed, index): a Windows program,
/// validly signed, its subject unrepeated, of the publisher what else is
/// installed names. When what is installed names different publishers or
/// could not be read, no repair could be judged safe: that needs attention
/// too, and the text says why.
std::wstring CheckProblem(const repair::Publisher& pinned,
                          const repair::InstalledSigners& installed,
                          const InstalledUpdater (&updaters)[2], size_t index);

// ---------------------------------------------------------------------------
// The result file.

/// What one run leaves in the result file.
struct RunSummary {
  std::wstring time;  ///< local time with its UTC offset (ISO 8601)
  std::wstring computer;
  std::wstring user;
  std::wstring version;
  std::wstring mode;  ///< "pencere", "sessiz" or "denetle"
  int exitCode = 0;
  std::wstring ending;  ///< the ending's text, on one line
  std::wstring folder;  ///< Delvent's folder as the run used it
  /// Of vupdater.exe and vupdater9.exe: before and after the run ("" when
  /// not known or not there).
  std::string oldSha256[2];
  std::string newSha256[2];

  /// Takes what the repair run told of itself: its ending and the folder
  /// (each when it got that far) and the updaters' hashes.
  void Take(const repair::RunReport& report);
};

/// "2026-12-21T14:03:05+03:00" from the local time's fields and the offset
/// from UTC in minutes (east positive).
std::wstring IsoLocalTime(int year, int month, int day, int hour, int minute,
                          int second, int offsetMinutes);

/// The header line, CR LF ended, UTF-8.
std::string ResultHeader();
/// The summary as one CSV line (RFC 4180 quoting), CR LF ended, UTF-8.
std::string ResultLine(const RunSummary& summary);

// ---------------------------------------------------------------------------
// The help.

/// The help text "/?" shows: the version, every switch and every exit code.
std::wstring HelpText(const std::wstring& version);

}  // namespace app
