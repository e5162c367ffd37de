#!/usr/bin/env bash
# Runs every test: the portable code natively, under ASan+UBSan and under a
# short fuzzing run, then the Windows build (unit tests, platform tests and
# the end-to-end drills of the real program) under Wine in a fresh prefix.
# Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh || { echo "setup failed" >&2; exit 1; }

jobs=$(nproc)
passed=0
failed=0
failures=()

step() {  # step NAME COMMAND...
  local name=$1
  shift
  echo "==== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    failures+=("$name")
    echo "==== FAILED: $name" >&2
  fi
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

step "native build" build build/native -DCMAKE_BUILD_TYPE=Debug
step "native tests" ctest --test-dir build/native --output-on-failure -j"$jobs"

# The support guide holds every text the program can show or log.
guide_check() {
  python3 tests/release/guide_check_test.py && python3 tests/release/check_guide.py
}
step "support guide: every message" guide_check

step "sanitizer build" build build/asan -DCMAKE_BUILD_TYPE=Debug -DZEDUZAZU_SANITIZE=ON
step "sanitizer tests" env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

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
step "thread sanitizer (archive tests)" tsan_tests

fuzz_build() (
  export CC=clang-14 CXX=clang++-14
  build build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEDUZAZU_FUZZ=ON
)
step "fuzz build" fuzz_build
step "fuzz run" ctest --test-dir build/fuzz --output-on-failure -L fuzz --no-tests=error

step "windows build" build build/windows -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"

# The release as scripts/release.sh makes it: built twice and compared,
# then its signed exe under Wine (its own fresh prefix).
step "release: two builds, same bytes" env ZFX_PLAIN_BUILD=build/windows/ZeduzazuFix.exe \
  bash tests/release/reproducible.sh build/release-test
step "release: signed exe trusted and running (Wine)" \
  bash tests/release/signed_release.sh build/release-test --build build/windows

windows_tests() {
  # A fresh prefix, recycle bin and X display for this run only.
  rm -rf build/wine-run
  # shellcheck source=scripts/wine-env.sh
  source scripts/wine-env.sh build/wine-run || return 1
  trap zfx_wine_stop EXIT  # an interrupted run leaves no Xvfb behind
  ctest --test-dir build/windows --output-on-failure
  local rc=$?
  zfx_wine_stop
  return $rc
}
step "windows tests (Wine)" windows_tests

echo
if [ $failed -gt 0 ]; then
  printf 'failed: %s\n' "${failures[@]}"
fi
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
