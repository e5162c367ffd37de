/*
 * Builds the inputs for the platform tests and reads back the results: archives, files, folders,
 * and a count of timer ticks. Failures come back as values (an empty string, false, an invalid
 * handle or -1) with no test assertion made here, so the caller has to check them. A scratch
 * folder calls the tree removal both before creating its directory and on destruction. The tick
 * counter is shared state that each measurement resets.
 */
#include "test_support.h"

#include <algorithm>
#include <vector>

#include "platform/scoped.h"

namespace platform_test {

// A stored archive with one entry; its CRC is real so any reader accepts it.
std::string StoredZip(const std::string& name, const std::string& data) {
  unsigned crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    // Bitwise CRC-32, lowest bit first. 0u - (crc & 1) is all ones when that bit is set and 0
    // otherwise, so the polynomial is applied only when a 1 is shifted out.
    crc ^= c;
    for (int k = 0; k < 8; ++k)
      crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  crc = ~crc;
  std::string z;
  // ZIP fields are little-endian: 0x0102 is appended as the bytes 02 01.
  auto u16 = [&z](unsigned v) {
    z += char(v & 0xFF), z += char(v >> 8 & 0xFF);
  };
  auto u32 = [&u16](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
  z += "PK\x03\x04";
  u16(10), u16(0), u16(0), u16(0), u16(0x21);
  // Stored data is not compressed, so both size fields hold the same number.
  u32(crc), u32(data.size()), u32(data.size()), u16(name.size()), u16(0);
  z += name + data;
  // Taken before the directory is appended, since the end record needs its offset. A 1-byte name
  // and 3 bytes of data give 30 + 1 + 3 = 34.
  const unsigned directory = z.size();
  z += "PK\x01\x02";
  u16(20), u16(10), u16(0), u16(0), u16(0), u16(0x21);
  u32(crc), u32(data.size()), u32(data.size()), u16(name.size());
  u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
  z += name;
  const unsigned directorySize = z.size() - directory;
  z += "PK\x05\x06";
  u16(0), u16(0), u16(1), u16(1), u32(directorySize), u32(directory), u16(0);
  return z;
}

std::wstring Env(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD n = GetEnvironmentVariableW(name, buffer, 4096);
  // For a value that does not fit, the call returns the size needed and not a length, so 4096 or
  // more also gives "".
  return n > 0 && n < 4096 ? std::wstring(buffer, n) : std::wstring();
}

std::wstring WinePathOf(const std::wstring& unixPath) {
  std::wstring path = L"Z:" + unixPath;
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes) {
  platform::ScopedFile file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
  if (!file.valid()) return false;
  DWORD written = 0;
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                   &written, nullptr) &&
         written == bytes.size();
}

std::string ReadBytes(const std::wstring& path, bool* ok) {
  if (ok) *ok = false;
  // Sharing write and delete lets this open a file that a handle from NewPackageFile still holds.
  platform::ScopedFile file(
      CreateFileW(path.c_str(), GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) return std::string();
  std::string bytes;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(file.get(), buffer, sizeof(buffer), &n, nullptr) && n > 0) {
    bytes.append(buffer, n);
  }
  if (ok) *ok = true;
  return bytes;
}

bool IsFile(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFolder(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // INVALID_FILE_ATTRIBUTES has every bit set, so without the first test a missing path would
  // count as a folder.
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring ListFolder(const std::wstring& folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  platform::ScopedFindHandle find(
      FindFirstFileW((folder + L"\\*").c_str(), &data));
  if (find.valid()) {
    do {
      const std::wstring name = data.cFileName;
      if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find.get(), &data));
  }
  // Enumeration order depends on the file system; sorting by code unit gives a fixed order, with
  // "B" before "a".
  std::sort(names.begin(), names.end());
  std::wstring list;
  for (const std::wstring& name : names) {
    if (!list.empty()) list += L" ";
    list += name;
  }
  return list;
}

void RemoveTree(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) return;
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileW(path.c_str());
    return;
  }
  // Names are collected first so that the search handle is closed before anything is deleted; an
  // open one can keep the folder from being removed.
  std::vector<std::wstring> children;
  WIN32_FIND_DATAW data;
  {
    platform::ScopedFindHandle find(
        FindFirstFileW((path + L"\\*").c_str(), &data));
    if (find.valid()) {
      do {
        const std::wstring name = data.cFileName;
        if (name != L"." && name != L"..") children.push_back(name);
      } while (FindNextFileW(find.get(), &data));
    }
  }
  for (const std::wstring& child : children) RemoveTree(path + L"\\" + child);
  // Succeeds only on an empty folder, hence the children first.
  RemoveDirectoryW(path.c_str());
}

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  static unsigned counter = 0;
  std::wstring base = temp;
  if (!base.empty() && base.back() == L'\\') base.pop_back();
  path_ = base + L"\\plat-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter);
  // Process ids are reused, so an earlier run may have left a folder of this name.
  RemoveTree(path_);
  CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

platform::ScopedFile NewPackageFile(const std::wstring& path) {
  return platform::ScopedFile(CreateFileW(
      path.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
      nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
}

platform::DownloadBounds ShortBounds() {
  platform::DownloadBounds bounds;
  bounds.maxBytes = 1024 * 1024;
  bounds.stallWindowMs = 1500;
  bounds.stallMinBytes = 16 * 1024;
  bounds.silenceMs = 1500;
  bounds.maxTransferMs = 20000;
  return bounds;
}

namespace {
// A timer callback takes no context pointer, so the count is a global; calls to TimerTicksDuring
// must not nest or overlap.
int ticks;
void CALLBACK CountTick(HWND, UINT, UINT_PTR, DWORD) { ++ticks; }
}  // namespace

int TimerTicksDuring(const std::function<void()>& work) {
  ticks = 0;
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, CountTick);
  // Without a timer, work is not run at all.
  if (timer == 0) return -1;
  work();
  KillTimer(nullptr, timer);
  MSG message;
  // KillTimer leaves messages already posted. They are removed without being dispatched, so they
  // do not add to the count.
  while (PeekMessageW(&message, nullptr, WM_TIMER, WM_TIMER, PM_REMOVE)) {
  }
  return ticks;
}

}  // namespace platform_test
