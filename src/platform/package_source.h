// A package taken from a file (a local path, a UNC path or a file:
// address) instead of a download: read through a held handle and copied
// into the work folder's package file, under the same bounds as a download.
#pragma once

#include <windows.h>

#include <string>

#include "platform/download.h"
#include "repair/repair.h"

namespace platform {

/// Copies the file `source` (a plain file, held so that nobody writes,
/// renames or deletes it while it is read) into the open, empty package
/// file `target` (the run's held archive; `targetFolder` names its folder,
/// for the free-space question). Succeeded when the whole file is copied,
/// on disk, and a whole ZIP archive (the check a download passes), within
/// the download's size bounds (repair::kMaxPackageBytes, kFreeSpaceReserve).
///
/// The source is opened and read on a worker thread; the calling thread
/// waits for it, dispatching its window messages when `pump` and telling
/// `progress` the bytes copied and the source's size (-1 until known). A
/// share that hangs is cut as a download is: past `bounds.maxTransferMs`
/// (TooLong), under `bounds.stallMinBytes` in any `bounds.stallWindowMs`
/// once the source is open (Stalled), nothing for `bounds.silenceMs`
/// (Silent). A worker that does not end then is left behind; it writes
/// nothing more. Any other failure is NotArchive (only not an archive) or
/// Other. On failure `target` is emptied and marked to go
/// (DiscardPackageFile); `*cause` is the log's text either way.
repair::DownloadResult CopyPackageFile(const std::wstring& source,
                                       HANDLE target,
                                       const std::wstring& targetFolder,
                                       std::wstring* cause,
                                       const DownloadBounds& bounds = {},
                                       bool pump = true,
                                       const DownloadProgress& progress = {});

/// The same copy from `source`, a handle opened for reading by the caller
/// and taken over by the copy (closed once nothing reads it any more, a
/// worker left behind included): what CopyPackageFile does once it has
/// opened and looked at a file, for a source of no known size (a pipe).
repair::DownloadResult CopyPackageFromHandle(
    HANDLE source, HANDLE target, const std::wstring& targetFolder,
    std::wstring* cause, const DownloadBounds& bounds = {}, bool pump = true,
    const DownloadProgress& progress = {});

}  // namespace platform
