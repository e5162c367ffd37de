#include "platform/system_library.h"

#include <string>

namespace platform {
namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32 is known to LoadLibraryExW wherever
// AddDllDirectory exists (Windows 8, or Windows 7 with the loader update);
// older loaders reject the flag.
bool SearchFlagsSupported() {
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  return kernel && GetProcAddress(kernel, "AddDllDirectory") != nullptr;
}

// The full path of `name` in the system folder, or empty.
std::wstring SystemPath(const wchar_t* name) {
  const UINT size = GetSystemDirectoryW(nullptr, 0);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const UINT length = GetSystemDirectoryW(&path[0], size);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  if (path.back() != L'\\') path += L'\\';
  return path + name;
}

bool IsBareFileName(const wchar_t* name) {
  if (!name || !*name) return false;
  for (const wchar_t* c = name; *c; ++c) {
    if (*c == L'\\' || *c == L'/' || *c == L':') return false;
  }
  return true;
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* name) {
  // A path would leave the system folder.
  if (!IsBareFileName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  static const bool searchFlags = SearchFlagsSupported();
  if (searchFlags) {
    return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  }
  const std::wstring path = SystemPath(name);
  if (path.empty()) return nullptr;
  // With a full path and the altered search order, the DLL's own imports are
  // looked up from the system folder first, not from the program's.
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace platform
