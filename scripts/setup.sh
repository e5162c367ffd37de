#!/usr/bin/env bash
# Installs what the build, the tests and the demo need, when it is missing.
# Debian, as root (or with sudo). Safe to run again: it returns at once when
# everything is there.
set -euo pipefail

packages=(
  cmake make g++ pkg-config python3 zlib1g-dev libgtest-dev libgmock-dev googletest
  clang-14 libclang-rt-14-dev
  g++-mingw-w64-i686 libz-mingw-w64-dev
  wine wine32:i386 wine64 fonts-wine
  xvfb xauth xdotool imagemagick osslsigncode openssl
  unzip libarchive-tools hyperfine time zip curl gcab
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed' \
    || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}" >&2
sudo=
[ "$(id -u)" -eq 0 ] || sudo=sudo
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
