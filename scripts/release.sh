#!/usr/bin/env bash
# Builds the release a support desk hands out, from the committed tree:
#
#   ZEDUZAZU_PUBLISHER="Organisation|Common name" bash scripts/release.sh [--out DIR]
#
# Settings, from the environment:
#   ZEDUZAZU_PUBLISHER      required: the only publisher whose updaters the
#                           released tool accepts ("organisation|common name"
#                           of the signing certificate's subject)
#   ZEDUZAZU_UPDATE_HOST    host of the built-in package address (default:
#                           the project's)
#   ZEDUZAZU_SIGN_CERT      code-signing certificate (PEM, with its chain) and
#   ZEDUZAZU_SIGN_KEY       its private key: the exe is signed (Authenticode,
#                           SHA-256) when both are given
#   ZEDUZAZU_SIGN_PASS      the key's password, when it has one
#   ZEDUZAZU_TIMESTAMP_URL  an RFC 3161 time-stamp server: the signature is
#                           time-stamped (then the signed exe is no longer
#                           the same from build to build; the unsigned one is)
#
# The exe is stripped and carries no time and no folder of the build: two
# builds of one commit give the same bytes, wherever and whenever they run.
# The time the tools see (SOURCE_DATE_EPOCH) is the commit's.
#
# DIR (default dist/) receives ZeduzazuFix.exe, the support guide destek.md
# with its pictures, derleme.txt (what was built from what) and SHA256SUMS.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

out=$root/dist
while [ $# -gt 0 ]; do
  case "$1" in
    --out) out=$2; shift 2 ;;
    -h | --help) sed -n '2,26p' "$0"; exit 0 ;;
    *) echo "release: unknown argument '$1' (see --help)" >&2; exit 2 ;;
  esac
done

die() { echo "release: $*" >&2; exit 1; }

[ -n "${ZEDUZAZU_PUBLISHER:-}" ] ||
  die "ZEDUZAZU_PUBLISHER is not set: a release accepts one publisher only" \
      "(\"organisation|common name\" of its certificate's subject)"
case "$ZEDUZAZU_PUBLISHER" in
  # It becomes a C string through a CMake list.
  *'"'* | *'\'* | *';'*) die "ZEDUZAZU_PUBLISHER may not hold '\"', '\\' or ';'" ;;
esac
cert=${ZEDUZAZU_SIGN_CERT:-}
key=${ZEDUZAZU_SIGN_KEY:-}
if [ -n "$cert$key" ] && { [ -z "$cert" ] || [ -z "$key" ]; }; then
  die "ZEDUZAZU_SIGN_CERT and ZEDUZAZU_SIGN_KEY are given together or not at all"
fi
for f in "$cert" "$key"; do
  [ -z "$f" ] || [ -r "$f" ] || die "cannot read $f"
done
[ -z "${ZEDUZAZU_TIMESTAMP_URL:-}" ] || [ -n "$cert" ] ||
  die "ZEDUZAZU_TIMESTAMP_URL needs a signature (ZEDUZAZU_SIGN_CERT/KEY)"

git rev-parse --is-inside-work-tree >/dev/null 2>&1 || die "$root is not a git checkout"
if [ -n "$(git status --porcelain --untracked-files=normal)" ]; then
  git status --short >&2
  die "the tree has uncommitted changes or new files: commit or remove them first"
fi

commit=$(git rev-parse HEAD)
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD)
export SOURCE_DATE_EPOCH
# Nothing of the build machine's settings reaches the tools' output.
export TZ=UTC LC_ALL=C.UTF-8
umask 022

bash scripts/setup.sh

# A fresh build folder inside the tree. ZEDUZAZU_REPRODUCIBLE: the compiler
# records nothing of where the tree lies, the linker no time; stripped.
build=$root/build/release
rm -rf "$build"
mkdir -p "$build"
flags=(
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake"
  -DCMAKE_BUILD_TYPE=Release
  -DZEDUZAZU_WERROR=ON
  -DZEDUZAZU_REPRODUCIBLE=ON
  -DZEDUZAZU_PUBLISHER="$ZEDUZAZU_PUBLISHER"
)
[ -z "${ZEDUZAZU_UPDATE_HOST:-}" ] ||
  flags+=(-DZEDUZAZU_UPDATE_HOST="$ZEDUZAZU_UPDATE_HOST")
