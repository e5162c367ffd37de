#include "platform/result_file.h"

#include <windows.h>

#include <climits>

#include "platform/plain_entry.h"
#include "platform/run_log_text.h"
#include "platform/scoped.h"

namespace platform {
namespace {

using repair::FileError;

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
  // An existing entry is opened itself, never what a link leads to; a
  // missing one is created new, which fails on anything at the name (a
  // dangling link too). Held by another writer, or created by one just
  // now: tried again until `waitMs` has passed. Writers back off by
  // different steps so that they do not keep meeting.
  PlainEntryOpen how;
  how.create = PlainEntryOpen::Create::IfMissing;
  how.access = GENERIC_READ | GENERIC_WRITE;
  how.share = 0;
  how.retry.retries = INT_MAX;
  how.retry.delayMs = 20 + (GetCurrentProcessId() % 7) * 10;
  how.retry.growMs = 15;
  how.retry.maxDelayMs = 200;
  how.retry.giveUpAfterMs = waitMs;
  ScopedFile file;
  const FileError error = OpenPlainEntry(path, how, &file);
  if (error == FileError::Link || error == FileError::Exists) {
    *cause = error == FileError::Exists && GetLastError() == ERROR_FILE_EXISTS
                 ? Reason(ERROR_FILE_EXISTS)
                 : L"düz bir dosya değil (bağlantı ya da klasör); yazılmadı";
    return false;
  }
  if (error != FileError::None) {
    *cause = Reason(GetLastError());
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
