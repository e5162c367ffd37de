#!/usr/bin/env bash
# Times the archive component's extraction against Info-ZIP unzip, bsdtar,
# a zlib inflate-only pass (the CPU bound) and a plain copy (for stored
# entries), natively and as the Windows build under Wine, and prints the
# ratios and the peak memory. Not part of the test command.
#
#   bench/zip/run.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
runs=${1:-10}
work="$root/build/zip-bench"
native="$root/build/zip-bench-native"
windows="$root/build/zip-bench-windows"
mkdir -p "$work"

cmake -S . -B "$native" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$native" -j"$(nproc)" --target zipx zip_inflate_only >/dev/null
cmake -S . -B "$windows" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >/dev/null
cmake --build "$windows" -j"$(nproc)" --target zipx >/dev/null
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
  source "$root/scripts/wine-env.sh" "$work/wine"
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

python3 - "$work" "$pk" <<'PY'
import json, os, sys
work, pk = sys.argv[1], sys.argv[2]
def load(name):
    with open(os.path.join(work, name + ".json")) as f:
        return {r["command"]: r for r in json.load(f)["results"]}
def mean(r): return r["mean"]
for p in ("small", "large"):
    r = load(p)
    size = os.path.getsize(os.path.join(pk, p + ".zip")) / 2**20
    o = r["ours"]
    print(f"{p}.zip ({size:.1f} MB packed)")
    for name in ("ours", "bsdtar", "unzip", "inflate-only"):
        x = r[name]
        print(f"  {name:13s} {mean(x)*1000:8.1f} ms  user {x['user']*1000:7.1f} ms"
              f"  sys {x['system']*1000:6.1f} ms")
    print(f"  ours / bsdtar        {mean(o)/mean(r['bsdtar']):.2f}x (target <= 1.0)")
    print(f"  ours / unzip         {mean(o)/mean(r['unzip']):.2f}x")
    print(f"  ours / inflate-only  {mean(o)/mean(r['inflate-only']):.2f}x wall,"
          f" {o['user']/r['inflate-only']['user']:.2f}x user CPU (target <= 1.2)")
    w = load("wine-" + p)
    ow, start = w["ours-wine"], w["wine-start"]
    print(f"  under Wine {mean(ow)*1000:.1f} ms ({mean(start)*1000:.1f} ms of it"
          f" process start): {(mean(ow)-mean(start))/mean(o):.2f}x native")
    with open(os.path.join(work, p + ".rss")) as f:
        print(f"  peak memory (native) {int(f.read().split()[-1])/1024:.1f} MB")
s = load("stored")
print(f"stored.zip: ours {mean(s['ours'])*1000:.1f} ms, copy"
      f" {mean(s['copy'])*1000:.1f} ms: {mean(s['ours'])/mean(s['copy']):.2f}x"
      " (target <= 1.5)")
print(f"  reading + zlib crc32 alone {mean(s['read-crc'])*1000:.1f} ms"
      f" ({mean(s['read-crc'])/mean(s['copy']):.2f}x the copy)")
PY
