#include "ui/common_controls.h"

namespace ui::comctl {
namespace {

HMODULE Library() {
  // By name, so that the manifest's activation context picks version 6.
  static const HMODULE library = LoadLibraryW(L"comctl32.dll");
  return library;
}

template <typename Fn>
Fn Function(const char* name) {
  const HMODULE library = Library();
  if (!library) return nullptr;
  // Through void*: FARPROC converts to no other function type without a
  // warning.
  return reinterpret_cast<Fn>(
      reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  static const auto fn = Function<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(
      "InitCommonControlsEx");
  return fn ? fn(controls) : FALSE;
}

BOOL SetWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id,
                       DWORD_PTR data) {
  static const auto fn =
      Function<BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR)>(
          "SetWindowSubclass");
  return fn ? fn(window, proc, id, data) : FALSE;
}

BOOL RemoveWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id) {
  static const auto fn = Function<BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR)>(
      "RemoveWindowSubclass");
  return fn ? fn(window, proc, id) : FALSE;
}

LRESULT DefSubclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp) {
  static const auto fn = Function<LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM)>(
      "DefSubclassProc");
  return fn ? fn(window, message, wp, lp) : 0;
}

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial,
                            int grow) {
  static const auto fn = Function<HIMAGELIST(WINAPI*)(int, int, UINT, int, int)>(
      "ImageList_Create");
  return fn ? fn(cx, cy, flags, initial, grow) : nullptr;
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  static const auto fn =
      Function<BOOL(WINAPI*)(HIMAGELIST)>("ImageList_Destroy");
  return fn ? fn(list) : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
  static const auto fn =
      Function<int(WINAPI*)(HIMAGELIST, HBITMAP, HBITMAP)>("ImageList_Add");
  return fn ? fn(list, image, mask) : -1;
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon) {
  static const auto fn = Function<int(WINAPI*)(HIMAGELIST, int, HICON)>(
      "ImageList_ReplaceIcon");
  return fn ? fn(list, index, icon) : -1;
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y,
                    UINT style) {
  static const auto fn =
      Function<BOOL(WINAPI*)(HIMAGELIST, int, HDC, int, int, UINT)>(
          "ImageList_Draw");
  return fn ? fn(list, index, dc, x, y, style) : FALSE;
}

}  // namespace ui::comctl
