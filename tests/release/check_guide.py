#!/usr/bin/env python3
"""Every text the program can show or log appears in the support guide.

    check_guide.py [--root DIR] [--guide FILE]

Reads every string literal of the program's sources (src/, .cpp and .h)
and looks for each one in the guide (docs/destek.md), with runs of white
space (line breaks too) taken as one space. A text without a letter is
skipped, and so are the texts below, which nobody ever sees: names of
system functions, libraries, window classes, registry values and files on
disk that no message names. A new message that the guide lacks, in the
window, the log or the archive component, fails this check with its file
and line. So does a picture the guide shows that is not beside it.
"""
import argparse
import glob
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from source_texts import TextsOf  # noqa: E402

NOT_SHOWN = {
    # System functions and libraries looked up at run time.
    "libraries": r"^[A-Za-z0-9_]+\.dll$",
    # Names of system functions: one CamelCase word of several parts
    # (NtCreateFile, RtlDosPathNameToNtPathName_U). A shown text has a space.
    "system functions": r"^(?:[A-Z][a-z0-9]*){2,}(?:_[A-Z])?$",
}
NOT_SHOWN_TEXTS = {
    "system functions": [
        "URLDownloadToFileW", "DeleteUrlCacheEntryW", "GetFinalPathNameByHandleW",
        "GetFileInformationByHandleEx", "SetFileInformationByHandle",
        "TaskDialogIndirect", "IsAppThemed", "RtlGetVersion", "wine_get_version",
        "AddDllDirectory", "WinVerifyTrust", "WTHelperProvDataFromStateData",
        "WTHelperGetProvSignerFromChain", "CertVerifyCertificateChainPolicy",
        "CertGetNameStringW", "CertOpenSystemStoreW", "OpenThemeData",
        "CloseThemeData", "IsThemeBackgroundPartiallyTransparent",
        "DrawThemeParentBackground", "DrawThemeBackground",
        "GetThemeBackgroundContentRect", "SetCursor", "LoadCursorW",
        "SetDefaultDllDirectories", "InitCommonControlsEx", "SetWindowSubclass",
        "RemoveWindowSubclass", "DefSubclassProc", "ImageList_Create",
        "ImageList_Destroy", "ImageList_Add", "ImageList_ReplaceIcon",
        "ImageList_Draw", "NtCreateFile", "RtlDosPathNameToNtPathName_U",
        "RtlFreeUnicodeString",
        "InternetOpenW", "InternetSetOptionW", "InternetCrackUrlW",
        "InternetConnectW", "HttpOpenRequestW", "HttpSendRequestW",
        "HttpQueryInfoW", "InternetReadFile", "InternetCloseHandle",
        "CryptDecodeObjectEx", "CertRDNValueToStrW", "CertGetCertificateChain",
        "CertFreeCertificateChain",
    ],
    "what is sent to the server": ["GET"],
    "window classes, fonts, stores, properties and objects": [
        "TAnaFormF", "ZeduzazuDownloadWatch", "ZeduzazuMessageBoxProc",
        "ZeduzazuPanel", "ZeduzazuFolderEdit", "BUTTON", "STATIC", "EDIT",
        "Tahoma", "ROOT", "Global\\ZeduzazuFix-%08lx-%08lx%08lx",
    ],
    "names compared, never shown": [
        "CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "COM", "LPT",
        ".exe", "*.exe", "safe", "dizin",
    ],
    "files on disk that no message names": [".zip~", ".tmp"],
    "keys of a program's version resource": [
        "VS_VERSION_INFO", "StringFileInfo", "OriginalFilename",
    ],
    "formats and tables": [
        "%04d-%02d-%02d %02d:%02d:%02d ", "0123456789abcdef", "\xef\xbb\xbf",
        "%06lx", "0123456789ABCDEF",
        "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d",
    ],
}


def Flat(text):
    return " ".join(text.split())


def Skipped(text):
    if not re.search(r"[^\W\d_]", text):
        return True
    if any(re.match(p, text) for p in NOT_SHOWN.values()):
        return True
    return any(text in texts for texts in NOT_SHOWN_TEXTS.values())


def Missing(root, guide_text):
    guide = Flat(guide_text)
    missing = []
    files = sorted(glob.glob(os.path.join(root, "src", "**", "*.cpp"), recursive=True) +
                   glob.glob(os.path.join(root, "src", "**", "*.h"), recursive=True))
    if not files:
        raise SystemExit("check_guide: no sources below %s" % root)
    for path in files:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        for line, text in TextsOf(source):
            if Skipped(text) or Flat(text) in guide:
                continue
            missing.append((os.path.relpath(path, root), line, text))
    return missing


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(here)))
    parser.add_argument("--guide")
    args = parser.parse_args()
    guide_path = args.guide or os.path.join(args.root, "docs", "destek.md")
    with open(guide_path, encoding="utf-8") as f:
        guide_text = f.read()
    missing = Missing(args.root, guide_text)
    for path, line, text in missing:
        print("%s:%d: not in %s: %r" % (path, line, os.path.basename(guide_path), text))
    # The pictures it shows lie beside it (and go into the release with it).
    pictures = re.findall(r"\]\(([^)\s]+\.png)\)", guide_text)
    absent = [p for p in pictures
              if not os.path.isfile(os.path.join(os.path.dirname(guide_path), p))]
    for picture in absent:
        print("%s shows %s, which is not beside it" % (os.path.basename(guide_path), picture))
    if missing:
        print("%d texts of the program are missing from the guide" % len(missing))
    if missing or absent or not pictures:
        return 1
    print("every text of the program is in %s" % os.path.basename(guide_path))
    return 0


if __name__ == "__main__":
    sys.exit(main())
