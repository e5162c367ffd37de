// System DLLs the program needs only for some operations (download, code
// signing), loaded when first used instead of at start, and only from the
// system folder: a DLL of the same name beside the program is never loaded.
// The ones the window needs are loaded so at start.
#pragma once

#include <windows.h>

namespace platform {

/// When the program needs a system DLL that the system's own DLLs load by
/// bare name.
enum class LibraryUse {
  kWindow,    // the window, the common controls, the folder browser and the
              // message windows: loaded at start
  kDownload,  // the download: loaded, all of them, at its first use
  kTrust,     // the code-signing checks: loaded, all of them, at first use
};

struct LibraryLoadedByName {
  const wchar_t* name;  // nullptr ends the table
  LibraryUse use;
};

/// The system DLLs that the system's own DLLs (the common controls, the
/// shell, the download and trust services) load by bare name while the
/// program runs, none of them a KnownDLL: a DLL of that name beside the
/// program would otherwise be found first. Ends with {nullptr}.
extern const LibraryLoadedByName kLibrariesLoadedByName[];

/// The program's first act, before any window, COM or common control: every
/// later load by name searches the system folder only (where the system
/// allows it: Windows 8, or 7 with the loader update), the current folder is
/// never searched, and each library of kLibrariesLoadedByName for the window
/// is loaded from the system folder by its full path, so that a later load
/// by name finds it loaded; where the search cannot be narrowed, every
/// library of the table is. Uses nothing of the C or C++ runtime: it runs
/// before them.
void RestrictLibrarySearch();

/// Loads the system DLL `name` (a bare file name such as L"wininet.dll") from
/// the system folder only, never from the program's folder or the current
/// one. When `name` is one of kLibrariesLoadedByName for the download or the
/// trust checks, every library of that use is loaded first, by full path
/// from the system folder (once per process, whichever thread asks first;
/// the others wait for it), so that the service's own loads by name find
/// them loaded. The module stays loaded for the life of the process;
/// nullptr (with the reason in GetLastError) when it cannot be loaded.
HMODULE LoadSystemLibrary(const wchar_t* name);

/// The export `function` of the system DLL `library` as a pointer of type
/// `Fn`, or nullptr when the library or the export is missing. Callers keep
/// the result (e.g. in a function-local static) instead of asking again.
template <typename Fn>
Fn SystemFunction(const wchar_t* library, const char* function) {
  HMODULE module = LoadSystemLibrary(library);
  if (!module) return nullptr;
  // Through void*: GetProcAddress's FARPROC converts to no other function
  // type without a warning.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(module, function)));
}

}  // namespace platform
