#!/bin/bash
# End-to-end benchmark of ZeduzazuFix.exe under Wine, side by side with its
# floors, in one run:
#   repair    pressing Yes -> the finished message, realistic package from a
#             loopback server; against reference.exe (the same platform calls
#             in a row, one process, same Wine) and native curl+unzip+cp
#   start-up  process start -> main window visible; against a trivial window
#   memory    the tool's peak working set, realistic vs. large package
#   old       with --old: an earlier build of the tool, timed in the same
#             rounds as this one (repair and start-up), alternating which of
#             the two goes first
#
#   bench/e2e/run.sh [--build DIR] [--work DIR] [--runs N] [--large-runs N]
#                    [--startup-runs N] [--no-large] [--old REV|EXE]
#                    [--installed big|small] [--profile] [--startup-only]
#
# --startup-only: the start-up rounds only (no repair, no large package).
# --installed: what is installed before each run: "big" (default), signed
# updaters the size of the packaged ones (an earlier release), so that
# reading and checking what is installed costs what it costs in the field;
# "small", the test fixture's 100 kB signed updaters.
# --old: a git revision (built for Windows in a worktree below WORK, which
# is removed again; the build is kept for the next run of the same
# revision) or an already built ZeduzazuFix.exe.
#
# --profile: instead of timing, one start-up and one repair of the tool and
# of reference.exe with Wine's relay trace on the platform calls that matter
# (timestamps per call), summarised by profile.py into WORK/results/profile.
#
# DIR defaults: build/bench-win (configured and built here when needed) and
# /tmp/bench-e2e. JOBS (environment) limits the build's parallel jobs
# (default: all processors). Prints a table of medians and ratios and writes it, with
# every single measurement, to WORK/results.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build="$root/build/bench-win"
work=/tmp/bench-e2e
runs=7
large_runs=3
startup_runs=15
large=1
profile=0
startup_only=0
old=
installed=big
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --large-runs) large_runs=$2; shift 2 ;;
    --startup-runs) startup_runs=$2; shift 2 ;;
    --no-large) large=0; shift ;;
    --old) old=$2; shift 2 ;;
    --installed) installed=$2; shift 2 ;;
    --profile) profile=1; shift ;;
    --startup-only) startup_only=1; shift ;;
    *) echo "usage: $0 [--build DIR] [--work DIR] [--runs N] [--large-runs N] [--startup-runs N] [--no-large] [--old REV|EXE] [--installed big|small] [--profile] [--startup-only]" >&2
       exit 2 ;;
  esac
done

[ "$startup_only" = 1 ] && { runs=0; large=0; }
jobs=${JOBS:-$(nproc)}

log() { printf '[bench] %s\n' "$*" >&2; }
now_ms() { python3 -c 'import time; print("%.1f" % (time.monotonic() * 1000))'; }

# --- build -----------------------------------------------------------------
targets="ZeduzazuFix dummy_updater bench_driver bench_reference
         bench_trivial_window bench_trivial_window_imports bench_updater_6000000 bench_updater_9000000
         bench_updater_5800000 bench_updater_8700000"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
else
  # Configured again, so that targets added since are known.
  cmake "$build" >/dev/null
fi
# shellcheck disable=SC2086
cmake --build "$build" -j"$jobs" --target $targets >/dev/null
e2e="$build/bench/e2e"
tool_exe="$build/ZeduzazuFix.exe"
[ -f "$tool_exe" ] || tool_exe=$(find "$build" -name ZeduzazuFix.exe -not -path '*/CMakeFiles/*' | head -n1)

mkdir -p "$work"
work=$(cd "$work" && pwd)

# The earlier build, when asked for: a file as it is, else a revision built
# here (its tool only) and reused while the revision is the same.
old_exe=
if [ -n "$old" ] && [ -f "$old" ]; then
  old_exe=$(cd "$(dirname "$old")" && pwd)/$(basename "$old")
