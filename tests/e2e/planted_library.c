/* A DLL planted beside the tool, as a downloaded file could be, under the
   name of a system DLL (uxtheme.dll, urlmon.dll, ...). The tool must never
   load it: when it is loaded anyway, DllMain leaves the file "<this DLL's
   path>.loaded", which the tests look for. Its exports are the visual-style
   calls a program makes, all failing, so that a program that imports
   uxtheme still starts with it in place of uxtheme.dll. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID reserved) {
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[MAX_PATH + 16];
    DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
      lstrcatW(path, L".loaded");
      HANDLE marker = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, NULL);
      if (marker != INVALID_HANDLE_VALUE) CloseHandle(marker);
    }
  }
  return TRUE;
}

__declspec(dllexport) BOOL WINAPI IsAppThemed(void) { return FALSE; }
__declspec(dllexport) BOOL WINAPI IsThemeActive(void) { return FALSE; }
__declspec(dllexport) HANDLE WINAPI OpenThemeData(HWND w, LPCWSTR c) {
  (void)w;
  (void)c;
  return NULL;
}
__declspec(dllexport) HRESULT WINAPI CloseThemeData(HANDLE t) {
  (void)t;
  return E_HANDLE;
}
__declspec(dllexport) BOOL WINAPI IsThemeBackgroundPartiallyTransparent(
    HANDLE t, int part, int state) {
  (void)t;
  (void)part;
  (void)state;
  return FALSE;
}
__declspec(dllexport) HRESULT WINAPI DrawThemeParentBackground(HWND w, HDC dc,
                                                                const RECT* r) {
  (void)w;
  (void)dc;
  (void)r;
  return E_NOTIMPL;
}
__declspec(dllexport) HRESULT WINAPI DrawThemeBackground(HANDLE t, HDC dc,
                                                          int part, int state,
                                                          const RECT* r,
                                                          const RECT* clip) {
  (void)t;
  (void)dc;
  (void)part;
  (void)state;
  (void)r;
  (void)clip;
  return E_NOTIMPL;
}
__declspec(dllexport) HRESULT WINAPI GetThemeBackgroundContentRect(
    HANDLE t, HDC dc, int part, int state, const RECT* bounds, RECT* content) {
  (void)t;
  (void)dc;
  (void)part;
  (void)state;
  (void)bounds;
  (void)content;
  return E_NOTIMPL;
}
