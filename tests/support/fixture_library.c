/* A tiny Windows DLL: a signed library that is not a program, for the
   tests of the updater check. */
#include <windows.h>

__declspec(dllexport) int zfx_fixture_value(void) { return 42; }

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