elif [ -n "$old" ]; then
  old_rev=$(git -C "$root" rev-parse --verify "$old^{commit}")
  old_build="$work/old-build"
  old_exe="$old_build/ZeduzazuFix.exe"
  if [ "$(cat "$old_build/revision" 2>/dev/null)" != "$old_rev" ] ||
     [ ! -f "$old_exe" ]; then
    log "building the tool at ${old_rev:0:12} for the comparison"
    old_src="$work/old-src"
    git -C "$root" worktree remove --force "$old_src" 2>/dev/null || true
    rm -rf "$old_src" "$old_build"
    git -C "$root" worktree add --detach "$old_src" "$old_rev" >/dev/null 2>&1
    cmake -S "$old_src" -B "$old_build" \
        -DCMAKE_TOOLCHAIN_FILE="$old_src/cmake/mingw-i686.cmake" \
        -DCMAKE_BUILD_TYPE=Release >/dev/null
    built=0
    cmake --build "$old_build" -j"$jobs" --target ZeduzazuFix >/dev/null &&
      built=1
    git -C "$root" worktree remove --force "$old_src"
    [ "$built" = 1 ] || { log "the build at $old_rev failed"; exit 1; }
    [ -f "$old_exe" ] || old_exe=$(find "$old_build" -name ZeduzazuFix.exe \
        -not -path '*/CMakeFiles/*' | head -n1)
    echo "$old_rev" >"$old_build/revision"
  fi
fi
results="$work/results"
mkdir -p "$results"
samples="$results/samples.tsv"
: >"$samples"
sample() { printf '%s\t%s\n' "$1" "$2" >>"$samples"; }

# --- Wine, fixture, packages -------------------------------------------------
# shellcheck source=/dev/null
source "$root/scripts/wine-env.sh" "$work/wine" || exit 1
trap zfx_wine_stop EXIT  # until the fuller one below
# shellcheck source=/dev/null
source "$root/scripts/fixture.sh"
# The fixture's functions are written for shells without "set -e": run each
# as a checked step.
step() { "$@" || { log "$1 failed"; exit 1; }; }
step fx_init "$work/fixture" "$build"
trap 'fx_cleanup; zfx_wine_stop' EXIT
step fx_certs
step fx_trust_root
step fx_standard_updaters
step fx_install_delvent

