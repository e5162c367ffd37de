#!/bin/bash
# Runs a Windows test program in a 32-bit Wine prefix (WINEARCH=win32), as
# on 32-bit Windows, where the registry has no WOW6432Node redirection:
#   run-in-win32-prefix.sh PREFIX_DIR PROGRAM.EXE [ARGS...]
# The prefix is made on first use and kept for later runs; its own
# wineserver is stopped at the end.
set -u
prefix=$1
shift
export WINEPREFIX
WINEPREFIX=$(mkdir -p "$prefix" && cd "$prefix" && pwd)
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1' EXIT
if [ ! -f "$WINEPREFIX/.zfx-ready" ]; then
  rm -rf "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.zfx-ready"
fi
# A 32-bit prefix has no syswow64 folder: check that it is one.
[ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] ||
  { echo "$WINEPREFIX is not a 32-bit prefix" >&2; exit 2; }
wine "$@" </dev/null
