#include "platform/result_file.h"

#include <windows.h>

#include "platform/held_files.h"
#include "platform/run_log_text.h"
#include "platform/scoped.h"

namespace platform {
namespace {

std::wstring Reason(DWORD code) {
  switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return L"başka bir bilgisayar ya da program bırakmadı";
    case ERROR_ACCESS_DENIED:
      return L"erişim reddedildi";
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return L"klasörü bulunamadı";
    case ERROR_FILE_EXISTS:
      return L"bu adda yazılamayan bir şey var";
    default:
      return L"hata " + std::to_wstring(code);
  }
}

}  // namespace

bool AppendResultLine(const std::wstring& path, const std::string& header,
                      const std::string& line, std::wstring* cause,
                      unsigned waitMs) {
  ScopedFile file;
  const ULONGLONG start = GetTickCount64();
  // Writers back off by different steps so that they do not keep meeting.
  DWORD pause = 20 + (GetCurrentProcessId() % 7) * 10;
  for (;;) {
    // An existing entry is opened itself, never what a link leads to;
    // a missing one is created new, which fails on anything at the name
    // (a dangling link too).
    file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                           nullptr));
    DWORD error = file.valid() ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) {
      file.reset(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
      error = file.valid() ? ERROR_SUCCESS : GetLastError();
    }
    if (file.valid()) break;
    // Held by another writer, or created by one just now.
    const bool again = error == ERROR_SHARING_VIOLATION ||
                       error == ERROR_LOCK_VIOLATION ||
                       error == ERROR_FILE_EXISTS;
    if (!again || GetTickCount64() - start >= waitMs) {
      *cause = Reason(error);
      return false;
    }
    Sleep(pause);
    if (pause < 200) pause += 15;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(file.get(), &info) ||
      (info.dwFileAttributes &
       (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      info.nNumberOfLinks != 1 || !IsPlainEntry(file.get(), path)) {
    *cause = L"düz bir dosya değil (bağlantı ya da klasör); yazılmadı";
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size)) {
    *cause = Reason(GetLastError());
    return false;
  }
  std::string text;
  if (size.QuadPart == 0) text = std::string(kUtf8Bom) + header;
  text += line;
  LARGE_INTEGER end = {};
  DWORD written = 0;
  if (!SetFilePointerEx(file.get(), end, nullptr, FILE_END) ||
      !WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()),
                 &written, nullptr) ||
      written != text.size() || !FlushFileBuffers(file.get())) {
    *cause = Reason(GetLastError());
    return false;
  }
  return true;
}

}  // namespace platform
