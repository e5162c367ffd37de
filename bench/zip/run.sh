#!/usr/bin/env bash
# Times the archive component's extraction against Info-ZIP unzip, bsdtar,
# a zlib inflate-only pass (the CPU bound) and a plain copy (for stored
# entries), natively and as the Windows build under Wine, and prints the
# ratios and the peak memory. Not part of the test command.
#
#   bench/zip/run.sh [--build PREFIX] [RUNS]
#
# Times are medians of RUNS runs (default 10), each ratio with a 95 %
# bootstrap interval. PREFIX (default build/zip-bench) is the work folder;
# the builds go to PREFIX-native and PREFIX-windows. JOBS (environment)
# limits the build's parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
prefix="$root/build/zip-bench"
if [ "${1-}" = --build ]; then
  prefix=$(realpath -m "$2")
  shift 2
fi
runs=${1:-10}
jobs=${JOBS:-$(nproc)}
work="$prefix"
native="$prefix-native"
windows="$prefix-windows"
mkdir -p "$work"

cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j"$jobs" --target zipx zip_inflate_only >/dev/null
cmake -S . -B "$windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$windows" -j"$jobs" --target zipx >/dev/null
zipx="$native/tools/zipx/zipx"
inflate="$native/bench/zip/zip_inflate_only"
zipx_exe="$windows/tools/zipx/zipx.exe"

[ -f "$work/packages/large.zip" ] ||
  python3 "$root/bench/zip/make_packages.py" "$work/packages"
pk="$work/packages"
out="$work/out"
fresh="rm -rf '$out' && mkdir -p '$out'"

bench() {  # bench NAME COMMAND...: hyperfine with a fresh output folder
  local name=$1
  shift
  hyperfine -w 2 -r "$runs" -S bash --prepare "$fresh" \
    --export-json "$work/$name.json" "$@" >"$work/$name.txt"
}

for p in small large; do
  bench "$p" -n ours "$zipx $pk/$p.zip $out" \
    -n bsdtar "bsdtar -xf $pk/$p.zip -C $out" \
    -n unzip "unzip -qo $pk/$p.zip -d $out" \
    -n inflate-only "$inflate $pk/$p.zip"
done
bench stored -n ours "$zipx $pk/stored.zip $out" \
  -n copy "cp $pk/stored.zip $out/" \
  -n read-crc "$inflate $pk/stored.zip"

# The Windows build under Wine, with a warm server so process start is
# about 20 ms (a cold one costs seconds); "wine-start" is zipx.exe printing
# its usage, the cost of starting a process at all.
(
  # shellcheck source=scripts/wine-env.sh
  source "$root/scripts/wine-env.sh" "$work/wine" || exit 1
  trap zfx_wine_stop EXIT
  wout=$(zfx_winpath "$work")\\out
  for p in small large; do
    bench "wine-$p" -n ours-wine \
      "wine $zipx_exe '$(zfx_winpath "$pk/$p.zip")' '$wout' </dev/null" \
      -n wine-start "wine $zipx_exe </dev/null 2>/dev/null; true"
  done
  zfx_wine_stop
)

for p in small large; do
  /usr/bin/time -f %M "$zipx" "$pk/$p.zip" "$(eval "$fresh" && echo "$out")" \
    2>"$work/$p.rss"
done

python3 - "$work" "$pk" "$runs" <<'PY'
import json, os, random, statistics, sys
work, pk, runs = sys.argv[1], sys.argv[2], sys.argv[3]
def load(name):
    with open(os.path.join(work, name + ".json")) as f:
        return {r["command"]: r for r in json.load(f)["results"]}
def med(r): return r["median"]
def interval(a, b):
    """95 % bootstrap interval of median(a) / median(b) (hyperfine runs one
    command after the other, so the series are resampled apart)."""
    rng = random.Random(1)
    ratios = sorted(
        statistics.median(rng.choices(a["times"], k=len(a["times"]))) /
        statistics.median(rng.choices(b["times"], k=len(b["times"])))
        for _ in range(4000))
    return f"95 % {ratios[99]:.2f}-{ratios[3899]:.2f}"
def ratio(a, b): return f"{med(a)/med(b):.2f}x ({interval(a, b)})"
print(f"medians of {runs} runs each")
for p in ("small", "large"):
    r = load(p)
    size = os.path.getsize(os.path.join(pk, p + ".zip")) / 2**20
    o = r["ours"]
    print(f"{p}.zip ({size:.1f} MB packed)")
    for name in ("ours", "bsdtar", "unzip", "inflate-only"):
        x = r[name]
        print(f"  {name:13s} {med(x)*1000:8.1f} ms  user {x['user']*1000:7.1f} ms"
              f"  sys {x['system']*1000:6.1f} ms (means)")
    print(f"  ours / bsdtar        {ratio(o, r['bsdtar'])} (target <= 1.0)")
    print(f"  ours / unzip         {ratio(o, r['unzip'])}")
    print(f"  ours / inflate-only  {ratio(o, r['inflate-only'])} wall,"
          f" {o['user']/r['inflate-only']['user']:.2f}x user CPU (target <= 1.2)")
    w = load("wine-" + p)
    ow, start = w["ours-wine"], w["wine-start"]
    print(f"  under Wine {med(ow)*1000:.1f} ms ({med(start)*1000:.1f} ms of it"
          f" process start): {(med(ow)-med(start))/med(o):.2f}x native")
    with open(os.path.join(work, p + ".rss")) as f:
        print(f"  peak memory (native) {int(f.read().split()[-1])/1024:.1f} MB")
s = load("stored")
print(f"stored.zip: ours {med(s['ours'])*1000:.1f} ms, copy"
      f" {med(s['copy'])*1000:.1f} ms: {ratio(s['ours'], s['copy'])}"
      " (target <= 1.5)")
print(f"  reading + zlib crc32 alone {med(s['read-crc'])*1000:.1f} ms"
      f" ({ratio(s['read-crc'], s['copy'])} the copy)")
PY
