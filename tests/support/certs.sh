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
#   expired-publisher-leaf         the publisher's subject under the trusted
#                                  root, valid only in 2020 (no timestamp)
#   untrusted-publisher-leaf       the publisher's subject under the SHA-256
#                                  root nobody trusts
#   untrusted1-publisher-leaf      the same under the SHA-1 root, signed
#                                  with SHA-1
#   repeated-cn-leaf               the publisher's O and two CNs
#   lookalike-leaf                 the trusted leaf's CN with a country added
# and for each KIND a KIND-chain.pem (leaf + root) for osslsigncode.
# .certs-complete holds the layout's version: a directory made for another
# version is made again.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 DIR" >&2
  exit 2
fi
dir=$(mkdir -p "$1" && cd "$1" && pwd)
version=3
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

# make_leaf_under KIND ROOT-KIND SUBJECT [START END]: a leaf under another
# root, with its validity given (YYYYMMDDHHMMSSZ) when START is.
make_leaf_under() {
  local kind=$1 root=$2 subject=$3
  openssl req -new -newkey rsa:2048 -nodes -utf8 -subj "$subject" \
      -keyout "$work/$kind-leaf.key" -out "$work/$kind-leaf.csr" 2>/dev/null
  if [ $# -ge 5 ]; then
    # Only the CA command takes dates in the past.
    mkdir -p "$work/ca-$kind"
    : >"$work/ca-$kind/index.txt"
    openssl rand -hex 8 >"$work/ca-$kind/serial"
    cat >"$work/ca-$kind/ca.cnf" <<CNF
[ ca ]
default_ca = fixture
[ fixture ]
database = $work/ca-$kind/index.txt
new_certs_dir = $work/ca-$kind
serial = $work/ca-$kind/serial
default_md = sha256
policy = any_name
unique_subject = no
[ any_name ]
countryName = optional
organizationName = optional
commonName = optional
CNF
    openssl ca -batch -config "$work/ca-$kind/ca.cnf" -utf8 -preserveDN -notext \
        -cert "$work/$root-root.pem" -keyfile "$work/$root-root.key" \
        -startdate "$4" -enddate "$5" -extfile "$work/leaf.ext" \
        -in "$work/$kind-leaf.csr" -out "$work/$kind-leaf.pem" 2>/dev/null
    rm -rf "$work/ca-$kind"
  else
    openssl x509 -req -in "$work/$kind-leaf.csr" -"${leaf_digest:-sha256}" -days 3650 \
        -CA "$work/$root-root.pem" -CAkey "$work/$root-root.key" \
        -set_serial "0x$(openssl rand -hex 8)" -extfile "$work/leaf.ext" \
        -out "$work/$kind-leaf.pem" 2>/dev/null
  fi
  cat "$work/$kind-leaf.pem" "$work/$root-root.pem" >"$work/$kind-chain.pem"
  rm -f "$work/$kind-leaf.csr"
}

make_pair trusted "Zeduzazu Test Root" sha256
make_pair untrusted-sha1 "Zeduzazu Untrusted SHA1 Root" sha1
make_pair untrusted-sha256 "Zeduzazu Untrusted SHA256 Root" sha256
publisher="/O=Zelvanta Test Yazılım/CN=Zelvanta Test Yazılım"
make_leaf publisher "$publisher"
make_leaf renewed "$publisher"
make_leaf other-publisher "/O=Karavel Test Ltd/CN=Karavel Test İmza"
make_leaf_under expired-publisher trusted "$publisher" 20200101000000Z 20210101000000Z
make_leaf_under untrusted-publisher untrusted-sha256 "$publisher"
leaf_digest=sha1 make_leaf_under untrusted1-publisher untrusted-sha1 "$publisher"
make_leaf repeated-cn "$publisher/CN=Karavel Test İmza"
make_leaf lookalike "/C=TR/CN=Zeduzazu Test Root Signer"
cp "$work"/*.pem "$work"/*.key "$dir/"
echo "$version" >"$dir/.certs-complete"
