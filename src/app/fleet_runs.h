// The runs a desk starts on many machines besides "/sessiz": the check
// ("/denetle"), the help ("/?") and the result line of "/sonuc FILE".
#pragma once

#include <string>

#include "app/command_line.h"
#include "app/fleet_rules.h"

namespace app {

/// "/denetle": checks the installed updaters of the folder `commandLine`
/// names (or the registry's) and changes nothing: no network, no window,
/// no folder made; the log is written only where the work folder exists.
/// Returns 0 (nothing to repair), kRepairNeeded, or the code of a missing
/// folder.
int RunCheck(const CommandLine& commandLine, const std::wstring& text);

/// "/?": the help in a plain message window; returns 0.
int ShowHelp();

/// Appends the line about a run to `file` ("/sonuc"): fills in the time,
/// computer, user and version of `summary`. Returns the log's line saying
/// whether it was written. Never changes how the run ended.
std::wstring ReportResult(const std::wstring& file, RunSummary summary);

}  // namespace app
