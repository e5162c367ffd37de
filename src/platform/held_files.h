// Files and folders the repair holds while it uses them, and removal that
// never goes through a link. The work folder lies where other programs of
// the user may write (often Downloads, while the tool may run as
// administrator): a folder checked by name and then used by name could be
// swapped for a junction in between, so each check here is made through the
// handle that is then kept, or used, for the operation itself.
#pragma once

#include <windows.h>

#include <string>

#include "platform/plain_entry.h"
#include "platform/scoped.h"
#include "repair/repair.h"

namespace platform {

/// Why a link check or removal failed, or FileError::None.
using repair::FileError;

/// An open handle kept until the object ends.
class HeldHandle : public repair::Hold {
 public:
  explicit HeldHandle(HANDLE handle) : handle_(handle) {}
  HANDLE get() const { return handle_.get(); }

 private:
  ScopedFile handle_;
};

/// A file open for reading that the run reads through (the archive, an
/// updater), closed when the object ends. Its share mode is the opener's:
/// each one that makes it lets others read it at most.
class HeldFileHandle : public repair::HeldFile {
 public:
  /// Takes over `handle`; `path` is the name it was opened or created under.
  HeldFileHandle(HANDLE handle, const std::wstring& path)
      : handle_(handle), path_(path) {}
  HANDLE get() const { return handle_.get(); }
  const std::wstring& path() const { return path_; }

 private:
  ScopedFile handle_;
  std::wstring path_;
};

/// A named mutex owned by this thread until the object ends.
class HeldMutex : public repair::Hold {
 public:
  explicit HeldMutex(HANDLE mutex) : mutex_(mutex) {}
  ~HeldMutex() override;

 private:
  ScopedFile mutex_;
};

/// The name of the lock for the folder with the volume serial number
/// `volume` and the file ID `fileId`: in the Global namespace, which every
/// session shares, so that two sessions' runs exclude each other too.
std::wstring FolderLockName(DWORD volume, ULONGLONG fileId);
/// Takes the lock for the folder open as `folder`, keyed by its identity
/// (volume serial number and file ID) read through that handle, so that the
/// same folder reached by any path (another drive letter, its short name, a
/// link) meets the same lock. InUse when another thread or process holds
/// it, or the lock exists but cannot be opened (another user's run made
/// it); another error when the identity cannot be read.
FileError LockFolderByHandle(HANDLE folder, std::unique_ptr<repair::Hold>* lock);

/// Opens the existing folder `path`, following a link there, and keeps it
/// so that it cannot be renamed or deleted (shares as HoldFolder does).
FileError HoldFolderFollowingLinks(const std::wstring& path,
                                   std::unique_ptr<repair::Hold>* hold);

/// Opens `path` as a plain folder (creating it when missing, or only when
/// `createNew`) and keeps it so that it cannot be renamed or deleted: the
/// handle reads and shares read and write but not delete, so others still
/// read and write inside, and open it unless they deny reading.
FileError HoldFolder(const std::wstring& path, bool createNew,
                     std::unique_ptr<repair::Hold>* hold);
/// HoldFolder for a folder that must exist already: nothing is created.
FileError HoldExistingFolder(const std::wstring& path,
                             std::unique_ptr<repair::Hold>* hold);

/// Opens the existing file `path` and keeps it: others may read it, but
/// not write, rename or delete it. Link unless it is a plain file with a
/// single name.
FileError HoldFile(const std::wstring& path,
                   std::unique_ptr<repair::HeldFile>* file);

/// Deletes the file `path` permanently, through the handle its checks were
/// made on. A link or junction at `path` is removed itself where the system
/// opens the link (FILE_FLAG_OPEN_REPARSE_POINT); where it opens only the
/// target, nothing is deleted and the result is FileError::Link. A folder
/// that is not a link is left alone (FileError::Exists).
FileError RemoveFileNoFollow(const std::wstring& path);

}  // namespace platform
