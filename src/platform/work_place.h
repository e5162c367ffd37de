// Where a run keeps its work folder and log. Beside the tool, as always,
// unless the tool was started from another computer (a UNC path or a
// network drive): then one folder would be shared by every machine that
// runs it, so the work folder is the user's own
// %LOCALAPPDATA%\ZeduzazuFix\Updates instead.
#pragma once

#include <string>

namespace platform {

/// The value of the process's environment variable `name` ("" when it is
/// not set or empty).
std::wstring EnvironmentValue(const std::wstring& name);

/// True when the tool's own path `exePath` lies on another computer.
bool IsOnNetwork(const std::wstring& exePath);

/// The work folder for the tool at `exePath` ("" when the tool is on the
/// network and the user's local application data folder is unknown).
/// Creates nothing.
std::wstring ToolWorkFolder(const std::wstring& exePath);

/// The same, after making sure its parent exists (for a run from the
/// network: %LOCALAPPDATA%\ZeduzazuFix, created when missing).
std::wstring PreparedToolWorkFolder(const std::wstring& exePath);

}  // namespace platform