echo "release: building commit $commit (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
cmake -S "$root" -B "$build" -G "Unix Makefiles" "${flags[@]}" \
  >"$build/configure.log" 2>&1 || { tail -30 "$build/configure.log" >&2; die "configure failed"; }
cmake --build "$build" -j"${ZEDUZAZU_JOBS:-4}" --target ZeduzazuFix \
  >"$build/build.log" 2>&1 || { grep -E 'error|Error' "$build/build.log" | head -30 >&2; die "build failed"; }

unsigned=$build/ZeduzazuFix.exe
python3 scripts/pe_release_check.py "$unsigned" --no-path "$root" --no-path "$build" ||
  die "the built exe is not fit for release"
# It runs on a clean Windows and loads no DLL from beside itself.
bash tests/imports/check_imports.sh "$unsigned" i686-w64-mingw32-objdump >"$build/imports.log" 2>&1 ||
  { cat "$build/imports.log" >&2; die "the built exe imports what it must not"; }

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
exe=$out/ZeduzazuFix.exe
signed=hayır
if [ -n "$cert" ]; then
  sign=(osslsigncode sign -certs "$cert" -key "$key" -h sha256
        -n "Zeduzazu Fix" -time "$SOURCE_DATE_EPOCH")
  [ -z "${ZEDUZAZU_SIGN_PASS:-}" ] || sign+=(-pass "$ZEDUZAZU_SIGN_PASS")
  [ -z "${ZEDUZAZU_TIMESTAMP_URL:-}" ] || sign+=(-ts "$ZEDUZAZU_TIMESTAMP_URL")
  "${sign[@]}" -in "$unsigned" -out "$exe" >"$build/sign.log" 2>&1 ||
    { cat "$build/sign.log" >&2; die "signing failed"; }
  python3 scripts/pe_release_check.py "$exe" --signed || die "the signed exe is not fit for release"
  # Taking the signature off gives back the unsigned build's bytes: that is
  # how a signed exe is compared with a build of its commit.
  osslsigncode remove-signature -in "$exe" -out "$build/unsigned-again.exe" \
    >/dev/null 2>&1 || die "the signature cannot be removed again"
  cmp -s "$unsigned" "$build/unsigned-again.exe" ||
    die "the signed exe without its signature differs from the build"
  signed=evet
  [ -z "${ZEDUZAZU_TIMESTAMP_URL:-}" ] || signed="evet, zaman damgalı"
else
  cp "$unsigned" "$exe"
fi

# The guide and the pictures it shows.
cp docs/destek.md "$out/"
grep -o '([a-z0-9-]*\.png)' docs/destek.md | tr -d '()' | sort -u | while read -r png; do
  [ -f "docs/$png" ] || die "docs/destek.md shows docs/$png, which is missing"
  cp "docs/$png" "$out/"
done

version=$(sed -n 's/^project(ZeduzazuFix VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
{
  echo "ZeduzazuFix $version"
  echo "commit: $commit"
  echo "SOURCE_DATE_EPOCH: $SOURCE_DATE_EPOCH ($(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC'))"
  echo "yayıncı (kabul edilen güncelleyici imzası): $ZEDUZAZU_PUBLISHER"
  echo "paket sunucusu: ${ZEDUZAZU_UPDATE_HOST:-indir.zelvanta.com.tr}"
  echo "imzalı: $signed"
  echo "imzasız exe SHA-256: $(sha256sum "$unsigned" | cut -c1-64)"
} >"$out/derleme.txt"

# The same file modes wherever it is built; the exe is a program to Unix
# tools too.
chmod 0644 "$out"/*
chmod 0755 "$exe"
(cd "$out" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%f\n' |
  LC_ALL=C sort | xargs sha256sum >SHA256SUMS)

echo "release: $out"
sed 's/^/  /' "$out/derleme.txt"
sed 's/^/  /' "$out/SHA256SUMS"