# The updaters in the packages: big, test-signed, verifiable.
updaters="$work/updaters"
mkdir -p "$updaters"
for pair in vupdater:6000000 vupdater9:9000000 installed-vupdater:5800000 \
    installed-vupdater9:8700000; do
  name=${pair%%:*} size=${pair#*:}
  if [ ! -f "$updaters/$name.exe" ] ||
     [ "$e2e/bench_updater_$size.exe" -nt "$updaters/$name.exe" ]; then
    bash "$root/tests/support/sign.sh" "$FX_CERTS" trusted \
        "$e2e/bench_updater_$size.exe" "$updaters/$name.exe"
  fi
done

packages="$work/packages"
mkdir -p "$packages"
# shellcheck source=/dev/null
source "$root/bench/e2e/packages.sh"
log "making the packages"
step make_packages "$packages" "$updaters"

serve_package() { cp "$1" "$FX_SERVER_ROOT/package.zip"; }
step fx_server_start
export ZEDUZAZU_UPDATE_URL="$FX_PACKAGE_URL"

# The tool in a folder of its own: its work folder "Updates" goes beside it.
tool_dir="$work/tool"
mkdir -p "$tool_dir"
cp "$tool_exe" "$tool_dir/ZeduzazuFix.exe"
tool_win=$(zfx_winpath "$tool_dir/ZeduzazuFix.exe")
old_dir="$work/tool-old"
if [ -n "$old_exe" ]; then
  mkdir -p "$old_dir"
  cp "$old_exe" "$old_dir/ZeduzazuFix.exe"
fi
old_win=$(zfx_winpath "$old_dir/ZeduzazuFix.exe")
driver="$e2e/bench_driver.exe"
ref_dir="$work/reference"

# Every run starts from the same disk: no previous work folder (so the tool
# sends nothing to the recycle bin) and the old updaters installed.
reset_disk() {
  rm -rf "$tool_dir/Updates" "$old_dir/Updates" "$ref_dir" "$work/native" \
      "$XDG_DATA_HOME/Trash"
  if [ "$installed" = big ]; then
    cp "$updaters/installed-vupdater.exe" "$FX_DELVENT/vupdater.exe"
    cp "$updaters/installed-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  else
    cp "$FX_UPDATERS/old-vupdater.exe" "$FX_DELVENT/vupdater.exe"
    cp "$FX_UPDATERS/old-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  fi
  mkdir -p "$ref_dir/Updates" "$ref_dir/Delvent"
}

field() { tr -d '\r' <"$1" | sed -n "s/^$2=//p" | head -n1; }

run_tool() {  # run_tool LABEL KIND [old]: one repair, timed by the driver
  local who=tool exe=$tool_win
  [ "${3-}" = old ] && who=old exe=$old_win
  local out="$results/$who-$1.txt"
  reset_disk
  if ! wine "$driver" repair "$exe" >"$out" 2>&1; then
    log "$who run $1 failed:"; cat "$out" >&2; return 1
  fi
  local name
  for name in vupdater.exe vupdater9.exe; do
    cmp -s "$FX_DELVENT/$name" "$updaters/$name" || {
      log "$who run $1: $name was not replaced"; return 1; }
  done
  sample "${who}_repair_$2" "$(field "$out" repair_ms)"
  sample "${who}_peak_ws_kb_$2" "$(field "$out" peak_working_set_kb)"
}

run_tools() {  # run_tools LABEL KIND ROUND: this build, and the old one
  if [ -z "$old_exe" ]; then
    run_tool "$1" "$2"
  elif [ $(($3 % 2)) = 1 ]; then
    run_tool "$1" "$2" old && run_tool "$1" "$2"
  else
    run_tool "$1" "$2" && run_tool "$1" "$2" old
  fi
}

run_reference() {  # run_reference LABEL KIND [--window]
  local out="$results/reference-$1${3-}.txt" prefix=ref
  [ -n "${3-}" ] && prefix=refwin
  reset_disk
  # shellcheck disable=SC2086
  if ! wine "$e2e/bench_reference.exe" ${3-} "$FX_PACKAGE_URL" \
      "$(zfx_winpath "$ref_dir/Updates")" "$(zfx_winpath "$FX_DELVENT")" \
      "$(zfx_winpath "$ref_dir/Delvent")" >"$out" 2>&1; then
    log "reference run $1 failed:"; cat "$out" >&2; return 1
  fi
  local phase
  for phase in total prepare download unpack verify lookup_wait copy; do
    sample "${prefix}_${phase}_$2" "$(field "$out" "${phase}_ms")"
  done
  sample "${prefix}_peak_ws_kb_$2" "$(field "$out" peak_working_set_kb)"
}

run_native() {  # run_native KIND: curl + unzip + cp, no Wine
  local dir="$work/native" start end mid1 mid2
  reset_disk
  mkdir -p "$dir/Updates/UpdaterGuncel" "$dir/Delvent"
  start=$(date +%s%N)
  curl -sSf -o "$dir/Updates/UpdaterGuncel.zip" "$FX_PACKAGE_URL"
  mid1=$(date +%s%N)
  unzip -q -o "$dir/Updates/UpdaterGuncel.zip" -d "$dir/Updates/UpdaterGuncel"
  mid2=$(date +%s%N)
  cp "$dir/Updates/UpdaterGuncel/vupdater.exe" "$dir/Delvent/"
  cp "$dir/Updates/UpdaterGuncel/vupdater9.exe" "$dir/Delvent/"
  end=$(date +%s%N)
  sample "native_total_$1" "$(( (end - start) / 1000 ))e-3"
  sample "native_download_$1" "$(( (mid1 - start) / 1000 ))e-3"
  sample "native_unpack_$1" "$(( (mid2 - mid1) / 1000 ))e-3"
}

start_one() {  # start_one NAME LABEL: one start-up of one program, timed
  local out="$results/startup-$2.txt"
  case "$1" in
    tool) wine "$driver" startup - "$tool_win" >"$out" 2>&1 ;;
    old) wine "$driver" startup - "$old_win" >"$out" 2>&1 ;;
    trivial) wine "$driver" startup 'Zeduzazu Bench Trivial Window' \
        "$(zfx_winpath "$e2e/bench_trivial_window.exe")" >"$out" 2>&1 ;;
    trivial_imports) wine "$driver" startup 'Zeduzazu Bench Trivial Window' \
        "$(zfx_winpath "$e2e/bench_trivial_window_imports.exe")" >"$out" 2>&1 ;;
  esac || { log "$1 start-up $2 failed:"; cat "$out" >&2; return 1; }
  sample "$1_startup" "$(field "$out" startup_ms)"
}

run_startup() {  # run_startup LABEL [ROUND]: each program once, in turn
  # The order turns around every other round, so that no program is always
  # the one that starts right after another Wine process.
  local order="tool ${old_exe:+old} trivial trivial_imports" who
  if [ $((${2:-1} % 2)) = 0 ]; then
    order=$(tr ' ' '\n' <<<"$order" | tac | tr '\n' ' ')
  fi
  for who in $order; do start_one "$who" "$1" || return 1; done
}

