#!/usr/bin/env bash
# Runs one test command under Wine with everything of its own below DIR: a
# Wine prefix (made from the shared template), its wineserver, an X display
# and a recycle bin (scripts/wine-env.sh). Tests run this way do not share
# a folder or a server, so ctest runs them side by side.
#
#   scripts/wine-test.sh DIR COMMAND [ARGS...]
#
# DIR is emptied first. When the command passes, DIR goes away; when it
# fails (or ZFX_KEEP_WINE=1), DIR stays and its place and size are printed.
set -uo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 DIR COMMAND [ARGS...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
dir=$1
shift

# A failed drill can leave immutable files behind.
empty_dir() {
  chattr -R -i "$1" 2>/dev/null
  chmod -R u+w "$1" 2>/dev/null
  rm -rf "$1"
}
empty_dir "$dir"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh" "$dir" || exit 1
trap zfx_wine_stop EXIT  # an interrupted test leaves no server behind

"$@"
rc=$?
zfx_wine_stop
if [ $rc = 0 ] && [ "${ZFX_KEEP_WINE:-0}" != 1 ]; then
  empty_dir "$dir"
else
  # du counts the files the prefix shares with the template only once, with
  # the template: the second figure is what this test itself left.
  echo "wine-test: kept $dir ($(zfx_wine_size "$dir"))" >&2
fi
exit $rc
