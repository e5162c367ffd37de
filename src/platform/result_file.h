// The result file of "/sonuc FILE": one CSV line per run appended to a
// file that many machines may write at once, often on a share.
#pragma once

#include <string>

namespace platform {

/// How long a result file that others hold is waited for.
constexpr unsigned kResultFileWaitMs = 30000;

/// Appends `line` to the file `path`, starting a new (or empty) file with
/// the UTF-8 byte order mark and `header`. The file is opened shared with
/// nobody, so each line is written whole between other writers' lines;
/// while another holds it the open is retried for up to `waitMs`. Nothing
/// is written through a link or into a file with a second name. False with
/// `*cause` (for the log) when the line could not be written.
bool AppendResultLine(const std::wstring& path, const std::string& header,
                      const std::string& line, std::wstring* cause,
                      unsigned waitMs = kResultFileWaitMs);

}  // namespace platform
