#!/usr/bin/env bash
# The release is made by scripts/release.sh as a desk would make it, twice:
# from two copies of this tree in folders of different names and lengths,
# at different times, in different time zones and with different umasks.
# Both signed with the same test certificate. Checks that
#   - release.sh refuses to build without ZEDUZAZU_PUBLISHER, and from a
#     tree with uncommitted changes;
#   - the two dist/ folders are byte for byte the same;
#   - the exe is fit for release (tests/release/pe_check_test.py), and the
#     dist/ checksums verify;
#   - with a time-stamp address (a loopback RFC 3161 server) the signature
#     carries that server's time stamp over the same unsigned exe.
#
#   tests/release/reproducible.sh WORK
#
# WORK receives a/ and the other copy, and certs/ (the test certificates);
# tests/release/signed_release.sh then runs the signed exe of a/dist/.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
[ $# = 1 ] || { echo "usage: $0 WORK" >&2; exit 2; }
work=$(mkdir -p "$1" && cd "$1" && pwd)

failed=0
check() {  # check WHAT COMMAND...
  local what=$1
  shift
  if "$@"; then
    echo "PASS $what"
  else
    echo "FAIL $what"
    failed=$((failed + 1))
  fi
}

publisher="Zelvanta Test Yazılım|Zelvanta Test Yazılım"
certs=$work/certs
bash "$root/tests/support/certs.sh" "$certs" || exit 1

# A copy of the tree as it is now (committed or not) in DIR, committed
# there at the time of this tree's last commit, so that the copies build
# what is here and share the commit time the release takes its time from.
copy_tree() {  # copy_tree DIR
  local dir=$1 epoch
  epoch=$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)
  rm -rf "$dir"
  mkdir -p "$dir"
  (cd "$root" && git ls-files -z -co --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf -) | tar -xf - -C "$dir" || return 1
  (
    cd "$dir" &&
      git init -q &&
      git add -A &&
      GIT_AUTHOR_NAME=release-test GIT_AUTHOR_EMAIL=release-test@localhost \
      GIT_COMMITTER_NAME=release-test GIT_COMMITTER_EMAIL=release-test@localhost \
      GIT_AUTHOR_DATE="@$epoch +0000" GIT_COMMITTER_DATE="@$epoch +0000" \
        git commit -q -m "release test"
  )
}

first=$work/a/src
second=$work/second-copy-with-a-longer-folder-name/zeduzazu-fix
copy_tree "$first" && copy_tree "$second" || { echo "cannot copy the tree" >&2; exit 1; }

release() {  # release TREE OUT [ENV...]
  local tree=$1 out=$2
  shift 2
  env "$@" ZEDUZAZU_SIGN_CERT="$certs/publisher-chain.pem" \
    ZEDUZAZU_SIGN_KEY="$certs/publisher-leaf.key" \
    bash "$tree/scripts/release.sh" --out "$out"
}

refuses() {  # refuses WHY-PATTERN COMMAND...: fails with that word, no dist/
  local pattern=$1 output
  shift
  rm -rf "$work/refused"
  if output=$("$@" 2>&1); then
    echo "  it built: $output" | tail -3
    return 1
  fi
  grep -q "$pattern" <<<"$output" || { echo "  said: $output" | tail -3; return 1; }
  [ ! -e "$work/refused" ]
}
check "release.sh refuses without ZEDUZAZU_PUBLISHER" \
  refuses ZEDUZAZU_PUBLISHER env -u ZEDUZAZU_PUBLISHER bash "$first/scripts/release.sh" --out "$work/refused"
touch "$first/untracked-file"
check "release.sh refuses a tree with a new file" \
  refuses uncommitted env ZEDUZAZU_PUBLISHER="$publisher" bash "$first/scripts/release.sh" --out "$work/refused"
rm -f "$first/untracked-file"
echo "// changed" >>"$first/src/repair/repair.cpp"
check "release.sh refuses a tree with a changed file" \
  refuses uncommitted env ZEDUZAZU_PUBLISHER="$publisher" bash "$first/scripts/release.sh" --out "$work/refused"
git -C "$first" checkout -q -- src/repair/repair.cpp

