#!/usr/bin/env bash
# scripts/wine-env.sh with stand-ins for Xvfb and Wine on PATH: it says why
# when the display does not start, sets no EXIT trap of its own, makes the
# template prefix once when two runs start together, and a copy shares the
# template's libraries but not its registry. scripts/wine-test.sh removes a
# passed test's folder and keeps a failed one's.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
ok() { echo "ok: $*"; }

# Stand-ins. wineboot records each start and takes a while, as the real one.
bin="$tmp/bin"
mkdir -p "$bin"
cat >"$bin/Xvfb-broken" <<'SH'
#!/bin/sh
echo "Fatal server error: no screens found" >&2
exit 1
SH
cat >"$bin/wineboot" <<'SH'
#!/bin/sh
echo "$$" >>"$ZFX_TEST_LOG"
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts" "$WINEPREFIX/drive_c/windows/system32"
echo library >"$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
echo registry >"$WINEPREFIX/system.reg"
sleep 1
SH
printf '#!/bin/sh\nexit 0\n' >"$bin/wineserver"
printf '#!/bin/sh\nexit 0\n' >"$bin/wine"
chmod +x "$bin"/*

# 1: Xvfb fails at once.
mkdir -p "$tmp/broken-bin"
cp "$bin/Xvfb-broken" "$tmp/broken-bin/Xvfb"
out=$(
  PATH="$tmp/broken-bin:$bin:$PATH" ZFX_USE_DISPLAY=0 \
    ZFX_WINE_TEMPLATE="$tmp/never" bash -c \
    'source "$1/scripts/wine-env.sh" "$2" && echo sourced' _ "$root" "$tmp/one" 2>&1
)
rc=$?
[ $rc != 0 ] && [[ $out != *sourced* ]] && ok "no display: the caller is told" ||
  fail "no display: rc=$rc, output: $out"
[[ $out == *"Xvfb did not start"* && $out == *"no screens found"* ]] &&
  ok "no display: says so, with Xvfb's own words" || fail "no display message: $out"
[ ! -e "$tmp/never" ] && ok "no display: no prefix made" || fail "a prefix was made"

# 2 and 3: a display is there; two runs start at once with no template yet.
export ZFX_TEST_LOG="$tmp/wineboot.log"
: >"$ZFX_TEST_LOG"
run() {  # run NAME: sources it, then prints the EXIT trap it left
  PATH="$bin:$PATH" ZFX_USE_DISPLAY=1 DISPLAY=:99 \
    ZFX_WINE_TEMPLATE="$tmp/template" bash -c \
    'source "$1/scripts/wine-env.sh" "$2" || exit 1; echo "trap=[$(trap -p EXIT)]"' \
    _ "$root" "$tmp/$1"
}
run a >"$tmp/a.out" 2>&1 &
a=$!
run b >"$tmp/b.out" 2>&1 &
b=$!
wait $a; rc_a=$?
wait $b; rc_b=$?
[ $rc_a = 0 ] && [ $rc_b = 0 ] && ok "both runs set up" ||
  fail "set-up failed: $(cat "$tmp/a.out" "$tmp/b.out")"
starts=$(wc -l <"$ZFX_TEST_LOG")
[ "$starts" = 1 ] && ok "the template was made once" ||
  fail "the template was made $starts times"
for r in a b; do
  grep -qx 'trap=\[\]' "$tmp/$r.out" && ok "run $r: no EXIT trap set" ||
    fail "run $r left a trap: $(cat "$tmp/$r.out")"
  [ -d "$tmp/$r/prefix/drive_c" ] && ok "run $r: its prefix is a copy" ||
    fail "run $r has no prefix"
done

# The copy: libraries are links into the template, the registry (which Wine
# rewrites in place when it has more than one link) is a file of its own.
inode() { stat -c %i "$1"; }
lib=drive_c/windows/system32/kernel32.dll
[ -f "$tmp/a/prefix/$lib" ] && [ "$(inode "$tmp/a/prefix/$lib")" = "$(inode "$tmp/template/$lib")" ] &&
  ok "the copy shares the template's libraries" || fail "the library is not shared"
[ -f "$tmp/a/prefix/system.reg" ] && [ "$(stat -c %h "$tmp/a/prefix/system.reg")" = 1 ] &&
  [ "$(cat "$tmp/a/prefix/system.reg")" = registry ] &&
  ok "the copy's registry is its own" || fail "the registry is shared or missing"
echo changed >"$tmp/a/prefix/system.reg"
[ "$(cat "$tmp/template/system.reg")" = registry ] &&
  ok "writing the copy's registry leaves the template's" || fail "the template's registry changed"

# 4: a test through wine-test.sh: passed, its folder goes; failed, it stays
# and is named.
wine_test() {  # wine_test DIR COMMAND...
  PATH="$bin:$PATH" ZFX_USE_DISPLAY=1 DISPLAY=:99 ZFX_WINE_TEMPLATE="$tmp/template" \
    bash "$root/scripts/wine-test.sh" "$@"
}
out=$(wine_test "$tmp/passing" sh -c 'test -d "$WINEPREFIX/drive_c" && touch "$WINEPREFIX/../mark"' 2>&1)
rc=$?
[ $rc = 0 ] && [ ! -e "$tmp/passing" ] && ok "a passed test's folder is removed" ||
  fail "passing test: rc=$rc, folder there: $([ -e "$tmp/passing" ] && echo yes), output: $out"
out=$(wine_test "$tmp/failing" sh -c 'exit 3' 2>&1)
rc=$?
[ $rc = 3 ] && [ -d "$tmp/failing/prefix/drive_c" ] && [[ $out == *"kept $tmp/failing"* ]] &&
  ok "a failed test's folder is kept and named, its code passed on" ||
  fail "failing test: rc=$rc, output: $out"

echo "wine-env: $failed failure(s)"
[ $failed = 0 ]
