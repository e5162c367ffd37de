#!/usr/bin/env bash
# scripts/wine-env.sh with stand-ins for Xvfb and Wine on PATH: it says why
# when the display does not start, sets no EXIT trap of its own, and makes
# the template prefix once when two runs start together.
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
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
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

echo "wine-env: $failed failure(s)"
[ $failed = 0 ]
