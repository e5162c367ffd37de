#!/bin/bash
# The tool's transfer against its floor, a plain Winsock read of the same
# bytes, under Wine from a loopback server: an 8 MB and an 81 MB package,
# the two programs interleaved (which goes first alternates by round).
#
#   bench/e2e/download.sh [--build DIR] [--work DIR] [--runs N]
#
# DIR: a Windows build holding bench/e2e/bench_download.exe (default
# build/windows). Prints, per size, each side's median and the ratio's 95 %
# bootstrap interval, and writes every sample to WORK/download-samples.tsv.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/windows"
work=/tmp/bench-download
runs=9
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--runs N]" >&2; exit 2 ;;
  esac
done
exe="$build/bench/e2e/bench_download.exe"
[ -f "$exe" ] || { echo "download.sh: $exe not built" >&2; exit 1; }
rm -rf "$work" && mkdir -p "$work/served" "$work/out"
# shellcheck source=scripts/wine-env.sh
source "$root/scripts/wine-env.sh" "$work/wine"
trap zfx_wine_stop EXIT
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1

# Stored archives of random bytes: the archive check passes, nothing
# compresses on the way.
python3 - "$work/served" <<'PY'
import os, sys, zipfile
for name, size in (("8mb.zip", 8_000_000), ("81mb.zip", 81_000_000)):
    with zipfile.ZipFile(os.path.join(sys.argv[1], name), "w",
                         zipfile.ZIP_STORED) as z:
        z.writestr("vupdater.exe", os.urandom(size))
PY

samples="$work/download-samples.tsv"
: >"$samples"
one() {  # one MODE NAME ROUND
  local out="$work/out/$1-$2-$3"
  rm -f "$out.zip"
  wine "$exe" "$1" "$ZFX_TEST_SERVER/file/$2" "$(printf 'Z:%s' "$out.zip" | tr / '\\')" \
    >"$out.txt" 2>&1 || { echo "download.sh: $1 $2 failed" >&2; cat "$out.txt" >&2; return 1; }
  cmp -s "$out.zip" "$work/served/$2" || { echo "download.sh: $1 $2: bytes differ" >&2; return 1; }
  printf '%s\t%s\t%s\n' "$1" "$2" "$(tr -d '\r' <"$out.txt" | sed -n 's/^download_ms=//p')" >>"$samples"
  rm -f "$out.zip"
}
rounds() {
  local name round
  for name in 8mb.zip 81mb.zip; do
    one tool "$name" warmup && one socket "$name" warmup
    : >"$samples"
  done
  for round in $(seq "$runs"); do
    for name in 8mb.zip 81mb.zip; do
      if [ $((round % 2)) = 1 ]; then
        one tool "$name" "$round" && one socket "$name" "$round"
      else
        one socket "$name" "$round" && one tool "$name" "$round"
      fi
    done
  done
}
export -f one rounds
export exe work samples runs
bash "$root/tests/support/with-server.sh" "$work/served" bash -c rounds

python3 - "$samples" "$root/bench/e2e" <<'PY'
import statistics, sys
sys.path.insert(0, sys.argv[2])
from report import ratio_interval
rows = [l.split("\t") for l in open(sys.argv[1]).read().splitlines() if l]
for name in ("8mb.zip", "81mb.zip"):
    tool = [float(r[2]) for r in rows if r[0] == "tool" and r[1] == name]
    sock = [float(r[2]) for r in rows if r[0] == "socket" and r[1] == name]
    low, high = ratio_interval(tool, sock)
    print("%-9s tool %7.1f ms  socket %7.1f ms  ratio %.2fx (95 %% %.2f-%.2f, n=%d)"
          % (name, statistics.median(tool), statistics.median(sock),
             statistics.median(tool) / statistics.median(sock), low, high,
             len(tool)))
PY
