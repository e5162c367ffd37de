// The calls of COM and the shell, bound at their first use instead of being
// imported: their DLLs (and, under them, the RPC runtime) are then loaded
// only when the program needs them, from the system folder, never at start,
// so that the window shows without waiting for them.
#pragma once

#include <windows.h>
// The headers below need the types of windows.h.
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

namespace platform::sys {

/// As the functions of the same names. When the library or the function
/// cannot be had, each fails as the function itself does (E_FAIL, FALSE,
/// nullptr, 0, a non-zero SHFileOperationW) or does nothing.
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context,
                         REFIID interfaceId, void** object);
void CoTaskMemFree(void* memory);
HRESULT OleInitialize(void* reserved);
void OleUninitialize();

int SHFileOperationW(SHFILEOPSTRUCTW* operation);
PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info);
HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE item, SIGDN form, PWSTR* name);
BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, PWSTR path, DWORD size,
                           GPFIDL_FLAGS flags);
void DragAcceptFiles(HWND window, BOOL accept);
UINT DragQueryFileW(HDROP drop, UINT index, PWSTR name, UINT size);
void DragFinish(HDROP drop);
HRESULT SHAutoComplete(HWND edit, DWORD flags);

}  // namespace platform::sys
