#include "platform/download.h"

#include <urlmon.h>
#include <windows.h>
#include <wininet.h>

#include <vector>

#include "platform/download_guard.h"
#include "platform/scoped.h"
#include "platform/system_library.h"

namespace platform {
namespace {

bool ReadAt(HANDLE file, std::uint64_t offset, unsigned char* buffer,
            DWORD size) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  if (!SetFilePointerEx(file, position, nullptr, FILE_BEGIN)) return false;
  DWORD done = 0;
  while (done < size) {
    DWORD n = 0;
    if (!ReadFile(file, buffer + done, size - done, &n, nullptr) || n == 0) {
      return false;
    }
    done += n;
  }
  return true;
}

// The URL services are loaded at the first download, not at start.
struct DownloadFunctions {
  decltype(&URLDownloadToFileW) download =
      SystemFunction<decltype(&URLDownloadToFileW)>(L"urlmon.dll",
                                                    "URLDownloadToFileW");
  decltype(&DeleteUrlCacheEntryW) dropCached =
      SystemFunction<decltype(&DeleteUrlCacheEntryW)>(L"wininet.dll",
                                                      "DeleteUrlCacheEntryW");
};

const DownloadFunctions& Functions() {
  static const DownloadFunctions functions;
  return functions;
}

}  // namespace

bool FileLooksLikeCompleteZip(const std::wstring& path) {
  ScopedFile file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr));
  if (!file.valid()) return false;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart < 4) return false;
  const std::uint64_t fileSize = static_cast<std::uint64_t>(size.QuadPart);
  unsigned char head[4];
  if (!ReadAt(file.get(), 0, head, sizeof(head))) return false;
  const DWORD tailSize =
      static_cast<DWORD>(fileSize < kZipTailBytes ? fileSize : kZipTailBytes);
  std::vector<unsigned char> tail(tailSize);
  if (!ReadAt(file.get(), fileSize - tailSize, tail.data(), tailSize)) {
    return false;
  }
  return LooksLikeCompleteZip(head, sizeof(head), tail.data(), tail.size(),
                              fileSize);
}

bool DownloadPackage(const std::wstring& address, const std::wstring& path) {
  const DownloadFunctions& fn = Functions();
  // Without the service there is no download: the same failure as any other.
  if (!fn.download || !fn.dropCached) {
    DeleteFileW(path.c_str());
    return false;
  }
  // The service keeps a copy of every download in the internet cache; drop
  // it so an unchanged address still fetches the package as it is now.
  fn.dropCached(address.c_str());
  const HRESULT result =
      fn.download(nullptr, address.c_str(), path.c_str(), 0, nullptr);
  fn.dropCached(address.c_str());
  // An HTTP error page and a body cut short both come back as S_OK under
  // some systems: only a whole ZIP archive counts as the package.
  if (result == S_OK && FileLooksLikeCompleteZip(path)) return true;
  DeleteFileW(path.c_str());
  return false;
}

}  // namespace platform
