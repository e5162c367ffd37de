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

using SetDefaultDllDirectoriesFunction = BOOL(WINAPI*)(DWORD);

}  // namespace

// As the loader trace of a whole run (window, folder browser, download,
// signature checks) names them. The KnownDLLs (shell32, ole32, oleaut32,
// imagehlp, ws2_32, ...) are always mapped from the system folder.
const wchar_t* const kLibrariesLoadedByName[] = {
    L"uxtheme.dll",  L"msimg32.dll", L"version.dll",  L"urlmon.dll",
    L"wininet.dll",  L"iertutil.dll", L"crypt32.dll", L"wintrust.dll",
    L"bcrypt.dll",   L"rsaenh.dll",  L"dbghelp.dll",  L"mpr.dll",
    nullptr};

void RestrictLibrarySearch() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(
          kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories")
                 : nullptr));
  const bool systemOnly =
      setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
  SetDllDirectoryW(L"");

  // No std::wstring here: the C++ runtime has not started yet.
  wchar_t path[MAX_PATH];
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  if (folder == 0 || folder >= MAX_PATH - 32) return;
  UINT end = folder;
  if (path[end - 1] != L'\\') path[end++] = L'\\';
  for (const wchar_t* const* name = kLibrariesLoadedByName; *name; ++name) {
    UINT at = end;
    for (const wchar_t* c = *name; *c && at < MAX_PATH - 1; ++c)
      path[at++] = *c;
    path[at] = L'\0';
    // A DLL this system lacks is simply not there to be planted over.
    // With the full path and (without the system-only default) the altered
    // search order, its own imports also come from the system folder.
    LoadLibraryExW(path, nullptr, systemOnly ? 0 : LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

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
