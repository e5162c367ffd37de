/* A DLL that no system folder holds, built beside the test program: the
   system library loader must not find it there. */
__declspec(dllexport) int zfx_planted(void) { return 1; }
