#!/usr/bin/env bash
# Times this build's zipx.exe against the one of an earlier revision under
# Wine, on the large package (2,000 files, ~200 MB), interleaved round by
# round, and prints the medians of the wall time and of the CPU time (the
# Windows process and the prefix's wineserver) with the ratios' 95 %
# bootstrap intervals. Not part of the test command.
#
#   bench/zip/compare.sh [--build PREFIX] [--package small|large] REV [RUNS]
#
# REV is a git revision (built in a worktree that is removed again) or an
# already built zipx.exe; further builds to time beside them can be named
# in EXTRA ("name=path.exe ..."). RUNS rounds (default 10). PREFIX (default
# build/zip-compare) holds the packages, the builds, the Wine prefix and
# the samples. JOBS (environment) limits the build's parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
prefix="$root/build/zip-compare"
package=large
while [ $# -gt 0 ]; do
  case $1 in
    --build) prefix=$(realpath -m "$2"); shift 2 ;;
    --package) package=$2; shift 2 ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { sed -n 2,15p "$0"; exit 2; }
old=$1
runs=${2:-10}
jobs=${JOBS:-4}
mkdir -p "$prefix"

toolchain="-DCMAKE_TOOLCHAIN_FILE=$root/cmake/mingw-i686.cmake"
cmake -S . -B "$prefix/new" -DCMAKE_BUILD_TYPE=Release "$toolchain" >/dev/null
cmake --build "$prefix/new" -j"$jobs" --target zipx >/dev/null
new_exe="$prefix/new/tools/zipx/zipx.exe"

if [ -f "$old" ]; then
  old_exe=$(realpath "$old")
else
  rev=$(git rev-parse --short "$old")
  old_exe="$prefix/old-$rev/tools/zipx/zipx.exe"
  if [ ! -f "$old_exe" ]; then
    tree="$prefix/tree-$rev"
    git worktree add --detach "$tree" "$rev" >/dev/null 2>&1
    cmake -S "$tree" -B "$prefix/old-$rev" -DCMAKE_BUILD_TYPE=Release \
      "-DCMAKE_TOOLCHAIN_FILE=$tree/cmake/mingw-i686.cmake" >/dev/null
    cmake --build "$prefix/old-$rev" -j"$jobs" --target zipx >/dev/null
    git worktree remove --force "$tree"
  fi
fi

[ -f "$prefix/packages/large.zip" ] ||
  python3 "$root/bench/zip/make_packages.py" "$prefix/packages"

# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh" "$prefix/wine" || exit 1
trap zfx_wine_stop EXIT
# shellcheck disable=SC2086  # EXTRA is a list of words
python3 "$root/bench/zip/interleave.py" --runs "$runs" \
  --package "$prefix/packages/$package.zip" --out "$prefix/results" \
  old="$old_exe" new="$new_exe" ${EXTRA:-}
