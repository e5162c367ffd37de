// The log for support: Updates\ZeduzazuFix.log beside the tool, appended to
// by every run (window or unattended). Its text rules are in run_log_text.h.
//
// The work folder is often in Downloads, where any program of the user can
// write, while the tool may run as administrator: the log is written only
// into a plain folder (no link or junction) and only into a plain file with
// a single name, both checked through the handles that are then written
// through, so that a planted link never makes the tool append elsewhere.
#pragma once

#include <windows.h>

#include <string>

namespace platform {

/// The file name of the log inside the work folder.
extern const wchar_t kRunLogName[];

/// The Windows version as the system itself reports it (RtlGetVersion),
/// e.g. "Windows 10.0.19045, 64 bit": GetVersionEx tells a program whose
/// manifest does not name the running system an older version.
std::wstring WindowsVersionText();

/// This computer's name and the user's, as the system gives them ("" for
/// one it does not).
std::wstring ComputerName();
std::wstring UserName();
/// Who runs the tool where: "Bilgisayar: NAME, kullanıcı: USER", the names
/// as the system gives them ("?" for one it does not).
std::wstring ComputerAndUserText();

/// A short id for one run (six hex digits), different for runs at the same
/// moment in other processes and for later runs in this one.
std::string NewRunId();

/// One run's lines: each is stamped with the local time and the run's id
/// when added, kept in memory, and appended to the log by Flush. A log that cannot be written
/// changes nothing else: the lines stay kept for a later Flush.
class RunLog {
 public:
  /// The log of the work folder `workFolder` (the tool's "Updates").
  explicit RunLog(const std::wstring& workFolder);
  /// Flushes what is left, waiting briefly for another writer, unless a
  /// Flush that waited has failed already.
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  void Add(const std::wstring& text);

  /// Appends the kept lines; true when none is left. Never creates the work
  /// folder. Another instance writing the log at the same moment is waited
  /// for (up to about two seconds) only with `waitForOthers`.
  bool Flush(bool waitForOthers);

  /// The log's full path.
  const std::wstring& path() const { return path_; }
  /// The id every line of this run carries.
  const std::string& runId() const { return runId_; }

 private:
  bool Write(bool waitForOthers);

  std::wstring folder_;
  std::wstring path_;
  std::string runId_;
  std::string pending_;
  bool gaveUp_ = false;
};

}  // namespace platform
