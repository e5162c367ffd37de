#!/bin/bash
# Runs the Windows platform tests under Wine with what they need:
#   run-platform-tests.sh TESTS.EXE DUMMY_UPDATER.EXE FIXTURE_DIR [ARGS...]
# Expects a shell that sourced scripts/wine-env.sh (WINEPREFIX exported).
set -u
tests=$1 dummy=$2 fixtures=$3
shift 3
support=$(cd "$(dirname "$0")/../support" && pwd)
if [ -z "${WINEPREFIX:-}" ]; then
  echo "run-platform-tests.sh: source scripts/wine-env.sh first" >&2
  exit 1
fi
mkdir -p "$fixtures"
fixtures=$(cd "$fixtures" && pwd)

# Signed fixtures: certificates once, signed copies fresh for each run.
bash "$support/certs.sh" "$fixtures/certs" || exit 1
sign() { bash "$support/sign.sh" "$fixtures/certs" "$@" || exit 1; }
cp "$dummy" "$fixtures/unsigned.exe"
sign trusted "$dummy" "$fixtures/signed-trusted.exe"
sign trusted "$dummy" "$fixtures/signed-trusted-stamped.exe" "second build"
sign untrusted-sha1 "$dummy" "$fixtures/signed-untrusted-sha1.exe"
sign untrusted-sha256 "$dummy" "$fixtures/signed-untrusted-sha256.exe"
# The publisher, its renewed certificate and another publisher, all under
# the trusted root.
sign publisher "$dummy" "$fixtures/signed-publisher.exe"
sign renewed "$dummy" "$fixtures/signed-renewed.exe"
sign other-publisher "$dummy" "$fixtures/signed-other-publisher.exe"
# The publisher's subject where the chain no longer holds, and subjects
# that only look like a publisher.
sign expired-publisher "$dummy" "$fixtures/signed-expired-publisher.exe"
sign untrusted-publisher "$dummy" "$fixtures/signed-untrusted-publisher.exe"
sign untrusted1-publisher "$dummy" "$fixtures/signed-untrusted1-publisher.exe"
sign repeated-cn "$dummy" "$fixtures/signed-repeated-cn.exe"
sign lookalike "$dummy" "$fixtures/signed-lookalike.exe"
# Programs with a version resource.
versioned="$(dirname "$dummy")/dummy_versioned.exe"
ZFX_FILE_VERSION=9.2.0.41 ZFX_ORIGINAL_NAME=vupdater.exe \
  sign publisher "$versioned" "$fixtures/signed-versioned.exe"
ZFX_FILE_VERSION=9.3.0.0 ZFX_ORIGINAL_NAME=VUPDATER9.EXE \
  sign expired-publisher "$versioned" "$fixtures/signed-versioned-expired.exe"
# Validly signed files that are no programs: a DLL (built beside the dummy
# updater) and a cabinet.
library="$(dirname "$dummy")/zfx_fixture_library.dll"
if [ ! -f "$library" ]; then
  echo "run-platform-tests.sh: $library missing (build zfx_fixture_library)" >&2
  exit 1
fi
sign publisher "$library" "$fixtures/signed-library.dll"
rm -rf "$fixtures/cabinet"
mkdir -p "$fixtures/cabinet"
printf 'not a program\r\n' >"$fixtures/cabinet/note.txt"
gcab -c -n "$fixtures/cabinet/plain.cab" "$fixtures/cabinet/note.txt" || exit 1
sign publisher "$fixtures/cabinet/plain.cab" "$fixtures/signed-cabinet.cab"
python3 - "$fixtures" <<'PY' || exit 1
import sys
d = sys.argv[1]
data = bytearray(open(d + "/signed-trusted.exe", "rb").read())
at = data.find(b"ZFX-STAMP-REGION:") + len(b"ZFX-STAMP-REGION:")
data[at] ^= 0x01  # one byte of the signed program
open(d + "/tampered.exe", "wb").write(data)
open(d + "/appended.exe", "wb").write(
    open(d + "/signed-trusted.exe", "rb").read() + b"appended bytes")
PY
bash "$support/trust-root.sh" "$fixtures/certs" || exit 1
export ZFX_PLATFORM_FIXTURES="$fixtures"

# A folder nothing can be written to, where the host allows it (immutable).
locked="$fixtures/locked"
unlock() { chattr -i "$locked/vupdater.exe" "$locked" 2>/dev/null; }
[ -d "$locked" ] && unlock
rm -rf "$locked"
mkdir -p "$locked"
printf 'locked original' >"$locked/vupdater.exe"
if chattr +i "$locked/vupdater.exe" "$locked" 2>/dev/null; then
  export ZFX_LOCKED_FOLDER="$locked"
  trap unlock EXIT
else
  unlock
fi

# Links as another program could plant them (made on the host side).
links="$fixtures/links"
rm -rf "$links"
mkdir -p "$links/outside"
printf 'keep' >"$links/outside/keep.txt"
ln -s "$links/outside" "$links/folder-link"
ln -s "$links/outside/keep.txt" "$links/file-link"
ln -s "$links/outside/absent.txt" "$links/dangling-link"
export ZFX_LINK_FIXTURES="$links"

server_root="$fixtures/server"
rm -rf "$server_root"
mkdir -p "$server_root"
export ZFX_SERVER_LOG="$fixtures/server.log"
: >"$ZFX_SERVER_LOG"
bash "$support/with-server.sh" "$server_root" wine "$tests" "$@" </dev/null
