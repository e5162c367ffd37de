#!/bin/bash
# Signs a Windows executable with one of the certs.sh certificates:
#   tests/support/sign.sh DIR KIND IN OUT [STAMP]
# KIND: trusted | untrusted-sha1 | untrusted-sha256 | publisher | renewed |
# other-publisher (see certs.sh). IN may be a program, a DLL or a cabinet.
# STAMP (at most 32 ASCII characters) is written over the marker region of
# IN (see dummy_updater.c) before signing, so that two signed copies of one
# program differ. For IN with a version resource (dummy_versioned.exe),
# ZFX_FILE_VERSION=a.b.c.d sets its file version and ZFX_ORIGINAL_NAME its
# original file name (at most 32 characters; unset: it names none).
set -euo pipefail
if [ $# -lt 4 ] || [ $# -gt 5 ]; then
  echo "usage: $0 DIR KIND IN OUT [STAMP]" >&2
  exit 2
fi
dir=$1 kind=$2 in=$3 out=$4 stamp=${5-}
case "$kind" in
  trusted | untrusted-sha1 | untrusted-sha256 | publisher | renewed | \
      other-publisher | expired-publisher | untrusted-publisher | \
      untrusted1-publisher | repeated-cn | lookalike) ;;
  *) echo "sign.sh: unknown kind '$kind'" >&2; exit 2 ;;
esac
for f in "$dir/$kind-chain.pem" "$dir/$kind-leaf.key"; do
  [ -f "$f" ] || { echo "sign.sh: $f missing (run certs.sh)" >&2; exit 1; }
done

tmp=$(mktemp "${TMPDIR:-/tmp}/zfx-sign.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cp "$in" "$tmp"
if [ -n "$stamp" ]; then
  python3 - "$tmp" "$stamp" <<'PY'
import sys
path, stamp = sys.argv[1], sys.argv[2].encode("ascii")
marker = b"ZFX-STAMP-REGION:"
size = 32
if len(stamp) > size:
    sys.exit("sign.sh: STAMP longer than %d characters" % size)
data = bytearray(open(path, "rb").read())
at = data.find(marker)
if at < 0:
    sys.exit("sign.sh: no stamp marker in the input")
start = at + len(marker)
data[start:start + size] = stamp.ljust(size, b"\0")
open(path, "wb").write(data)
PY
fi
if python3 -c 'import sys; sys.exit(0 if "ZFX-ORIGINAL".encode("utf-16-le") in open(sys.argv[1], "rb").read() else 1)' "$tmp"; then
  python3 - "$tmp" "${ZFX_FILE_VERSION-}" "${ZFX_ORIGINAL_NAME-}" <<'PY'
import struct, sys
path, version, name = sys.argv[1:]
data = bytearray(open(path, "rb").read())
region = "ZFX-ORIGINAL-NAME-REGION".encode("utf-16-le")
at = data.find(region)
size = 32 * 2
if len(name) > 32:
    sys.exit("sign.sh: ZFX_ORIGINAL_NAME longer than 32 characters")
data[at:at + size] = name.encode("utf-16-le").ljust(size, b"\0")
if version:
    parts = [int(p) for p in version.split(".")]
    fixed = data.find(struct.pack("<I", 0xFEEF04BD))
    if fixed < 0 or len(parts) != 4:
        sys.exit("sign.sh: no fixed version info, or not a.b.c.d")
    struct.pack_into("<II", data, fixed + 8, parts[0] << 16 | parts[1],
                     parts[2] << 16 | parts[3])
open(path, "wb").write(data)
PY
fi
rm -f "$out"
osslsigncode sign -certs "$dir/$kind-chain.pem" -key "$dir/$kind-leaf.key" \
    -h sha256 -n "Zeduzazu test" -in "$tmp" -out "$out" >/dev/null
