// Where a path or a package source lies: on this computer or another, a
// file or a web address. Portable.
#pragma once

#include <string>

namespace platform {

/// True for a path on another computer: "\\server\share\...",
/// "\\?\UNC\server\...", and "UNC\server\..." (how some systems report a
/// program started from a share).
bool IsUncPath(const std::wstring& path);

/// When `source` names a file rather than a web address, its path: a
/// drive path ("C:\p.zip"), a UNC path, or a file: address ("file:///C:/p
/// .zip", "file://server/share/p.zip", with %XX escapes). False for http,
/// https and anything else, which go to the download as an address.
bool PackageFilePath(const std::wstring& source, std::wstring* path);

}  // namespace platform
