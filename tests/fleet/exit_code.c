/* Stands in for the tool where a script's handling of every exit code is
   tried: exits with the number in the environment variable ZFX_TEST_CODE. */
#include <stdlib.h>

int main(void) {
  const char* code = getenv("ZFX_TEST_CODE");
  return code ? atoi(code) : 99;
}