started=$(date +%s)
echo "release test: first build in $first"
release "$first" "$work/a/dist" ZEDUZAZU_PUBLISHER="$publisher" TZ=Europe/Istanbul \
  >"$work/a/release.log" 2>&1 || { cat "$work/a/release.log"; exit 1; }
# The second build starts in a later second than the first ended, on
# another clock zone and with another umask.
while [ "$(date +%s)" -le "$((started + 2))" ]; do sleep 0.2; done
echo "release test: second build in $second"
(umask 077 && release "$second" "$work/b-dist" ZEDUZAZU_PUBLISHER="$publisher" \
  TZ=America/Los_Angeles LC_ALL=tr_TR.UTF-8) \
  >"$work/b-release.log" 2>&1 || { cat "$work/b-release.log"; exit 1; }

same_bytes() {
  local f ok=0
  for f in "$work/a/dist"/* "$work/b-dist"/*; do
    [ -e "$work/a/dist/$(basename "$f")" ] && [ -e "$work/b-dist/$(basename "$f")" ] ||
      { echo "  $(basename "$f") is in only one dist/"; ok=1; }
  done
  for f in "$work/a/dist"/*; do
    [ -e "$work/b-dist/$(basename "$f")" ] || continue
    cmp "$f" "$work/b-dist/$(basename "$f")" || ok=1
  done
  return $ok
}
check "two builds in other folders at other times give the same bytes" same_bytes
check "the dist/ checksums verify" \
  bash -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' _ "$work/a/dist"
check "dist/ has the exe, the guide and its pictures" \
  bash -c 'cd "$1" && [ -f ZeduzazuFix.exe ] && [ -f destek.md ] && [ -f derleme.txt ] &&
    ls ./*.png >/dev/null' _ "$work/a/dist"
check "the release exe and the checks on it" \
  python3 "$here/pe_check_test.py" --unsigned "$first/build/release/ZeduzazuFix.exe" \
    --signed "$work/a/dist/ZeduzazuFix.exe" --folder "$first" --folder "$second" \
    ${ZFX_PLAIN_BUILD:+--plain "$ZFX_PLAIN_BUILD"}
# Once more with a time stamp from a loopback time-stamp server.
tsa_pid=
trap '[ -n "$tsa_pid" ] && kill "$tsa_pid" 2>/dev/null' EXIT
rm -rf "$work/tsa" && mkdir -p "$work/tsa"
python3 "$here/tsa_server.py" --dir "$work/tsa" --port-file "$work/tsa/port" \
  --log "$work/tsa/requests.log" </dev/null >"$work/tsa/server.out" 2>&1 &
tsa_pid=$!
for _ in $(seq 100); do [ -s "$work/tsa/port" ] && break; sleep 0.1; done
time_stamped() {
  release "$first" "$work/ts-dist" ZEDUZAZU_PUBLISHER="$publisher" \
    ZEDUZAZU_TIMESTAMP_URL="http://127.0.0.1:$(cat "$work/tsa/port")/" \
    >"$work/ts-release.log" 2>&1 || { tail -5 "$work/ts-release.log"; return 1; }
  local report
  report=$(osslsigncode verify -in "$work/ts-dist/ZeduzazuFix.exe" \
    -CAfile "$certs/trusted-root.pem" -TSA-CAfile "$work/tsa/tsa.pem" 2>&1)
  grep -q 'Timestamp Server Signature verification: ok' <<<"$report" &&
    grep -q 'Subject: /CN=Zeduzazu Test Time Stamps' <<<"$report" ||
    { echo "  $report" | tail -5; return 1; }
  [ "$(grep -c reply "$work/tsa/requests.log")" = 1 ] || { echo "  the server was not asked once"; return 1; }
  grep -q '^imzalı: evet, zaman damgalı$' "$work/ts-dist/derleme.txt" &&
    [ "$(grep 'imzasız' "$work/ts-dist/derleme.txt")" = "$(grep 'imzasız' "$work/a/dist/derleme.txt")" ]
}
check "with a time-stamp address the signature is time-stamped, the unsigned exe the same" \
  time_stamped
kill "$tsa_pid" 2>/dev/null
wait "$tsa_pid" 2>/dev/null
tsa_pid=

echo "release test: $work/a/dist:"
sed 's/^/  /' "$work/a/dist/SHA256SUMS"

[ $failed = 0 ]
