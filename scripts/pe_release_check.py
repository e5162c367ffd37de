#!/usr/bin/env python3
"""Checks that a 32-bit Windows executable is fit to be released.

    pe_release_check.py EXE [--signed] [--no-path TEXT]...

Fit means:
  - no time stamp: the file header's, the resource directories' and any
    debug or export directory's TimeDateStamp are 0;
  - stripped: no COFF symbol table, no debug section, no debug directory;
  - the optional header's CheckSum is the file's PE checksum (the one
    Windows computes), so it follows from the bytes alone;
  - an Authenticode signature (certificate table) exactly when --signed;
  - none of the given texts (folders of the build) anywhere in the file,
    in UTF-8 or UTF-16.
Prints one line per problem and exits 1 when there is any, else 0.
"""
import argparse
import struct
import sys


class Pe:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        self.pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[self.pe:self.pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = self.pe + 4
        (self.machine, self.section_count, self.timestamp, self.symbols_at,
         self.symbol_count, optional_size, _) = struct.unpack_from(
             "<HHIIIHH", data, coff)
        self.optional = coff + 20
        magic = struct.unpack_from("<H", data, self.optional)[0]
        if magic != 0x10B:
            raise ValueError("not a 32-bit (PE32) image: magic 0x%x" % magic)
        self.checksum_at = self.optional + 64
        self.checksum = struct.unpack_from("<I", data, self.checksum_at)[0]
        count = struct.unpack_from("<I", data, self.optional + 92)[0]
        self.directories = [
            struct.unpack_from("<II", data, self.optional + 96 + 8 * i)
            for i in range(min(count, 16))
        ]
        self.sections = []
        at = self.optional + optional_size
        for _ in range(self.section_count):
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            vsize, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append((name, rva, max(vsize, raw_size), raw_at))
            at += 40

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def offset(self, rva):
        for _, start, size, raw_at in self.sections:
            if start <= rva < start + size:
                return raw_at + rva - start
        raise ValueError("address 0x%x lies in no section" % rva)


def pe_checksum(data, checksum_at):
    """The PE checksum: 16-bit one's-complement-style sum plus the length."""
    total = 0
    padded = data + (b"\0" if len(data) % 2 else b"")
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
    # The checksum field itself counts as zero.
    for (word,) in struct.iter_unpack("<H", data[checksum_at:checksum_at + 4]):
        total -= word
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def resource_stamps(pe):
    """(offset, TimeDateStamp) of every resource directory."""
    rva, size = pe.directory(2)
    if not size:
        return []
    base = pe.offset(rva)
    found, todo, seen = [], [0], set()
    while todo:
        at = todo.pop()
        if at in seen:
            continue
        seen.add(at)
        stamp = struct.unpack_from("<I", pe.data, base + at + 4)[0]
        found.append((base + at, stamp))
        named, numbered = struct.unpack_from("<HH", pe.data, base + at + 12)
        for i in range(named + numbered):
            _, target = struct.unpack_from("<II", pe.data, base + at + 16 + 8 * i)
            if target & 0x80000000:
                todo.append(target & 0x7FFFFFFF)
    return found


def problems(data, signed, no_paths):
    pe = Pe(data)
    found = []
    if pe.timestamp:
        found.append("the file header carries a time stamp (0x%08x)" % pe.timestamp)
    if pe.symbols_at or pe.symbol_count:
        found.append("a COFF symbol table is left (%d symbols): not stripped"
                     % pe.symbol_count)
    debug_sections = [name for name, *_ in pe.sections
                      if name.startswith(".debug") or name.startswith("/")]
    if debug_sections:
        found.append("debug sections are left: %s" % ", ".join(debug_sections))
    if pe.directory(6)[1]:
        found.append("a debug directory is left")
    rva, size = pe.directory(0)
    if size:
        stamp = struct.unpack_from("<I", data, pe.offset(rva) + 4)[0]
        if stamp:
            found.append("the export directory carries a time stamp")
    stamped = [at for at, stamp in resource_stamps(pe) if stamp]
    if stamped:
        found.append("%d resource directories carry a time stamp" % len(stamped))
    expected = pe_checksum(data, pe.checksum_at)
    if pe.checksum != expected:
        found.append("the CheckSum field is 0x%08x; the file's checksum is 0x%08x"
                     % (pe.checksum, expected))
    has_signature = pe.directory(4)[1] != 0
    if signed and not has_signature:
        found.append("no Authenticode signature")
    if not signed and has_signature:
        found.append("an Authenticode signature where none was expected")
    for text in no_paths:
        for encoded in (text.encode("utf-8"), text.encode("utf-16-le")):
            if encoded in data:
                found.append("the file names the build's folder %s" % text)
                break
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("exe")
    parser.add_argument("--signed", action="store_true")
    parser.add_argument("--no-path", action="append", default=[])
    args = parser.parse_args()
    with open(args.exe, "rb") as f:
        data = f.read()
    try:
        found = problems(data, args.signed, args.no_path)
    except (ValueError, struct.error) as error:
        found = ["not a readable 32-bit PE file: %s" % error]
    for line in found:
        print("%s: %s" % (args.exe, line))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
