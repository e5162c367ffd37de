// The text of the log for support (Updates\ZeduzazuFix.log): its lines and
// how it is kept small. Portable: the Win32 writer is in run_log.h.
//
// The file is UTF-8 with a byte order mark (so that every Notepad shows the
// Turkish letters), one line per step, each starting with the local time:
//
//   2026-12-21 14:03:05 [3fa91c] Delvent klasörü: "C:\Apps\Suite9\Delvent\"
//
// The bracketed run id tells the lines of one run from another's.
#pragma once

#include <cstddef>
#include <string>

namespace platform {

/// The log never grows to this size: before it would, its oldest half goes.
constexpr size_t kRunLogLimit = 1024 * 1024;
/// The UTF-8 byte order mark written at the start of a new log.
extern const char kUtf8Bom[];

/// A local time as the log shows it.
struct LogTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

/// `text` in UTF-8. Wide strings are UTF-16 on Windows (surrogate pairs
/// joined) and UTF-32 elsewhere; what is no character (an unpaired
/// surrogate, a code above U+10FFFF) becomes U+FFFD.
std::string Utf8(const std::wstring& text);

/// `text` with every character that could break a line for some reader,
/// or reorder what it shows, written as an escape "<U+XXXX>": the control
/// characters (C0, DEL, C1 with U+0085), the line and paragraph separators
/// U+2028 and U+2029, and the bidirectional embeddings, overrides and
/// isolates. Texts from outside (entry names, paths, what a server sent)
/// thus stay on their line and cannot pose as another line.
std::wstring EscapedLogText(const std::wstring& text);

/// One line of the log: "YYYY-MM-DD HH:MM:SS [RUNID] text" and CR LF, in
/// UTF-8 ("YYYY-MM-DD HH:MM:SS text" with no `runId`). `text` is written
/// as EscapedLogText, so a line is always one line.
std::string LogLine(const LogTime& time, const std::wstring& text,
                    const std::string& runId = std::string());

/// The whole file after `lines` (whole lines) are appended to a log that
/// holds `existing` ("" when there is no file yet: the result then starts
/// with the byte order mark). While the result stays below `limit` it is
/// `existing` + `lines`. Otherwise the oldest half of the log's lines is
/// dropped, cut at a line boundary, and more of the oldest lines while it
/// would still not be below `limit`; a byte order mark at the start stays.
std::string AppendedLog(const std::string& existing, const std::string& lines,
                        size_t limit = kRunLogLimit);

}  // namespace platform
