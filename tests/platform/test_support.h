// Helpers shared by the Windows platform tests: scratch folders, file
// contents, the environment the test wrapper provides.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "platform/download.h"
#include "platform/scoped.h"

namespace platform_test {

/// A stored (uncompressed) ZIP archive holding `data` as entry `name`.
std::string StoredZip(const std::string& name, const std::string& data);
/// An environment variable's value; "" when unset.
std::wstring Env(const wchar_t* name);
/// "Z:" + a Unix path with "\" separators: how Wine programs see it.
std::wstring WinePathOf(const std::wstring& unixPath);
/// Writes `bytes` to `path`, replacing it; true on success.
bool WriteBytes(const std::wstring& path, const std::string& bytes);
/// The file's bytes; `ok` false when it cannot be read.
std::string ReadBytes(const std::wstring& path, bool* ok = nullptr);
bool IsFile(const std::wstring& path);
bool IsFolder(const std::wstring& path);
/// Names in `folder` (not "." or ".."), sorted.
std::wstring ListFolder(const std::wstring& folder);

/// A fresh, empty folder below the temporary folder for one test; removed
/// with everything in it (attributes cleared) when the object ends.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  /// The folder, without a trailing "\".
  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const {
    return path_ + L"\\" + name;
  }

 private:
  std::wstring path_;
};

/// Removes a file or folder tree, clearing read-only attributes first.
void RemoveTree(const std::wstring& path);

/// The package file as the run holds it: created new, read and write
/// access, DELETE, shared for reading only.
platform::ScopedFile NewPackageFile(const std::wstring& path);

/// A transfer's bounds made short, so that each one is reached within a
/// second or two.
platform::DownloadBounds ShortBounds();

/// How often a thread timer of 50 ms fired on this thread while `work` ran
/// (its messages are dispatched only if `work` pumps them); the timer's
/// messages left over are removed.
int TimerTicksDuring(const std::function<void()>& work);

}  // namespace platform_test
