/*
 * Forwards each call to the system's function of the same name, which is looked up on the first
 * call and kept in a static local of the wrapper. Later calls go straight through that pointer. A
 * lookup that gave null is kept as well, so that wrapper goes on returning its failure value for
 * the rest of the process.
 */
#include "platform/shell_calls.h"

#include <shlwapi.h>

#include "platform/system_library.h"

namespace platform::sys {

// Each binds once, whichever thread asks first.
#define ZFX_BIND(library, name, type) \
  static const auto fn = SystemFunction<type>(library, #name)

HRESULT CoInitializeEx(void* reserved, DWORD flags) {
  ZFX_BIND(L"ole32.dll", CoInitializeEx, HRESULT(WINAPI*)(void*, DWORD));
  // A failure code here also keeps CoInitializeScope from calling CoUninitialize for an
  // initialisation that never happened.
  return fn ? fn(reserved, flags) : E_FAIL;
}

void CoUninitialize() {
  ZFX_BIND(L"ole32.dll", CoUninitialize, void(WINAPI*)());
  if (fn) fn();
}

HRESULT CoCreateInstance(REFCLSID classId, IUnknown* outer, DWORD context,
                         REFIID interfaceId, void** object) {
  ZFX_BIND(L"ole32.dll", CoCreateInstance,
           HRESULT(WINAPI*)(REFCLSID, IUnknown*, DWORD, REFIID, void**));
  if (fn) return fn(classId, outer, context, interfaceId, object);
  // Cleared as COM callers expect on failure, so that none releases an uninitialised pointer.
  if (object) *object = nullptr;
  return E_FAIL;
}

void CoTaskMemFree(void* memory) {
  ZFX_BIND(L"ole32.dll", CoTaskMemFree, void(WINAPI*)(void*));
  if (fn) fn(memory);
}

HRESULT OleInitialize(void* reserved) {
  ZFX_BIND(L"ole32.dll", OleInitialize, HRESULT(WINAPI*)(void*));
  return fn ? fn(reserved) : E_FAIL;
}

void OleUninitialize() {
  ZFX_BIND(L"ole32.dll", OleUninitialize, void(WINAPI*)());
  if (fn) fn();
}

int SHFileOperationW(SHFILEOPSTRUCTW* operation) {
  ZFX_BIND(L"shell32.dll", SHFileOperationW, int(WINAPI*)(SHFILEOPSTRUCTW*));
  // Zero would mean success for this function, so the fallback has to be a non-zero code.
  return fn ? fn(operation) : ERROR_PROC_NOT_FOUND;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info) {
  ZFX_BIND(L"shell32.dll", SHBrowseForFolderW,
           PIDLIST_ABSOLUTE(WINAPI*)(BROWSEINFOW*));
  // Null is also what a cancelled dialog returns, so callers handle both alike.
  return fn ? fn(info) : nullptr;
}

HRESULT SHGetNameFromIDList(PCIDLIST_ABSOLUTE item, SIGDN form, PWSTR* name) {
  ZFX_BIND(L"shell32.dll", SHGetNameFromIDList,
           HRESULT(WINAPI*)(PCIDLIST_ABSOLUTE, SIGDN, PWSTR*));
  if (fn) return fn(item, form, name);
  // Leaves the caller a null name, not an indeterminate pointer it might read or free.
  if (name) *name = nullptr;
  return E_FAIL;
}

BOOL SHGetPathFromIDListEx(PCIDLIST_ABSOLUTE item, PWSTR path, DWORD size,
                           GPFIDL_FLAGS flags) {
  ZFX_BIND(L"shell32.dll", SHGetPathFromIDListEx,
           BOOL(WINAPI*)(PCIDLIST_ABSOLUTE, PWSTR, DWORD, GPFIDL_FLAGS));
  return fn ? fn(item, path, size, flags) : FALSE;
}

void DragAcceptFiles(HWND window, BOOL accept) {
  ZFX_BIND(L"shell32.dll", DragAcceptFiles, void(WINAPI*)(HWND, BOOL));
  if (fn) fn(window, accept);
}

UINT DragQueryFileW(HDROP drop, UINT index, PWSTR name, UINT size) {
  ZFX_BIND(L"shell32.dll", DragQueryFileW,
           UINT(WINAPI*)(HDROP, UINT, PWSTR, UINT));
  // As a file count, 0 means nothing was dropped; as a length, it means no name was copied.
  return fn ? fn(drop, index, name, size) : 0;
}

void DragFinish(HDROP drop) {
  ZFX_BIND(L"shell32.dll", DragFinish, void(WINAPI*)(HDROP));
  if (fn) fn(drop);
}

HRESULT SHAutoComplete(HWND edit, DWORD flags) {
  ZFX_BIND(L"shlwapi.dll", SHAutoComplete, HRESULT(WINAPI*)(HWND, DWORD));
  return fn ? fn(edit, flags) : E_FAIL;
}

#undef ZFX_BIND

}  // namespace platform::sys
