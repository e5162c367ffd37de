#!/usr/bin/env python3
"""Writes the benchmark packages, the same bytes on every run of one machine.

small.zip  two PE executables (~6 and ~9 MB, made of the machine's real
           32-bit Windows DLLs), a few small files, a sub-folder
large.zip  ~200 MB over 2,000 files in nested folders, every tenth stored
stored.zip the small package with every entry stored
"""
import os
import random
import sys
import zipfile

PE_DIR = "/usr/lib/i386-linux-gnu/wine/i386-windows"
TEXT_DIRS = ["/usr/share/doc", "/usr/include"]


def pe_pool(limit):
    data = bytearray()
    for name in sorted(os.listdir(PE_DIR)):
        if name.endswith((".dll", ".exe")):
            with open(os.path.join(PE_DIR, name), "rb") as f:
                data += f.read()
            if len(data) >= limit:
                break
    return bytes(data[:limit])


def text_pool(limit):
    data = bytearray()
    for top in TEXT_DIRS:
        for root, dirs, files in sorted(os.walk(top)):
            dirs.sort()
            for name in sorted(files):
                if name.endswith((".h", ".txt", "copyright", ".md")):
                    try:
                        with open(os.path.join(root, name), "rb") as f:
                            data += f.read()
                    except OSError:
                        pass
                if len(data) >= limit:
                    return bytes(data[:limit])
    return bytes(data)


def write(path, entries):
    with zipfile.ZipFile(path, "w") as z:
        for name, data, method in entries:
            info = zipfile.ZipInfo(name, date_time=(2026, 2, 12, 0, 0, 0))
            info.compress_type = method
            info.external_attr = (0o40755 << 16 | 0x10) if name.endswith("/") else (0o644 << 16)
            z.writestr(info, data, compress_type=method, compresslevel=6)


def main(out):
    os.makedirs(out, exist_ok=True)
    pe = pe_pool(40 << 20)
    text = text_pool(8 << 20)
    D, S = zipfile.ZIP_DEFLATED, zipfile.ZIP_STORED
    small = [
        ("vupdater.exe", pe[: 6 << 20], D),
        ("vupdater9.exe", pe[6 << 20 : 15 << 20], D),
        ("readme.txt", text[:4000], D),
        ("version.ini", b"[Version]\r\nNumber=26.02.02\r\n", D),
        ("lang/", b"", S),
        ("lang/tr.lng", text[4000:40000], D),
        ("lang/en.lng", text[40000:70000], D),
    ]
    write(os.path.join(out, "small.zip"), small)
    write(os.path.join(out, "stored.zip"), [(n, d, S) for n, d, _ in small])

    rng = random.Random(20260212)
    large = []
    pools = [pe, text]
    for i in range(2000):
        folder = "pkg/m%02d/s%d" % (i % 40, i % 7)
        # Mostly small files, a few large ones: about 100 KB on average.
        size = min(int(rng.expovariate(1 / 100000)) + 200, 4 << 20)
        pool = pools[0] if rng.random() < 0.7 else pools[1]
        start = rng.randrange(0, len(pool) - size)
        method = S if i % 10 == 0 else D
        large.append(("%s/f%04d.bin" % (folder, i), pool[start : start + size], method))
    write(os.path.join(out, "large.zip"), large)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "packages")