# --- profile -----------------------------------------------------------------
# The calls whose entry and return times tell the phases apart.
relay_calls="CreateProcessW;URLDownloadToFileW;DeleteUrlCacheEntryW;WinVerifyTrust
CertVerifyCertificateChainPolicy;CopyFileW;CopyFileExW;MoveFileExW;ReplaceFileW
DeleteFileW;CreateDirectoryW;SHFileOperationW;TaskDialogIndirect;MessageBoxW
CreateWindowExW;ShowWindow;CreateFontIndirectW;SHAutoComplete;RegOpenKeyExW
ImageList_Create;LoadImageW;CoInitialize;CoInitializeEx;OleInitialize;CreateFileW;GetFileAttributesW
CreateMutexW;FlushFileBuffers;GetFinalPathNameByHandleW;FindFirstFileExW
CertGetNameStringW;CryptHashData;BCryptHashData"
if [ "$profile" = 1 ]; then
  serve_package "$packages/realistic.zip"
  run_reference warmup realistic_warmup
  run_tools warmup realistic_warmup 1
  wine reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ \
      /d "$(echo "$relay_calls" | tr '\n' ';')" /f </dev/null >/dev/null 2>&1
  prof="$results/profile"
  mkdir -p "$prof"
  for who in tool ${old_exe:+old} reference startup trivial; do
    reset_disk
    case "$who" in
      tool) WINEDEBUG=+timestamp,+relay,+pid wine "$driver" repair "$tool_win" \
                >"$prof/$who.out" 2>"$prof/$who.trace" || true ;;
      old) WINEDEBUG=+timestamp,+relay,+pid wine "$driver" repair "$old_win" \
                >"$prof/$who.out" 2>"$prof/$who.trace" || true ;;
      reference) WINEDEBUG=+timestamp,+relay,+pid wine "$e2e/bench_reference.exe" \
                "$FX_PACKAGE_URL" "$(zfx_winpath "$ref_dir/Updates")" \
                "$(zfx_winpath "$FX_DELVENT")" \
                "$(zfx_winpath "$ref_dir/Delvent")" >"$prof/$who.out" \
                2>"$prof/$who.trace" || true ;;
      startup) WINEDEBUG=+timestamp,+relay,+pid wine "$driver" startup - \
                "$tool_win" >"$prof/$who.out" 2>"$prof/$who.trace" || true ;;
      trivial) WINEDEBUG=+timestamp,+relay,+pid wine "$driver" startup \
                'Zeduzazu Bench Trivial Window' \
                "$(zfx_winpath "$e2e/bench_trivial_window.exe")" \
                >"$prof/$who.out" 2>"$prof/$who.trace" || true ;;
    esac
    python3 "$root/bench/e2e/profile.py" "$prof/$who.trace" >"$prof/$who.summary"
    log "profile of $who: $prof/$who.summary"
    cat "$prof/$who.out" "$prof/$who.summary" >&2
  done
  exit 0
fi

# --- measurements ------------------------------------------------------------
serve_package "$packages/realistic.zip"
log "warming up (first Wine start of each program, first download)"
if [ "$startup_only" = 0 ]; then
  run_reference warmup realistic_warmup
  run_tools warmup realistic_warmup 1
fi
run_startup warmup
: >"$samples"
# The machine's load (1, 5, 15 minute averages) as the series starts and ends.
load_start=$(cut -d' ' -f1-3 /proc/loadavg)

for i in $(seq "$runs"); do
  log "realistic package, run $i of $runs"
  run_reference "$i" realistic
  run_reference "$i" realistic --window
  run_tools "$i" realistic "$i"
  run_native realistic
done

for i in $(seq "$startup_runs"); do
  log "start-up, run $i of $startup_runs"
  run_startup "$i" "$i"
done

if [ "$large" = 1 ]; then
  serve_package "$packages/large.zip"
  for i in $(seq "$large_runs"); do
    log "large package, run $i of $large_runs"
    run_reference "large-$i" large
    run_tools "large-$i" large "$i"
    run_native large
  done
fi

# --- report ------------------------------------------------------------------
machine="nproc $(nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(wine --version); load average $load_start at the start, $(cut -d' ' -f1-3 /proc/loadavg) at the end"
python3 "$root/bench/e2e/report.py" "$samples" "$machine" \
    "$(stat -c %s "$packages/realistic.zip")" \
    "$( [ "$large" = 1 ] && stat -c %s "$packages/large.zip" || echo 0)" |
  tee "$results/report.md"
