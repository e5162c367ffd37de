#pragma once

#include <string>

namespace platform {

/// How long a transfer may receive nothing before it is abandoned.
constexpr unsigned kDownloadStallMilliseconds = 60000;

/// Fetches `address` into `path` with the URL download service on this
/// COM-initialised thread, bypassing any cached copy. True only when the
/// service returned S_OK and the file is a complete ZIP archive. A transfer
/// that receives nothing for `stallMilliseconds` is abandoned and fails.
/// On failure whatever was written is deleted; a file at `path` that the
/// caller holds open (so that it cannot be deleted) is emptied instead.
/// The file may already exist and be held open by the caller with read and
/// write sharing: the package is then written into it. `*notArchive`, when
/// given, tells a failure where the service did report success but what
/// came is no whole ZIP archive (an error page, a body cut short).
bool DownloadPackage(const std::wstring& address, const std::wstring& path,
                     unsigned stallMilliseconds = kDownloadStallMilliseconds,
                     bool* notArchive = nullptr);

/// True when the file at `path` passes LooksLikeCompleteZip. Reads through
/// read and write sharing, so a file the caller holds open can be checked.
bool FileLooksLikeCompleteZip(const std::wstring& path);

}  // namespace platform
