// The common-controls calls of the windowing layer, bound at their first
// use instead of being imported: the library's start loads other system
// DLLs by name, which must happen only after the program has narrowed the
// DLL search to the system folder (platform/system_library.h). The library
// itself is found through the program's manifest (version 6).
#pragma once

#include <windows.h>
// commctrl.h needs the types of windows.h.
#include <commctrl.h>

namespace ui::comctl {

/// As the functions of the same names; each fails (FALSE, nullptr, -1, 0)
/// when the library or the function cannot be had.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
BOOL SetWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id,
                       DWORD_PTR data);
BOOL RemoveWindowSubclass(HWND window, SUBCLASSPROC proc, UINT_PTR id);
LRESULT DefSubclassProc(HWND window, UINT message, WPARAM wp, LPARAM lp);
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial,
                            int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask);
int ImageList_ReplaceIcon(HIMAGELIST list, int index, HICON icon);
BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y,
                    UINT style);

}  // namespace ui::comctl
