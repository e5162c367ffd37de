// What every run writes first into the log for support, and the log of a
// run started from the window.
#pragma once

#include <windows.h>

#include <string>

#include "platform/run_log.h"
#include "platform/win_operations.h"

namespace app {

/// Where the folder a run uses came from.
enum class FolderSource {
  Registry,     ///< Delvent's uninstall record, plus "Delvent"
  CommandLine,  ///< "/dizin FOLDER"
  Edited,       ///< typed or picked in the window's folder edit
};

/// Remembers what the window's folder edit was filled with when it opened,
/// and from where; a run whose folder text still equals it names that
/// source, any other text counts as edited.
void NoteFolderFill(const std::wstring& text, FolderSource source);

/// The first lines of a run: the tool's and Windows' versions, the
/// computer and the user, how it was started (`mode`, and the command line unless it is empty) and where the
/// folder came from. The run's own lines follow.
void LogRunStart(platform::RunLog& log, const std::wstring& mode,
                 const std::wstring& commandLine, FolderSource source);

/// The log of one click of the start button: the run's lines arrive
/// through `ops` and are written when this ends, with a last line of its
/// own when an error escaped the run.
class WindowRunLog {
 public:
  WindowRunLog(platform::WinRepairOperations& ops,
               const std::wstring& folderText);
  ~WindowRunLog();
  WindowRunLog(const WindowRunLog&) = delete;
  WindowRunLog& operator=(const WindowRunLog&) = delete;

 private:
  platform::WinRepairOperations& ops_;
  platform::RunLog log_;
  int uncaught_;
};

}  // namespace app
