#!/usr/bin/env python3
"""The release exe is fit for release, and the check that says so can tell.

    pe_check_test.py --unsigned EXE --signed EXE [--folder DIR]... [--plain EXE]

--unsigned and --signed are the release build before and after signing;
--folder names the folders the release was built in, which the exe must
not name; --plain is an ordinary (unstripped, time-stamped) build, which
the check must refuse.
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "..", "..", "scripts", "pe_release_check.py")
sys.path.insert(0, os.path.dirname(CHECK))
import pe_release_check  # noqa: E402

ARGS = None


def Run(data, *flags):
    with tempfile.NamedTemporaryFile(suffix=".exe", delete=False) as f:
        f.write(data)
    try:
        done = subprocess.run([sys.executable, CHECK, f.name, *flags],
                              capture_output=True, text=True)
        return done.returncode, done.stdout
    finally:
        os.unlink(f.name)


def Read(path):
    with open(path, "rb") as f:
        return bytearray(f.read())


def Header(data):
    return pe_release_check.Pe(bytes(data))


def StampedHeader(data):
    pe = Header(data)
    struct.pack_into("<I", data, pe.pe + 8, 0x5F000000)
    return data


def StampedResources(data):
    pe = Header(data)
    at = pe.offset(pe.directory(2)[0])
    struct.pack_into("<I", data, at + 4, 0x5F000000)
    return data


def WrongChecksum(data):
    pe = Header(data)
    struct.pack_into("<I", data, pe.checksum_at, pe.checksum ^ 1)
    return data


def NamedDebugSection(data):
    pe = Header(data)
    name_at = pe.optional + struct.unpack_from("<H", data, pe.pe + 4 + 16)[0]
    data[name_at:name_at + 8] = b".debug_i"
    return data


class ReleaseExeTest(unittest.TestCase):
    def test_release_exes_pass(self):
        for what, path, flags in [("unsigned", ARGS.unsigned, []),
                                  ("signed", ARGS.signed, ["--signed"])]:
            with self.subTest(what):
                no_paths = [x for d in ARGS.folder for x in ("--no-path", d)]
                code, out = Run(Read(path), *flags, *no_paths)
                self.assertEqual((code, out), (0, ""))

    def test_checksum_is_the_files_own(self):
        for path in (ARGS.unsigned, ARGS.signed):
            with self.subTest(path):
                data = bytes(Read(path))
                pe = Header(data)
                self.assertNotEqual(pe.checksum, 0)
                self.assertEqual(pe.checksum,
                                 pe_release_check.pe_checksum(data, pe.checksum_at))

    def test_faults_are_found(self):
        unsigned = Read(ARGS.unsigned)
        cases = [
            # (what, data, flags, word the report must hold)
            ("time stamp in the file header", StampedHeader(Read(ARGS.unsigned)), [],
             "time stamp"),
            ("time stamp in the resources", StampedResources(Read(ARGS.unsigned)), [],
             "resource directories carry a time stamp"),
            ("checksum that does not fit", WrongChecksum(Read(ARGS.unsigned)), [],
             "CheckSum"),
            ("a debug section", NamedDebugSection(Read(ARGS.unsigned)), [],
             "debug sections"),
            ("no signature where one is wanted", unsigned, ["--signed"],
             "no Authenticode signature"),
            ("a signature where none is wanted", Read(ARGS.signed), [],
             "signature where none"),
            ("a folder's name inside", unsigned + "/home/builder/src".encode("utf-16-le"),
             ["--no-path", "/home/builder/src"], "names the build's folder"),
            ("no PE file", bytearray(b"MZ" + b"\0" * 100), [], "not a readable"),
        ]
        if ARGS.plain:
            cases.append(("an ordinary build", Read(ARGS.plain), [], "not stripped"))
        for what, data, flags, word in cases:
            with self.subTest(what):
                code, out = Run(data, *flags)
                self.assertEqual(code, 1, out)
                self.assertIn(word, out)


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--unsigned", required=True)
    parser.add_argument("--signed", required=True)
    parser.add_argument("--folder", action="append", default=[])
    parser.add_argument("--plain")
    ARGS, rest = parser.parse_known_args()
    unittest.main(argv=[sys.argv[0]] + rest)
