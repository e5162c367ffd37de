/* A tiny Windows program that stands in for an updater executable in the
   tests: it exits with 0. Its stamp region lets sign.sh make two signed
   copies with different bytes. */
#include <stdio.h>

/* sign.sh finds the marker and writes up to 32 bytes after it. */
volatile const char zfx_stamp_region[] =
    "ZFX-STAMP-REGION:"
    "................................";

int main(int argc, char** argv) {
  /* Reading the region keeps it in the file. */
  if (argc > 1 && argv[1][0] == '?') puts((const char*)zfx_stamp_region);
  return 0;
}
