#!/bin/bash
# Runs a Windows test program in a 32-bit Wine prefix (WINEARCH=win32), as
# on 32-bit Windows, where the registry has no WOW6432Node redirection:
#   run-in-win32-prefix.sh PREFIX_DIR PROGRAM.EXE [ARGS...]
# The prefix is a fresh copy of a 32-bit template (scripts/wine-prefix.sh),
# removed again at the end with its own wineserver stopped.
set -u
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/wine-prefix.sh
source "$here/../../scripts/wine-prefix.sh"
prefix=$1
shift
export WINEPREFIX
WINEPREFIX=$(mkdir -p "$prefix" && cd "$prefix" && pwd)
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"' EXIT
make_win32() {
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w || true
}
template=$(zfx_template_path wine32-template)
zfx_ensure_template "$template" make_win32
zfx_copy_template "$template" "$WINEPREFIX"
# A 32-bit prefix has no syswow64 folder: check that it is one.
[ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] ||
  { echo "$WINEPREFIX is not a 32-bit prefix" >&2; exit 2; }
wine "$@" </dev/null
