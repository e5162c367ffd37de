#!/usr/bin/env bash
# Runs every test: the portable code natively, under ASan+UBSan and under a
# short fuzzing run, then the Windows build (unit tests, platform tests and
# the end-to-end drills of the real program) under Wine, each Wine test in a
# fresh prefix of its own. Exits non-zero when anything fails.
#
# Two lanes run side by side: the host builds and their tests, and the
# Windows build and its tests. Each step's output is printed, whole, when the
# step ends, with the time it took; while steps run, a line every 30 s says
# which and how far. Builds and ctest use as many jobs as there are cores.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }

jobs=$(nproc)
logs="$root/build/test-steps"
rm -rf "$logs"
mkdir -p "$logs"
started=$(date +%s)

# step NAME COMMAND...: the command's output goes to its own log, printed when
# it ends; its result is a line in $logs/results.
step() {
  local name=$1 file
  shift
  file="$logs/$(tr -c 'A-Za-z0-9\n' _ <<<"$name").log"
  local t0 rc
  t0=$(date +%s)
  echo "$name" >"$file.running"
  "$@" >"$file" 2>&1
  rc=$?
  rm -f "$file.running"
  local took=$(($(date +%s) - t0))
  (
    flock 9
    echo "==== $name"
    cat "$file"
    if [ $rc = 0 ]; then
      echo "==== $name: passed in ${took} s"
      echo "passed $name" >>"$logs/results"
    else
      echo "==== FAILED: $name (after ${took} s)"
      echo "failed $name" >>"$logs/results"
    fi
  ) 9>"$logs/print.lock"
  return $rc
}

# Every 30 s: the steps running, and for ctest how many of its tests ended.
# Under the printing lock: a step that just ended is printed, not listed.
progress() {
  while sleep 30; do
    (
      flock 9
      line=""
      for f in "$logs"/*.running; do
        [ -e "$f" ] || continue
        line+="${line:+; }$(cat "$f")"
        ended=$(grep -cE '^ *[0-9]+/[0-9]+ Test +#' "${f%.running}" 2>/dev/null)
        total=$(grep -oE '^ *[0-9]+/[0-9]+ Test' "${f%.running}" 2>/dev/null |
          tail -n1 | sed -E 's/^ *[0-9]+\/([0-9]+).*/\1/')
        [ "${ended:-0}" -gt 0 ] && line+=" ($ended of $total tests ended)"
      done
      [ -z "$line" ] || echo "---- $(($(date +%s) - started)) s: running: $line"
    ) 9>"$logs/print.lock"
  done
}

build() {  # build DIR CMAKE-ARGS...; a warning in our code fails the build
  local dir=$1
  shift
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DZEDUZAZU_WERROR=ON "$@" >"$dir/configure.log" 2>&1 \
    || { tail -40 "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" >"$dir/build.log" 2>&1 \
    || { grep -E 'error|Error' "$dir/build.log" | head -40; return 1; }
  # Warnings outside our code (GoogleTest's) are reported, not hidden.
  grep -E 'warning:' "$dir/build.log" | sort -u | head -40 || true
}

mkdir -p build

# The archive component writes on a worker thread: its tests once more
# under ThreadSanitizer (only those, in their own build).
tsan_tests() {
  local dir=build/tsan
  mkdir -p "$dir"
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEDUZAZU_WERROR=ON \
    -DCMAKE_CXX_FLAGS=-fsanitize=thread -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread \
    >"$dir/configure.log" 2>&1 || { tail -40 "$dir/configure.log"; return 1; }
  cmake --build "$dir" -j"$jobs" --target zip_tests >"$dir/build.log" 2>&1 \
    || { grep -E 'error|Error' "$dir/build.log" | head -40; return 1; }
  TSAN_OPTIONS=halt_on_error=1 "$dir/tests/zip/zip_tests"
}

fuzz_build() (
  export CC=clang-14 CXX=clang++-14
  build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEDUZAZU_FUZZ=ON
)

# The support guide holds every text the program can show or log.
guide_check() {
  python3 tests/release/guide_check_test.py && python3 tests/release/check_guide.py
}

host_lane() {
  step "native build" build build/native -DCMAKE_BUILD_TYPE=Debug &&
    step "native tests" ctest --test-dir build/native --output-on-failure -j"$jobs"
  step "support guide: every message" guide_check
  step "sanitizer build" build build/asan -DCMAKE_BUILD_TYPE=Debug -DZEDUZAZU_SANITIZE=ON &&
    step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
      ctest --test-dir build/asan --output-on-failure -j"$jobs"
  step "thread sanitizer (archive tests)" tsan_tests
  step "fuzz build" fuzz_build &&
    step "fuzz run" ctest --test-dir build/fuzz --output-on-failure -L fuzz --no-tests=error
}

windows_tests() {
  # Each Wine test makes its own prefix, display and recycle bin
  # (scripts/wine-test.sh). A test added with a plain add_test still finds
  # one here, shared, fresh for this run; RUN_SERIAL keeps such tests apart.
  rm -rf build/wine-run
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh build/wine-run || return 1
  trap zfx_wine_stop EXIT  # an interrupted run leaves no Xvfb behind
  ctest --test-dir build/windows --output-on-failure -j"$jobs"
  local rc=$?
  zfx_wine_stop
  rm -rf build/wine-run
  return $rc
}

# The release as scripts/release.sh makes it: built twice and compared,
# then its signed exe under Wine (its own fresh prefix).
release_steps() {
  step "release: two builds, same bytes" env ZFX_PLAIN_BUILD=build/windows/ZeduzazuFix.exe \
    bash tests/release/reproducible.sh build/release-test
  step "release: signed exe trusted and running (Wine)" \
    bash tests/release/signed_release.sh build/release-test --build build/windows
}

# After the Windows build, the release's checks beside the Wine tests.
windows_lane() {
  step "windows build" build build/windows -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" || return 1
  release_steps &
  local release_pid=$!
  step "windows tests (Wine)" windows_tests
  wait $release_pid
}

progress &
progress_pid=$!
host_lane &
host_pid=$!
windows_lane &
windows_pid=$!
trap 'kill $progress_pid $host_pid $windows_pid 2>/dev/null' EXIT
wait $host_pid
wait $windows_pid
kill $progress_pid 2>/dev/null
wait $progress_pid 2>/dev/null

# Each lane stops at a failed build: its tests count as failed too.
for s in "native tests" "sanitizer tests" "fuzz run" "windows tests (Wine)" \
  "release: two builds, same bytes" "release: signed exe trusted and running (Wine)"; do
  grep -qxF -e "passed $s" -e "failed $s" "$logs/results" 2>/dev/null ||
    echo "failed $s (its build failed)" >>"$logs/results"
done
passed=$(grep -c '^passed ' "$logs/results")
failed=$(grep -c '^failed ' "$logs/results")
echo
if [ "$failed" -gt 0 ]; then
  echo "failed: $(sed -n 's/^failed //p' "$logs/results" | paste -sd, | sed 's/,/, /g')"
fi
echo "all steps took $(($(date +%s) - started)) s"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
