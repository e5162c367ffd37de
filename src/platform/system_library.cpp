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

// Loads every library of `use` from the system folder by its full path.
// Uses nothing of the C or C++ runtime: the start calls it before them.
void LoadLibrariesFor(LibraryUse use, bool systemOnly) {
  wchar_t path[MAX_PATH];
  const UINT folder = GetSystemDirectoryW(path, MAX_PATH);
  if (folder == 0 || folder >= MAX_PATH - 32) return;
  UINT end = folder;
  if (path[end - 1] != L'\\') path[end++] = L'\\';
  for (const LibraryLoadedByName* library = kLibrariesLoadedByName;
       library->name; ++library) {
    if (library->use != use) continue;
    UINT at = end;
    for (const wchar_t* c = library->name; *c && at < MAX_PATH - 1; ++c)
      path[at++] = *c;
    path[at] = L'\0';
    // A DLL this system lacks is simply not there to be planted over.
    // With the full path, and the system folder (or, where the loader knows
    // no search flags, the altered search order) for its own imports, those
    // also come from the system folder.
    LoadLibraryExW(path, nullptr,
                   systemOnly ? LOAD_LIBRARY_SEARCH_SYSTEM32
                              : LOAD_WITH_ALTERED_SEARCH_PATH);
  }
}

// The use of `name` when it is loaded at first use, else the window's.
LibraryUse UseOf(const wchar_t* name) {
  for (const LibraryLoadedByName* library = kLibrariesLoadedByName;
       library->name; ++library) {
    if (_wcsicmp(library->name, name) == 0) return library->use;
  }
  return LibraryUse::kWindow;
}

BOOL CALLBACK LoadGroupOnce(PINIT_ONCE, PVOID use, PVOID*) {
  LoadLibrariesFor(*static_cast<const LibraryUse*>(use), SearchFlagsSupported());
  return TRUE;
}

// The download's and the trust checks' libraries, each group loaded once.
void LoadGroupOf(const wchar_t* name) {
  static INIT_ONCE download = INIT_ONCE_STATIC_INIT;
  static INIT_ONCE trust = INIT_ONCE_STATIC_INIT;
  static const LibraryUse kDownload = LibraryUse::kDownload;
  static const LibraryUse kTrust = LibraryUse::kTrust;
  switch (UseOf(name)) {
    case LibraryUse::kDownload:
      InitOnceExecuteOnce(&download, LoadGroupOnce,
                          const_cast<LibraryUse*>(&kDownload), nullptr);
      break;
    case LibraryUse::kTrust:
      InitOnceExecuteOnce(&trust, LoadGroupOnce,
                          const_cast<LibraryUse*>(&kTrust), nullptr);
      break;
    case LibraryUse::kWindow:
      break;
  }
}

}  // namespace

// As the loader trace of a whole run (window, folder browser, download,
// signature checks) names them, with what loads each. The KnownDLLs
// (shell32, ole32, oleaut32, imagehlp, ws2_32, ...) are always mapped from
// the system folder.
const LibraryLoadedByName kLibrariesLoadedByName[] = {
    // The visual styles, the common controls' drawing and the version
    // resource readers.
    {L"uxtheme.dll", LibraryUse::kWindow},
    {L"msimg32.dll", LibraryUse::kWindow},
    {L"version.dll", LibraryUse::kWindow},
    // WinINet and what it (network connections) and the URL services load.
    {L"mpr.dll", LibraryUse::kDownload},
    {L"wininet.dll", LibraryUse::kDownload},
    {L"iertutil.dll", LibraryUse::kDownload},
    {L"urlmon.dll", LibraryUse::kDownload},
    // The signature and chain checks, their hashes and their provider.
    {L"crypt32.dll", LibraryUse::kTrust},
    {L"wintrust.dll", LibraryUse::kTrust},
    {L"bcrypt.dll", LibraryUse::kTrust},
    {L"rsaenh.dll", LibraryUse::kTrust},
    {L"dbghelp.dll", LibraryUse::kTrust},
    // The chain's revocation lookups (crypt32 loads it by name).
    {L"cryptnet.dll", LibraryUse::kTrust},
    {nullptr, LibraryUse::kWindow}};

void RestrictLibrarySearch() {
  const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  const auto setDefault = reinterpret_cast<SetDefaultDllDirectoriesFunction>(
      reinterpret_cast<void*>(
          kernel ? GetProcAddress(kernel, "SetDefaultDllDirectories")
                 : nullptr));
  const bool systemOnly =
      setDefault && setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
  SetDllDirectoryW(L"");
  // Also where the search is narrowed: Wine's loader still looks beside the
  // program for the imports of a system DLL (a uxtheme.dll there is taken
  // with the common controls). The download's and the trust checks'
  // libraries wait for their first use (LoadSystemLibrary): they would cost
  // every start.
  LoadLibrariesFor(LibraryUse::kWindow, systemOnly);
  // A loader that cannot narrow the search takes a bare name from beside
  // the program first, whoever asks for it (the shell's folder browser,
  // say, before any download): there every library is loaded now.
  if (!systemOnly) {
    LoadLibrariesFor(LibraryUse::kDownload, false);
    LoadLibrariesFor(LibraryUse::kTrust, false);
  }
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  // A path would leave the system folder.
  if (!IsBareFileName(name)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  LoadGroupOf(name);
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
