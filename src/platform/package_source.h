// A package taken from a file (a local path, a UNC path or a file:
// address) instead of a download: read through a held handle and copied
// into the work folder's package file, under the same bounds as a download.
#pragma once

#include <string>

namespace platform {

/// Copies the file `source` (a plain file, held so that nobody writes,
/// renames or deletes it while it is read) into the open, empty package
/// file `target` (the run's held archive; `targetFolder` names its folder,
/// for the free-space question). True when the whole file is copied, on
/// disk, and a whole ZIP archive (the check a download passes), within the
/// download's size bounds (repair::kMaxPackageBytes, kFreeSpaceReserve);
/// otherwise what `target` holds is no package (the caller discards it),
/// `*cause` says why, for the log, and
/// `*notArchive` whether it was only not an archive.
bool CopyPackageFile(const std::wstring& source, void* target,
                     const std::wstring& targetFolder, std::wstring* cause,
                     bool* notArchive);

}  // namespace platform
