#include "platform/run_log.h"

#include <cstdio>
#include <vector>

#include "platform/held_files.h"
#include "platform/plain_entry.h"
#include "platform/run_log_text.h"
#include "platform/scoped.h"

namespace platform {

const wchar_t kRunLogName[] = L"ZeduzazuFix.log";

namespace {

// Another instance holds the log only while it appends: a few milliseconds.
constexpr RetryPolicy kWhileOthersAppend = {40, 50};
// A log this large was not written by us (ours stays below kRunLogLimit):
// it is left alone rather than read.
constexpr LONGLONG kForeignSize = 16LL * kRunLogLimit;

// The log opened for reading and writing, shared with nobody; created (never
// through a link) when missing. Invalid when it cannot be had, or is not a
// plain file with one name: a second name (a hard link) leads to this file
// from elsewhere, and a link's target is not the log.
ScopedFile OpenPlainLog(const std::wstring& path, bool waitForOthers) {
  PlainEntryOpen how;
  how.create = PlainEntryOpen::Create::IfMissing;
  how.access = GENERIC_READ | GENERIC_WRITE;
  how.share = 0;
  if (waitForOthers) how.retry = kWhileOthersAppend;
  ScopedFile file;
  OpenPlainEntry(path, how, &file);
  return file;
}

bool WriteAll(HANDLE file, const char* data, size_t size) {
  while (size > 0) {
    const DWORD piece =
        static_cast<DWORD>(size < (1u << 20) ? size : (1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, data, piece, &written, nullptr) || written == 0) {
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

bool ReadAll(HANDLE file, size_t size, std::string* out) {
  out->assign(size, '\0');
  size_t done = 0;
  while (done < size) {
    DWORD got = 0;
    if (!ReadFile(file, &(*out)[done], static_cast<DWORD>(size - done), &got,
                  nullptr)) {
      return false;
    }
    if (got == 0) break;
    done += got;
  }
  out->resize(done);
  return true;
}

bool Seek(HANDLE file, LONGLONG offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

}  // namespace

std::wstring WindowsVersionText() {
  using RtlGetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOEXW*);
  using WineVersionFunction = const char*(CDECL*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) return L"Windows (sürüm okunamadı)";
  const auto getVersion = reinterpret_cast<RtlGetVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOEXW info = {};
  info.dwOSVersionInfoSize = sizeof(info);
  if (!getVersion || getVersion(&info) != 0) {
    return L"Windows (sürüm okunamadı)";
  }
  std::wstring text = L"Windows " + std::to_wstring(info.dwMajorVersion) +
                      L"." + std::to_wstring(info.dwMinorVersion) + L"." +
                      std::to_wstring(info.dwBuildNumber);
  if (info.szCSDVersion[0]) text += std::wstring(L" ") + info.szCSDVersion;
  if (info.wProductType != VER_NT_WORKSTATION) text += L" Server";
  BOOL wow64 = FALSE;
  text += IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? L", 64 bit"
                                                               : L", 32 bit";
  // Under Wine, which answers as the Windows it is set to be.
  const auto wineVersion = reinterpret_cast<WineVersionFunction>(
      reinterpret_cast<void*>(GetProcAddress(ntdll, "wine_get_version")));
  if (wineVersion) {
    const std::string wine = wineVersion();
    text += L" (Wine " + std::wstring(wine.begin(), wine.end()) + L")";
  }
  return text;
}

std::wstring ComputerName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(name, &size) ? std::wstring(name, size)
                                       : std::wstring();
}

std::wstring UserName() {
  wchar_t name[257];
  DWORD size = 257;
  return GetUserNameW(name, &size) && size > 0 ? std::wstring(name, size - 1)
                                               : std::wstring();
}

std::wstring ComputerAndUserText() {
  const std::wstring computer = ComputerName();
  const std::wstring user = UserName();
  return L"Bilgisayar: " + (computer.empty() ? L"?" : computer) +
         L", kullanıcı: " + (user.empty() ? L"?" : user);
}

std::string NewRunId() {
  static LONG runs = 0;
  LARGE_INTEGER now = {};
  QueryPerformanceCounter(&now);
  const unsigned long long parts[] = {
      GetCurrentProcessId(), GetTickCount(),
      static_cast<unsigned long long>(now.QuadPart),
      static_cast<unsigned long long>(InterlockedIncrement(&runs))};
  // FNV-1a over the parts' bytes.
  unsigned long hash = 2166136261ul;
  for (unsigned long long part : parts) {
    for (int i = 0; i < 8; ++i, part >>= 8) {
      hash = ((hash ^ (part & 0xFF)) * 16777619ul) & 0xFFFFFFFFul;
    }
  }
  char id[8];
  std::snprintf(id, sizeof(id), "%06lx", (hash ^ (hash >> 24)) & 0xFFFFFFul);
  return id;
}

RunLog::RunLog(const std::wstring& workFolder)
    : folder_(workFolder),
      path_(workFolder + L"\\" + kRunLogName),
      runId_(NewRunId()) {}

RunLog::~RunLog() {
  if (!gaveUp_) Flush(true);
}

void RunLog::Add(const std::wstring& text) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  LogTime time;
  time.year = now.wYear;
  time.month = now.wMonth;
  time.day = now.wDay;
  time.hour = now.wHour;
  time.minute = now.wMinute;
  time.second = now.wSecond;
  pending_ += LogLine(time, text, runId_);
}

bool RunLog::Write(bool waitForOthers) {
  if (pending_.empty()) return true;
  // The work folder is held while the log in it is written, so that it
  // cannot be renamed away and a link put in its place.
  std::unique_ptr<repair::Hold> folder;
  if (HoldExistingFolder(folder_, &folder) != repair::FileError::None) {
    return false;
  }
  const ScopedFile file = OpenPlainLog(path_, waitForOthers);
  if (!file.valid()) return false;

  LARGE_INTEGER size;
  if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > kForeignSize) {
    return false;
  }
  std::string existing;
  if (!ReadAll(file.get(), static_cast<size_t>(size.QuadPart), &existing)) {
    return false;
  }
  const std::string next = AppendedLog(existing, pending_);
  bool written;
  if (next.size() >= existing.size() &&
      next.compare(0, existing.size(), existing) == 0) {
    // Appended: what was there is not written again.
    written = Seek(file.get(), static_cast<LONGLONG>(existing.size())) &&
              WriteAll(file.get(), next.data() + existing.size(),
                       next.size() - existing.size());
  } else {
    // Trimmed: the file is written anew from its start.
    written = Seek(file.get(), 0) &&
              WriteAll(file.get(), next.data(), next.size()) &&
              SetEndOfFile(file.get());
  }
  if (written) pending_.clear();
  return written;
}

bool RunLog::Flush(bool waitForOthers) {
  const bool done = Write(waitForOthers);
  // Waited for and still not written: the end of the run will not do
  // better, and must not wait again.
  if (!done && waitForOthers) gaveUp_ = true;
  return done;
}

}  // namespace platform
