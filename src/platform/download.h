#pragma once

#include <string>

namespace platform {

/// Fetches `address` into `path` with the URL download service on this
/// COM-initialised thread, bypassing any cached copy. True only when the
/// service returned S_OK and the file is a complete ZIP archive; otherwise
/// whatever was written is deleted and the result is false.
bool DownloadPackage(const std::wstring& address, const std::wstring& path);

/// True when the file at `path` passes LooksLikeCompleteZip.
bool FileLooksLikeCompleteZip(const std::wstring& path);

}  // namespace platform
