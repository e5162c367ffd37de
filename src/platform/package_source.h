// A package taken from a file (a local path, a UNC path or a file:
// address) instead of a download: read through a held handle and copied
// into the work folder's package file, under the same bounds as a download.
#pragma once

#include <string>

namespace platform {

/// The largest package taken, as for a download.
constexpr unsigned long long kPackageSizeLimit = 512ull * 1024 * 1024;
/// What must stay free on the work folder's disk after the copy.
constexpr unsigned long long kFreeSpaceReserve = 64ull * 1024 * 1024;

/// Copies the file `source` (a plain file, held so that nobody writes,
/// renames or deletes it while it is read) into the open, empty package
/// file `target` (the run's held archive; `targetFolder` names its folder,
/// for the free-space question). True when the whole file is copied, on
/// disk, and a whole ZIP archive (the check a download passes); otherwise
/// `target` is left empty, `*cause` says why, for the log, and
/// `*notArchive` whether it was only not an archive.
bool CopyPackageFile(const std::wstring& source, void* target,
                     const std::wstring& targetFolder, std::wstring* cause,
                     bool* notArchive);

}  // namespace platform
