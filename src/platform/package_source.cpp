#include "platform/package_source.h"

#include <windows.h>

#include <vector>

#include "platform/download.h"
#include "platform/scoped.h"
#include "repair/repair.h"

namespace platform {
namespace {

std::wstring Reason(DWORD code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
      return L"bulunamadı";
    case ERROR_ACCESS_DENIED:
      return L"erişim reddedildi";
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return L"başka bir program kullanıyor";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return L"disk dolu";
    default:
      return L"okunamadı (hata " + std::to_wstring(code) + L")";
  }
}

}  // namespace

bool CopyPackageFile(const std::wstring& source, void* targetHandle,
                     const std::wstring& targetFolder, std::wstring* cause,
                     bool* notArchive) {
  const HANDLE target = static_cast<HANDLE>(targetHandle);
  *notArchive = false;
  // Read, shared for reading only: while the copy runs nobody writes,
  // renames or deletes the source, so what is copied is one file's bytes.
  ScopedFile in(CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr));
  if (!in.valid()) {
    *cause = L"paket kaynağı \"" + source + L"\" " + Reason(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(in.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    *cause = L"paket kaynağı \"" + source + L"\" bir dosya değil";
    return false;
  }
  const unsigned long long size =
      static_cast<unsigned long long>(info.nFileSizeHigh) << 32 |
      info.nFileSizeLow;
  if (size > static_cast<unsigned long long>(repair::kMaxPackageBytes)) {
    *cause = L"paket kaynağı " + std::to_wstring(size) +
             L" bayt: 512 MiB sınırının üstünde";
    return false;
  }
  ULARGE_INTEGER available;
  if (GetDiskFreeSpaceExW(targetFolder.c_str(), &available, nullptr, nullptr) &&
      available.QuadPart <
          size + static_cast<unsigned long long>(repair::kFreeSpaceReserve)) {
    *cause = L"çalışma klasörünün diskinde yer yok (" +
             std::to_wstring(available.QuadPart) + L" bayt boş)";
    return false;
  }

  std::vector<char> buffer(256 * 1024);
  unsigned long long copied = 0;
  DWORD error = ERROR_SUCCESS;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                  &got, nullptr)) {
      error = GetLastError();
      *cause = L"paket kaynağı okunurken: " + Reason(error);
      break;
    }
    if (got == 0) break;
    copied += got;
    // The size is known, but a file that grows past it is not this file.
    if (copied > static_cast<unsigned long long>(repair::kMaxPackageBytes)) {
      error = ERROR_FILE_TOO_LARGE;
      *cause = L"paket kaynağı 512 MiB sınırının üstünde";
      break;
    }
    DWORD written = 0;
    if (!WriteFile(target, buffer.data(), got, &written, nullptr) ||
        written != got) {
      error = GetLastError() ? GetLastError() : ERROR_WRITE_FAULT;
      *cause = L"paket dosyası yazılırken: " + Reason(error);
      break;
    }
  }
  if (error == ERROR_SUCCESS && !FlushFileBuffers(target)) {
    error = GetLastError();
    *cause = L"paket dosyası yazılırken: " + Reason(error);
  }
  if (error != ERROR_SUCCESS) return false;
  // The check a download passes: a whole ZIP archive, not just any file.
  if (!HandleLooksLikeCompleteZip(target)) {
    *notArchive = true;
    *cause = L"paket kaynağı \"" + source + L"\" bir ZIP arşivi değil";
    return false;
  }
  *cause =
      L"paket kaynağından " + std::to_wstring(copied) + L" bayt kopyalandı";
  return true;
}

}  // namespace platform
