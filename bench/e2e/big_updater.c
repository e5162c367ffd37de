/* A stand-in for a real updater executable of realistic size: it exits with
   0, and its code section carries BENCH_CODE_BYTES (code-like bytes from
   make_code_bytes.py), so signing and verifying hash megabytes as they would
   for the real program. */
#include <stdio.h>

extern const unsigned char bench_code_bytes[];

int main(int argc, char** argv) {
  /* Referencing the bytes keeps them in the file. */
  if (argc > 1 && argv[1][0] == '?') printf("%u\n", bench_code_bytes[0]);
  return 0;
}

/* Last in the file: the assembler stays in .text after it. */
__asm__(
    ".text\n"
    ".globl _bench_code_bytes\n"
    "_bench_code_bytes:\n"
    ".incbin \"" BENCH_CODE_BYTES "\"\n");
