// The unattended repair ("/sessiz") for deployment tools and logon scripts,
// and the answer to a command line the program does not understand. Neither
// shows any window: no main window, no question, no message.
#pragma once

#include <string>

#include "app/command_line.h"

namespace app {

/// Runs the repair at once (the command is the consent) on the folder
/// `commandLine` names, or else on the one the window would show, and
/// returns the outcome's code (repair::Outcome; 1 when an error escaped
/// the run). `text` is the command line as given, for the log.
int RunSilently(const CommandLine& commandLine, const std::wstring& text);

/// For a command line that is not valid: changes nothing (the line is
/// logged only when the work folder already exists) and returns
/// repair::Outcome::BadCommandLine's code.
int RejectCommandLine(const CommandLine& commandLine, const std::wstring& text);

}  // namespace app
