#!/bin/bash
# Makes the trusted test root of DIR (certs.sh) a trusted root certificate in
# $WINEPREFIX, without any dialog: the LocalMachine "Root" store keeps each
# certificate as a registry value "Blob" under its SHA-1 thumbprint.
set -euo pipefail
if [ $# -ne 1 ] || [ -z "${WINEPREFIX:-}" ]; then
  echo "usage: WINEPREFIX=... $0 DIR" >&2
  exit 2
fi
dir=$1
reg=$(mktemp "${TMPDIR:-/tmp}/zfx-root.XXXXXX.reg")
trap 'rm -f "$reg"' EXIT
openssl x509 -in "$dir/trusted-root.pem" -outform DER |
python3 -c '
import hashlib, struct, sys
der = sys.stdin.buffer.read()
thumb = hashlib.sha1(der).hexdigest().upper()
# One property record: id 0x20 (the encoded certificate), reserved 1, size.
blob = struct.pack("<III", 0x20, 1, len(der)) + der
hexes = ",".join("%02x" % b for b in blob)
lines = []
while hexes:
    lines.append(hexes[:75])
    hexes = hexes[75:]
print("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\%s]\r" % thumb)
print("\"Blob\"=hex:" + "\\\r\n  ".join(lines) + "\r\n\r")
' >"$reg"
wine reg import "$(winepath -w "$reg")" </dev/null >/dev/null 2>&1
