// Opening a plain entry and keeping it: the one way this program opens a
// file or folder that it checks and then goes on using (the archive, the
// log, an updater to check, an installed program to compare). The work
// folder and the product folder lie where other programs of the user may
// write, so an entry checked by name and then used by name could be swapped
// for a link in between: here the checks are made through the handle that
// is kept.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scoped.h"
#include "repair/repair.h"

namespace platform {

/// How often an open that finds the entry in use is tried again, and how
/// long it waits before each new try. The default tries once.
struct RetryPolicy {
  /// Tries after the first, at most.
  int retries = 0;
  /// The pause before the first new try.
  DWORD delayMs = 0;
  /// Added to the pause after each try while it is below maxDelayMs, so
  /// that writers that meet at a file do not keep meeting.
  DWORD growMs = 0;
  DWORD maxDelayMs = 0;
  /// No new try once this long has passed since the first (0: no bound).
  DWORD giveUpAfterMs = 0;
};

/// What OpenPlainEntry opens, how it shares it, and what it accepts.
struct PlainEntryOpen {
  enum class Kind { File, Folder };
  enum class Create {
    No,         ///< the entry must exist
    IfMissing,  ///< opened if there, else made new (never through a link)
    New,        ///< made new; anything at the name is Exists
  };
  Kind kind = Kind::File;
  Create create = Create::No;
  /// The access asked for. A folder is opened as itself (backup
  /// semantics) and only as one that exists (Create::No).
  DWORD access = GENERIC_READ;
  /// What others may still do while the handle lives. The system enforces
  /// a share mode only against opens that ask for data or delete access.
  DWORD share = FILE_SHARE_READ;
  /// Further flags for CreateFileW (FILE_FLAG_SEQUENTIAL_SCAN, ...).
  DWORD flags = 0;
  /// A file with a second name (a hard link) leads in from elsewhere: with
  /// this set it counts as a link.
  bool singleName = true;
  /// Tries again while another program has the entry open in a way that
  /// conflicts (a sharing or lock violation).
  RetryPolicy retry;
};

/// Opens `path` as `how` says and checks, through the handle, that it is
/// the plain entry of the kind asked for at that name, not something a
/// link leads to. On success `*handle` holds it; else `*handle` is invalid
/// and the result says why: NotFound, InUse, AccessDenied, Exists (made new
/// but the name was taken, or of the other kind), Link (a link, a junction,
/// a second name, or it cannot be told), Other. An entry made new
/// (Create::New) is checked by its creation: CREATE_NEW opens nothing that
/// was there already.
repair::FileError OpenPlainEntry(const std::wstring& path,
                                 const PlainEntryOpen& how,
                                 ScopedFile* handle);

/// True when the handle `handle`, opened for `path` with
/// FILE_FLAG_OPEN_REPARSE_POINT, is the plain file or folder at `path`
/// itself, not something a link leads to: no link by name or through the
/// handle, and the system's final path of the handle is that of `path`'s
/// folder plus its last name. False also when any of that cannot be told.
bool IsPlainEntry(HANDLE handle, const std::wstring& path);

/// The system's final path of an open handle ("" when it cannot tell).
using FinalPathQuery = std::wstring (*)(HANDLE handle);
/// IsPlainEntry with the final paths read through `finalPath`: the seam
/// through which a test makes the system unable to tell.
bool IsPlainEntry(HANDLE handle, const std::wstring& path,
                  FinalPathQuery finalPath);

/// True when the entry named `path` is listed as a link (see
/// IsLinkReparse); false when it is not, or is not there.
bool IsLinkByName(const std::wstring& path);

/// The attributes of the file or folder behind `handle`, or
/// INVALID_FILE_ATTRIBUTES.
DWORD HandleAttributes(HANDLE handle);

/// True when `handle` (opened with FILE_FLAG_OPEN_REPARSE_POINT) is a link
/// itself: a reparse point standing for another name (see IsLinkReparse),
/// not a synced or deduplicated plain file or folder.
bool IsLinkHandle(HANDLE handle);

/// Reads exactly `size` bytes at `offset` of a synchronous file handle
/// (moves the file pointer); false on any error or at the end of the file.
bool ReadAt(HANDLE file, std::uint64_t offset, void* buffer, std::size_t size);

}  // namespace platform
