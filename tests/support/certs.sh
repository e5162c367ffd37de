#!/bin/bash
# Makes the test code-signing certificates in DIR (idempotent):
#   trusted-root.pem/.key          a root that trust-root.sh makes trusted
#   trusted-leaf.pem/.key          code-signing leaf under it (SHA-256)
#   untrusted-sha1-root/leaf       a root nobody trusts, leaf signed with SHA-1
#   untrusted-sha256-root/leaf     a root nobody trusts, leaf signed with SHA-256
#   publisher-leaf                 under the trusted root, subject O and CN
#                                  both "Zelvanta Test Yazılım" (UTF-8)
#   renewed-leaf                   the same subject, a new key and serial,
#                                  under the same root
#   other-publisher-leaf           under the same root, another O and CN
# and for each KIND a KIND-chain.pem (leaf + root) for osslsigncode.
# .certs-complete holds the layout's version: a directory made for another
# version is made again.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$(mkdir -p "$1" && cd "$1" && pwd)
version=2
[ "$(cat "$dir/.certs-complete" 2>/dev/null)" = "$version" ] && exit 0
rm -f "$dir/.certs-complete"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat >"$work/leaf.ext" <<'EXT'
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
EXT

make_pair() {  # make_pair KIND ROOT-CN LEAF-DIGEST
  local kind=$1 cn=$2 digest=$3
  openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
      -subj "/CN=$cn" -keyout "$work/$kind-root.key" \
      -out "$work/$kind-root.pem" -addext "basicConstraints=critical,CA:TRUE" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -subj "/CN=$cn Signer" \
      -keyout "$work/$kind-leaf.key" -out "$work/$kind-leaf.csr" 2>/dev/null
  openssl x509 -req -in "$work/$kind-leaf.csr" -"$digest" -days 3650 \
      -CA "$work/$kind-root.pem" -CAkey "$work/$kind-root.key" \
      -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/leaf.ext" \
      -out "$work/$kind-leaf.pem" 2>/dev/null
  cat "$work/$kind-leaf.pem" "$work/$kind-root.pem" >"$work/$kind-chain.pem"
  rm -f "$work/$kind-leaf.csr"
}

make_leaf() {  # make_leaf KIND SUBJECT: another leaf under the trusted root
  local kind=$1 subject=$2
  openssl req -new -newkey rsa:2048 -nodes -utf8 -subj "$subject" \
      -keyout "$work/$kind-leaf.key" -out "$work/$kind-leaf.csr" 2>/dev/null
  openssl x509 -req -in "$work/$kind-leaf.csr" -sha256 -days 3650 \
      -CA "$work/trusted-root.pem" -CAkey "$work/trusted-root.key" \
      -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/leaf.ext" \
      -out "$work/$kind-leaf.pem" 2>/dev/null
  cat "$work/$kind-leaf.pem" "$work/trusted-root.pem" >"$work/$kind-chain.pem"
  rm -f "$work/$kind-leaf.csr"
}

make_pair trusted "Zeduzazu Test Root" sha256
make_pair untrusted-sha1 "Zeduzazu Untrusted SHA1 Root" sha1
make_pair untrusted-sha256 "Zeduzazu Untrusted SHA256 Root" sha256
publisher="/O=Zelvanta Test Yazılım/CN=Zelvanta Test Yazılım"
make_leaf publisher "$publisher"
make_leaf renewed "$publisher"
make_leaf other-publisher "/O=Karavel Test Ltd/CN=Karavel Test İmza"
cp "$work"/*.pem "$work"/*.key "$dir/"
echo "$version" >"$dir/.certs-complete"
