#!/usr/bin/env python3
"""Writes SIZE bytes that look like 32-bit x86 code to OUT, deterministically:
  make_code_bytes.py SIZE SEED OUT
Function prologues, moves with small displacements, calls with near targets
and padding, so that deflate compresses it about as well as a real program's
code section (roughly to half), not like zeros or random noise."""
import random
import struct
import sys


def main():
    size, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    chunks = []
    total = 0
    regs = [0x45, 0x4D, 0x55, 0x5D, 0x75, 0x7D]
    while total < size:
        pick = rng.random()
        if pick < 0.06:
            b = b"\x55\x89\xe5\x83\xec" + bytes([rng.choice((8, 12, 16, 24, 40))])
        elif pick < 0.30:
            b = bytes([0x8B, rng.choice(regs), rng.randrange(0, 64, 4)])
        elif pick < 0.45:
            b = bytes([0x89, rng.choice(regs), (-rng.randrange(4, 64, 4)) & 0xFF])
        elif pick < 0.58:
            b = b"\xe8" + struct.pack("<i", rng.randint(-400000, 400000))
        elif pick < 0.66:
            b = b"\xc7\x44\x24" + bytes([rng.randrange(0, 32, 4)]) + \
                struct.pack("<I", rng.choice((0, 1, rng.getrandbits(32))))
        elif pick < 0.76:
            b = bytes([rng.choice((0x74, 0x75, 0xEB, 0x7E, 0x7F)),
                       rng.randrange(256)])
        elif pick < 0.84:
            b = bytes([rng.choice((0x50, 0x51, 0x52, 0x53, 0x56, 0x57))])
        elif pick < 0.90:
            b = b"\xc9\xc3" + b"\x90" * rng.randrange(0, 14)
        elif pick < 0.96:
            b = bytes([0x85, rng.choice((0xC0, 0xC9, 0xD2, 0xDB))])
        else:
            b = b"\x8d\x76\x00\x8d\xbc\x27\x00\x00\x00\x00"
        chunks.append(b)
        total += len(b)
    data = b"".join(chunks)[:size]
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
