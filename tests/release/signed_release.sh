#!/usr/bin/env bash
# The signed release under Wine, in a fresh prefix: Windows trusts its
# signature once the test root is trusted (and not before, nor after one
# byte of it changed), and the signed program still runs: a bad switch ends
# with code 2, and unattended repairs end as the pinned publisher decides.
#
#   tests/release/signed_release.sh WORK [--build DIR]
#
# WORK is what tests/release/reproducible.sh made (a/dist/ with the exe
# signed by the certificates in certs/, ts-dist/ with it time-stamped too,
# built for the publisher
# "Zelvanta Test Yazılım"); DIR is the Windows build with verify_trust.exe
# and dummy_updater.exe (default build/windows).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# -ge 1 ] || { echo "usage: $0 WORK [--build DIR]" >&2; exit 2; }
work=$(cd "$1" && pwd) || exit 1
shift
# shellcheck source=scripts/fixture.sh
source "$root/scripts/fixture.sh"
fx_runner_args 2,12 "$@"

release_exe=$work/a/dist/ZeduzazuFix.exe
unsigned_exe=$work/a/src/build/release/ZeduzazuFix.exe
for f in "$release_exe" "$unsigned_exe"; do
  [ -f "$f" ] || { echo "signed release: $f missing (run reproducible.sh first)" >&2; exit 1; }
done

rm -rf "$work/wine" "$work/fixture"
# Always a fresh prefix of its own, whatever the caller's environment holds.
unset WINEPREFIX
fx_wine_env "$work/wine" || exit 1
fx_init "$work/fixture" "$build" || exit 1
cleanup() {
  fx_cleanup
  zfx_wine_stop
  rm -rf "$work/wine"
}
trap cleanup EXIT
# The certificates the release was signed with.
FX_CERTS=$work/certs
verify=$(fx_find_built verify_trust.exe)
[ -n "$verify" ] || { echo "signed release: verify_trust.exe not built in $build" >&2; exit 1; }

verdict=
verify() {  # verify FILE: verify_trust's report in `verdict`, its status returned
  local rc
  verdict=$(wine "$verify" "$(winpath "$1")" </dev/null 2>&1 | tr -d '\r')
  rc=${PIPESTATUS[0]}
  return "$rc"
}
pass=0
fail=0
result() {  # result OK WHAT DETAIL
  if [ "$1" = 0 ]; then
    pass=$((pass + 1))
    echo "PASS $2"
  else
    fail=$((fail + 1))
    echo "FAIL $2: $3"
  fi
}
refused_with() {  # refused_with FILE STATUS-TEXT: verify fails, naming STATUS
  ! verify "$1" && grep -q "$2" <<<"$verdict"
}

# Before the root is trusted, Windows refuses the chain.
refused_with "$release_exe" 'chain=refused status=0x800b0109'
result $? "a root nobody trusts: refused" "$verdict"

fx_trust_root
verify "$release_exe" &&
  grep -qx 'WinVerifyTrust=0x00000000' <<<"$verdict" &&
  grep -qx 'signer=Zelvanta Test Yazılım|Zelvanta Test Yazılım' <<<"$verdict"
result $? "the signed release is trusted, signed by the test publisher" "$verdict"

verify "$work/ts-dist/ZeduzazuFix.exe" &&
  grep -qx 'signer=Zelvanta Test Yazılım|Zelvanta Test Yazılım' <<<"$verdict"
result $? "the time-stamped release is trusted too" "$verdict"

refused_with "$unsigned_exe" 'WinVerifyTrust=0x800b0100'
result $? "the unsigned build has no signature" "$verdict"

# One byte of code changed after signing.
changed=$FX_DIR/changed.exe
python3 - "$release_exe" "$changed" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
pe = struct.unpack_from("<I", data, 0x3C)[0]
optional = pe + 24
sections = optional + struct.unpack_from("<H", data, pe + 20)[0]
raw_at = struct.unpack_from("<I", data, sections + 20)[0]  # .text
data[raw_at + 100] ^= 0xFF
open(sys.argv[2], "wb").write(data)
PY
refused_with "$changed" 'WinVerifyTrust=0x80096010'
result $? "one changed byte breaks the signature" "$verdict"

# The signed program runs, each time a fresh copy in a folder of its own.
run_tool() {  # run_tool NAME URL ARGS...: sets tool_rc and tool_log
  local dir=$FX_DIR/run-$1 url=$2
  shift 2
  rm -rf "$dir" && mkdir -p "$dir/Updates"
  cp "$release_exe" "$dir/"
  (cd "$dir" && ZEDUZAZU_UPDATE_URL=$url wine ZeduzazuFix.exe "$@" </dev/null >"$dir.out" 2>&1)
  tool_rc=$?
  tool_log=$(cat "$dir/Updates/ZeduzazuFix.log" 2>/dev/null)
}

run_tool bad-switch "" /bilinmeyen
[ "$tool_rc" = 2 ] && grep -q 'Sonuç (çıkış kodu 2): bilinmeyen seçenek "/bilinmeyen"' <<<"$tool_log"
result $? "a bad switch ends with code 2" "code $tool_rc; log: $tool_log"

# Unattended repairs against the loopback server: updaters signed by the
# pinned publisher are installed; ones signed by the publisher of what is
# installed (which an unpinned build accepts) are refused.
fx_standard_updaters || exit 1
for name in vupdater vupdater9; do
  fx_updater publisher "pinned $name" "$FX_UPDATERS/pinned-$name.exe" || exit 1
done
fx_zip "$FX_SERVER_ROOT/pinned.zip" "vupdater.exe=$FX_UPDATERS/pinned-vupdater.exe" \
  "vupdater9.exe=$FX_UPDATERS/pinned-vupdater9.exe" &&
  fx_zip "$FX_SERVER_ROOT/installed-signer.zip" "vupdater.exe=$FX_UPDATERS/new-vupdater.exe" \
    "vupdater9.exe=$FX_UPDATERS/new-vupdater9.exe" || exit 1
fx_server_start || exit 1

fx_install_delvent
run_tool pinned "$FX_SERVER/file/pinned.zip" /sessiz
[ "$tool_rc" = 0 ] &&
  cmp -s "$FX_DELVENT/vupdater.exe" "$FX_UPDATERS/pinned-vupdater.exe" &&
  cmp -s "$FX_DELVENT/vupdater9.exe" "$FX_UPDATERS/pinned-vupdater9.exe"
result $? "an unattended repair with the pinned publisher's updaters: code 0, both installed" \
  "code $tool_rc; log: $tool_log"

fx_install_delvent
before=$(fx_manifest "$FX_DELVENT")
run_tool other-signer "$FX_SERVER/file/installed-signer.zip" /sessiz
[ "$tool_rc" = 9 ] && [ "$(fx_manifest "$FX_DELVENT")" = "$before" ] &&
  grep -q 'beklenen "Zelvanta Test Yazılım" (derlemede sabit);.*; reddedildi' <<<"$tool_log"
result $? "updaters of another publisher: code 9, nothing changed" "code $tool_rc; log: $tool_log"

echo "$pass passed, $fail failed"
[ "$fail" = 0 ] && [ "$pass" -gt 0 ]
