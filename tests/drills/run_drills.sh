#!/usr/bin/env bash
# The fault drills: the real ZeduzazuFix.exe under Wine, driven through its
# window, against a loopback package server and a fake Delvent installation
# with test-signed updaters. One line per drill, then "N passed, N failed".
#
#   tests/drills/run_drills.sh [--build DIR] [--shard K/N] [--list] [DRILL...]
#
# DIR is the Windows build (default build/windows). Uses the Wine prefix,
# display and recycle bin of the calling shell when WINEPREFIX is set (as
# scripts/wine-test.sh does), else makes its own below DIR. Every drill starts a
# fresh copy of the tool in a scratch folder and ends with the start button
# idle and, unless the repair finished, Delvent's folder byte-identical.
# ZFX_DRILL_TRACE=1 prints every driver command with its time.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=scripts/fixture.sh
source "$root/scripts/fixture.sh"
fx_runner_args 2,13 "$@"
fx_wine_env "$build/drill-wine$shard" || exit 1
: "${XDG_DATA_HOME:?the recycle bin needs a private XDG_DATA_HOME}"

# Breaks one entry of an archive in place, headers kept consistent:
#   fx_break_entry ZIP NAME crc|method
fx_break_entry() {
  python3 - "$@" <<'PY'
import struct, sys
path, name, how = sys.argv[1], sys.argv[2].encode(), sys.argv[3]
data = bytearray(open(path, "rb").read())
at = 0
while True:
    at = data.find(b"PK\x03\x04", at)
    assert at >= 0, "entry not found"
    n, e = struct.unpack_from("<HH", data, at + 26)
    if data[at + 30:at + 30 + n] == name:
        break
    at += 4
if how == "crc":
    struct.pack_into("<I", data, at + 14, struct.unpack_from("<I", data, at + 14)[0] ^ 1)
else:
    struct.pack_into("<H", data, at + 8, 99)
c = data.rfind(b"PK\x05\x06")
cd = struct.unpack_from("<I", data, c + 16)[0]
while data[cd:cd + 4] == b"PK\x01\x02":
    n, e, k = struct.unpack_from("<HHH", data, cd + 28)
    if data[cd + 46:cd + 46 + n] == name:
        if how == "crc":
            struct.pack_into("<I", data, cd + 16, struct.unpack_from("<I", data, cd + 16)[0] ^ 1)
        else:
            struct.pack_into("<H", data, cd + 10, 99)
    cd += 46 + n + e + k
open(path, "wb").write(data)
PY
}

# A package written as a stream (every entry with a data descriptor after
# its data); with `comment` the last entry's comment ends in the 20 bytes
# of a ZIP64 locator for a second disk, with `descriptor` the last entry's
# descriptor holds a CRC-32 one bit off.
#   odd_package OUT comment|descriptor NAME=FILE...
odd_package() {
  python3 - "$@" <<'PY'
import struct, sys, zipfile
out, how, items = sys.argv[1], sys.argv[2], sys.argv[3:]
class Stream:  # no seek: the writer puts descriptors after the data
    def __init__(self): self.data = bytearray()
    def write(self, b): self.data += b; return len(b)
    def flush(self): pass
stream = Stream()
with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
    for i, item in enumerate(items):
        name, _, path = item.rpartition("=")
        info = zipfile.ZipInfo(name, date_time=(2026, 2, 12, 10, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        if how == "comment" and i == len(items) - 1:
            info.comment = b"note " + struct.pack("<4sIQI", b"PK\x06\x07", 1, 0, 2)
        z.writestr(info, open(path, "rb").read())
data = stream.data
if how == "descriptor":
    cd = struct.unpack_from("<I", data, data.rfind(b"PK\x05\x06") + 16)[0]
    last = data.rfind(b"PK\x01\x02", 0, data.rfind(b"PK\x05\x06"))
    assert last >= cd
    csize, = struct.unpack_from("<I", data, last + 20)
    local, = struct.unpack_from("<I", data, last + 42)
    assert struct.unpack_from("<H", data, local + 6)[0] & 8
    n, e = struct.unpack_from("<HH", data, local + 26)
    at = local + 30 + n + e + csize
    assert data[at:at + 4] == b"PK\x07\x08"
    data[at + 4] ^= 1
open(out, "wb").write(data)
PY
}

work="$build/drill-work$shard"
chattr -R -i "$work" 2>/dev/null
rm -rf "$work"
fx_init "$work" "$build" || exit 1

tool_exe=$(fx_find_built ZeduzazuFix.exe)
session=$(fx_find_built drill_session.exe)
holder=$(fx_find_built drill_hold.exe)
swapper=$(fx_find_built drill_swap.exe)
library=$(fx_find_built zfx_fixture_library.dll)
for f in tool_exe session holder swapper library; do
  [ -n "${!f}" ] || { echo "drills: ${f} not built in $build" >&2; exit 1; }
done

tool_pid=
immutable=()
cleanup() {
  local p
  for p in "${FX_HOLDER_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  [ -n "${driver_pid:-}" ] && kill "$driver_pid" 2>/dev/null
  for p in "${immutable[@]}"; do chattr -i "$p" 2>/dev/null; done
  fx_cleanup
  [ "$FX_OWN_WINE" = 1 ] && zfx_wine_stop
}
trap cleanup EXIT

# ---------------------------------------------------------------------------
# Texts the tool shows, as the driver prints them ("\r\n" escaped).

title=Zeduzazufix  # from the executable's name
idle_caption='Zeduzazu Fix İşlemine Başla'
t_finished='İşlem tamamlandı. \r\nZeduzazuni tekrar çalıştırabilirsiniz.'
t_not_found='vupdater.exe bulunamadı!'
delvent_win_esc='C:\\Apps\\Suite9\\Delvent\\'  # the driver doubles "\"

# ---------------------------------------------------------------------------
# Fixtures: certificates, updaters, packages, server.

# Made once for all parts of a run (fx_prepared).
prepare_fixtures() {
echo "drills: preparing certificates, signed updaters and packages" >&2
fx_certs && fx_standard_updaters || exit 1
u=$FX_UPDATERS
fx_updater trusted "newer vupdater" "$u/newer-vupdater.exe" &&
  fx_updater trusted "newer vupdater9" "$u/newer-vupdater9.exe" &&
  fx_updater trusted "stale vupdater" "$u/stale-vupdater.exe" &&
  fx_updater trusted "stale vupdater9" "$u/stale-vupdater9.exe" &&
  fx_updater untrusted-sha1 "sha1 vupdater" "$u/sha1-vupdater.exe" &&
  fx_updater untrusted-sha256 "sha256 vupdater" "$u/sha256-vupdater.exe" || exit 1
fx_updater other-publisher "other vupdater" "$u/other-vupdater.exe" &&
  fx_updater publisher "publisher vupdater" "$u/publisher-vupdater.exe" &&
  fx_updater publisher "publisher vupdater9" "$u/publisher-vupdater9.exe" &&
  fx_updater renewed "renewed vupdater" "$u/renewed-vupdater.exe" &&
  fx_updater renewed "renewed vupdater9" "$u/renewed-vupdater9.exe" || exit 1
cp "$FX_DUMMY" "$u/unsigned-vupdater.exe"
# What is installed may name its publisher without a valid chain: its
# certificate expired (no timestamp), or its root is no longer trusted.
fx_updater expired-publisher "expired vupdater" "$u/expired-vupdater.exe" &&
  fx_updater expired-publisher "expired vupdater9" "$u/expired-vupdater9.exe" &&
  fx_updater untrusted-publisher "untrusted vupdater" "$u/untrusted-vupdater.exe" &&
  fx_updater untrusted-publisher "untrusted vupdater9" "$u/untrusted-vupdater9.exe" &&
  fx_updater other-publisher "other vupdater9" "$u/other-vupdater9.exe" &&
  fx_updater expired-publisher "delvent" "$u/expired-Delvent.exe" &&
  fx_updater other-publisher "7za" "$u/other-7za.exe" &&
  fx_updater publisher "yardim" "$u/publisher-Yardim.exe" || exit 1
# Updaters with a version resource: installed 9.3, packaged 9.2.
fx_versioned_updaters || exit 1
# Validly signed files that are no programs.
bash "$root/tests/support/sign.sh" "$FX_CERTS" trusted "$library" "$u/dll-vupdater.exe" || exit 1
mkdir -p "$work/cab" && printf 'not a program\r\n' >"$work/cab/note.txt"
gcab -c -n "$work/cab/plain.cab" "$work/cab/note.txt" &&
  bash "$root/tests/support/sign.sh" "$FX_CERTS" trusted "$work/cab/plain.cab" "$u/cab-vupdater.exe" || exit 1
python3 - "$u/new-vupdater.exe" "$u/tampered-vupdater.exe" \
  "$u/new-vupdater9.exe" "$u/tampered-vupdater9.exe" <<'PY' || exit 1
import sys
marker = b"ZFX-STAMP-REGION:"
for src, dst in zip(sys.argv[1::2], sys.argv[2::2]):
    data = bytearray(open(src, "rb").read())
    data[data.find(marker) + len(marker)] ^= 0x01  # one signed byte changed
    open(dst, "wb").write(data)
PY

s=$FX_SERVER_ROOT
good="vupdater.exe=$u/new-vupdater.exe vupdater9.exe=$u/new-vupdater9.exe"
# shellcheck disable=SC2086
{
  fx_zip "$s/good.zip" $good
  fx_zip "$s/newer.zip" "vupdater.exe=$u/newer-vupdater.exe" \
    "vupdater9.exe=$u/newer-vupdater9.exe"
  fx_damage_zip "$s/good.zip" "$s/damaged.zip"
  printf '<html><body>Bakım çalışması</body></html>\n' >"$s/notzip.zip"
  fx_zip "$s/names.zip" '..\x=-' '../x=-' 'C:\x=-' '\x=-' 'x:stream=-' 'CON=-' $good
  for kind in unsigned tampered sha1 sha256; do
    fx_zip "$s/sig-$kind.zip" "vupdater.exe=$u/$kind-vupdater.exe" \
      "vupdater9.exe=$u/new-vupdater9.exe"
  done
  fx_zip "$s/sig-tampered9.zip" "vupdater.exe=$u/new-vupdater.exe" \
    "vupdater9.exe=$u/tampered-vupdater9.exe"
  fx_zip "$s/other-publisher.zip" "vupdater.exe=$u/other-vupdater.exe" \
    "vupdater9.exe=$u/new-vupdater9.exe"
  fx_zip "$s/renewed.zip" "vupdater.exe=$u/renewed-vupdater.exe" \
    "vupdater9.exe=$u/renewed-vupdater9.exe"
  fx_zip "$s/publisher.zip" "vupdater.exe=$u/publisher-vupdater.exe" \
    "vupdater9.exe=$u/publisher-vupdater9.exe"
  fx_zip "$s/other-both.zip" "vupdater.exe=$u/other-vupdater.exe" \
    "vupdater9.exe=$u/other-vupdater9.exe"
  fx_zip "$s/older.zip" "vupdater.exe=$u/v9.2.0.0-vupdater.exe" \
    "vupdater9.exe=$u/v9.2.0.0-vupdater9.exe"
  for kind in dll cab; do
    fx_zip "$s/$kind.zip" "vupdater.exe=$u/$kind-vupdater.exe" \
      "vupdater9.exe=$u/new-vupdater9.exe"
  done
  # Long enough on the slow route (80 KB/s) to act during the download.
  head -c 300000 /dev/urandom >"$work/padding.bin"
  fx_zip "$s/padded.zip" $good "padding.bin=$work/padding.bin"
  # vupdater9.exe cannot be unpacked: damaged data, an unknown method, a
  # name with a trailing space.
  fx_zip "$s/half-crc.zip" $good
  fx_zip "$s/half-method.zip" $good
  fx_break_entry "$s/half-crc.zip" vupdater9.exe crc
  fx_break_entry "$s/half-method.zip" vupdater9.exe method
  fx_zip "$s/half-space.zip" "vupdater.exe=$u/new-vupdater.exe" \
    "vupdater9.exe =$u/new-vupdater9.exe"
  # Read as other readers read it: the last entry's comment ends in what
  # looks like a ZIP64 locator.
  odd_package "$s/locator-comment.zip" comment $good
  # vupdater9.exe's data descriptor contradicts the directory's CRC-32.
  odd_package "$s/half-descriptor.zip" descriptor $good
  # 600 MiB of zeros in about 600 KB, after the updaters.
  python3 - "$s/bomb.zip" "$u/new-vupdater.exe" "$u/new-vupdater9.exe" <<'PY'
import sys, zipfile
out, first, second = sys.argv[1:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    z.write(first, "vupdater.exe")
    z.write(second, "vupdater9.exe")
    info = zipfile.ZipInfo("zeros.bin", (2026, 2, 12, 10, 0, 0))
    info.compress_type = zipfile.ZIP_DEFLATED
    with z.open(info, "w", force_zip64=True) as f:
        block = bytes(1 << 20)
        for _ in range(600):
            f.write(block)
PY
} || exit 1
}
fx_prepared "$build/drill-fixtures" prepare_fixtures "$library" && fx_trust_root ||
  exit 1
u=$FX_UPDATERS
s=$FX_SERVER_ROOT
fx_server_start || exit 1
closed_url="http://127.0.0.1:$(fx_closed_port)/ftp/ticari/virelo/zivarevarozid26.02.02.ore"

# ---------------------------------------------------------------------------
# Driving the tool.

# One driver process for the whole run (see drill_session.cpp): a command
# line out, its output back until "=end CODE".
coproc DRIVER { exec wine "$session" 2>/dev/null; }
driver_pid=$DRIVER_PID
drv_out=
drv() {  # drv COMMAND ARGS...: the driver's output (CR stripped) in drv_out
  local line rc=1 IFS=$'\t'
  drv_out=
  printf '%s\n' "$*" >&"${DRIVER[1]}" || { drv_out="driver gone"; return 1; }
  while IFS= read -r -t 120 line <&"${DRIVER[0]}"; do
    line=${line%$'\r'}
    if [[ $line == "=end "* ]]; then
      rc=${line#=end }
      break
    fi
    drv_out+=${drv_out:+$'\n'}$line
  done
  [ -n "${ZFX_DRILL_TRACE:-}" ] && echo "  $(date +%T.%N | cut -c1-12) $1 -> $rc" >&2
  return "$rc"
}

scratch=
tool_start() {  # tool_start URL: a fresh copy of the tool in its own folder
  scratch="$work/run/$drill"
  mkdir -p "$scratch"
  cp "$tool_exe" "$scratch/ZeduzazuFix.exe"
  (cd "$scratch" && ZEDUZAZU_UPDATE_URL=$1 exec wine ZeduzazuFix.exe \
    </dev/null >>"$scratch/tool.log" 2>&1) &
  tool_pid=$!
  drv wait-window || { why="the window did not appear"; return 1; }
}

tool_stop() {
  [ -n "$tool_pid" ] || return 0
  drv close >/dev/null
  local _
  for _ in $(seq 100); do
    kill -0 "$tool_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill "$tool_pid" 2>/dev/null
  wait "$tool_pid" 2>/dev/null
  tool_pid=
}

# Clicks start and answers Yes to the question.
start_repair() {
  drv click-start || { why="start: $drv_out"; return 1; }
  drv wait-dialog Confirm || { why="no question: $drv_out"; return 1; }
  drv press Confirm Yes || { why="cannot answer: $drv_out"; return 1; }
}

# The texts of the tool's message windows, in order, each closed with OK,
# until one equal to FINAL (or containing FINAL with -c) was seen:
#   collect [-c] FINAL    -> msgs=(...)
msgs=()
collect() {
  local contains=0 final previous="" text
  [ "$1" = -c ] && { contains=1; shift; }
  final=$1
  local repeats=0
  msgs=()
  while [ ${#msgs[@]} -lt 10 ]; do
    drv wait-dialog "$title" || { why="no message after: ${msgs[*]:-(none)}"; return 1; }
    text=$(sed -n 's/^static: //p' <<<"$drv_out" | paste -sd'|')
    if [ "$text" = "$previous" ]; then
      # The one just closed is still going away (for up to 10 s).
      repeats=$((repeats + 1))
      [ $repeats -lt 200 ] || { why="'$text' does not close"; return 1; }
      sleep 0.05
      continue
    fi
    repeats=0
    msgs+=("$text")
    previous=$text
    drv press "$title" OK || { why="cannot close '$text'"; return 1; }
    if [ "$text" = "$final" ] || { [ $contains = 1 ] && [[ $text == *"$final"* ]]; }; then
      drv wait-no-dialog "$title"
      return 0
    fi
  done
  why="never saw '$final': ${msgs[*]}"
  return 1
}

only_one() {
  [ ${#msgs[@]} = 1 ] || { why="unexpected messages before the last: ${msgs[*]}"; return 1; }
}

# The start button must be back to idle: enabled, with its idle caption.
expect_idle() {
  local _
  for _ in $(seq 40); do
    drv button-state
    [ "$drv_out" = "enabled=1
caption=$idle_caption" ] && return 0
    sleep 0.05
  done
  why="start button not idle: $(tr '\n' ' ' <<<"$drv_out")"
  return 1
}

before=
snapshot() { before=$(fx_manifest "$FX_DELVENT"); }
expect_unchanged() {
  local now
  now=$(fx_manifest "$FX_DELVENT")
  [ "$now" = "$before" ] && return 0
  why="Delvent's folder changed: $(diff <(echo "$before") <(echo "$now") | grep '^[<>]' | tr '\n' ' ')"
  return 1
}
expect_installed() {  # expect_installed STAMP: both updaters hold STAMP's bytes
  local name
  for name in vupdater vupdater9; do
    if ! cmp -s "$FX_DELVENT/$name.exe" "$u/$1-$name.exe"; then
      why="$name.exe does not hold the '$1' bytes"
      return 1
    fi
  done
  [ "$(fx_sha "$FX_DELVENT/Delvent.ini")" = "$ini_sha" ] || { why="Delvent.ini changed"; return 1; }
}
expect_no_temporaries() {
  local left
  left=$(find "$FX_DELVENT" -name '*.zfx-*' | tr '\n' ' ')
  [ -z "$left" ] || { why="temporary files left: $left"; return 1; }
}

hold() { fx_hold "$holder" "$@"; }  # hold MODE FILE, until fx_release_all

lock_folder() {  # nothing may be created, renamed or deleted in it
  if [ "$(id -u)" = 0 ]; then
    chattr +i "$1" || return 1
    immutable+=("$1")
  else
    chmod a-w "$1"
  fi
}
unlock_all() {
  local p
  for p in "${immutable[@]}"; do chattr -i "$p" 2>/dev/null; done
  immutable=()
  chmod -R u+w "$FX_DELVENT" 2>/dev/null
}

# ---------------------------------------------------------------------------
# The drills. Each sets `why` on failure and may set `note` for its line.

# A download that fails in any way installs nothing.
drill_download() {  # URL
  tool_start "$1" && snapshot && start_repair && collect "$t_not_found" || return 1
  if [ ${#msgs[@]} -gt 1 ]; then
    note="the archive component spoke first: ${msgs[0]}"
  else
    note="rejected before unpacking"
  fi
  expect_idle && expect_unchanged
}

drill_damaged() {
  tool_start "$FX_SERVER/file/damaged.zip" && snapshot && start_repair &&
    collect "$t_not_found" || return 1
  [ ${#msgs[@]} = 2 ] || { why="expected the component's failure, then '$t_not_found': ${msgs[*]}"; return 1; }
  note="component: ${msgs[0]}"
  expect_idle && expect_unchanged
}

# A reply that is no ZIP archive: the archive component says so first.
drill_not_zip() {
  tool_start "$FX_SERVER/file/notzip.zip" && snapshot && start_repair &&
    collect "$t_not_found" || return 1
  [ ${#msgs[@]} = 2 ] && [[ ${msgs[0]} == "This archive is not a valid Zip archive:"* ]] ||
    { why="expected the component's 'not a valid Zip archive', then '$t_not_found': ${msgs[*]}"; return 1; }
  note="component: ${msgs[0]}"
  expect_idle && expect_unchanged && expect_no_temporaries
}

drill_names() {
  local probes=("$WINEPREFIX/drive_c/x" "/x" "$work/run/x" "$work/x")
  local p
  for p in "${probes[@]}"; do
    [ ! -e "$p" ] || { why="$p exists before the drill"; return 1; }
  done
  # The unsafe entries are skipped, so the package did not unpack whole:
  # nothing of it is installed.
  tool_start "$FX_SERVER/file/names.zip" && snapshot && start_repair &&
    collect -c "paketi bozuk" || return 1
  [ ${#msgs[@]} = 2 ] || { why="expected the component's list, then the damaged-package text: ${msgs[*]}"; return 1; }
  local name
  for name in '..\\x' '../x' 'C:\\x' 'x:stream' 'CON'; do
    [[ ${msgs[0]} == *"$name"* ]] || { why="the component's text does not name $name: ${msgs[0]}"; return 1; }
  done
  for p in "${probes[@]}"; do
    [ ! -e "$p" ] || { why="an entry escaped to $p"; rm -f "$p"; return 1; }
  done
  local stray
  stray=$(cd "$scratch" && find . -type f -not -name tool.log -not -name ZeduzazuFix.exe \
    -not -path ./Updates/ZeduzazuFix.log \
    -not -path ./Updates/UpdaterGuncel.zip \
    -not -path ./Updates/UpdaterGuncel/vupdater.exe \
    -not -path ./Updates/UpdaterGuncel/vupdater9.exe | tr '\n' ' ')
  # Only the entries' own name: the system's download cache makes folders
  # of random names, which may well start with an x.
  stray+=$(find "$WINEPREFIX/drive_c" -newer "$scratch/ZeduzazuFix.exe" \
    \( -iname x -o -iname 'x:*' \) | tr '\n' ' ')
  [ -z "$stray" ] || { why="files written outside the package's names: $stray"; return 1; }
  note="skipped and named by the component: ${msgs[0]##*:\\n}"
  expect_idle && expect_unchanged
}

drill_signature() {  # PACKAGE
  tool_start "$FX_SERVER/file/$1.zip" && snapshot && start_repair &&
    collect -c imza || return 1
  [ ${#msgs[@]} = 1 ] || { why="unexpected messages: ${msgs[*]}"; return 1; }
  note=${msgs[0]%%|*}
  expect_idle && expect_unchanged && expect_no_temporaries
}

# Replacing fails: MODE held | readonly | folder, on FILE (a target's name).
drill_replace_fails() {  # MODE FILE EXPECTED-PHRASE
  local mode=$1 file=$2 phrase=$3
  tool_start "$FX_SERVER/file/good.zip" && snapshot || return 1
  case "$mode" in
    held) hold exclusive "$FX_DELVENT/$file" || return 1 ;;
    readonly) chmod a-w "$FX_DELVENT/$file" ;;
    folder) lock_folder "$FX_DELVENT" || { why="cannot lock the folder"; return 1; } ;;
  esac
  start_repair && collect -c "değiştirilemedi" || return 1
  fx_release_all
  unlock_all
  local text=${msgs[-1]}
  note=$text
  [[ $text == *"$delvent_win_esc$file"* ]] || { why="the message does not name $file: $text"; return 1; }
  [[ $text == *"$phrase"* ]] || { why="the message does not say '$phrase': $text"; return 1; }
  # The log names the step that the system refused, with its reason (a
  # read-only target the tool refuses itself, before asking the system).
  # It is written after the message is closed, so the run must be over.
  expect_idle || return 1
  [ "$mode" = readonly ] ||
    grep -aq "Dosya işlemi başarısız: .*$file.* (Windows hata kodu [1-9][0-9]*)" \
      "$scratch/Updates/ZeduzazuFix.log" ||
    { why="the log does not name the failed step with its code"; return 1; }
  expect_idle && expect_unchanged && expect_no_temporaries
}

drill_stale_folder() {
  tool_start "$FX_SERVER/file/good.zip" && snapshot || return 1
  # An earlier run's unpacked folder, one file of it still in use.
  local stale="$scratch/Updates/UpdaterGuncel"
  mkdir -p "$stale"
  cp "$u/stale-vupdater.exe" "$stale/vupdater.exe"
  cp "$u/stale-vupdater9.exe" "$stale/vupdater9.exe"
  hold nodelete "$stale/vupdater.exe" || return 1
  start_repair && collect -c silinemedi || return 1
  fx_release_all
  note=${msgs[-1]}
  [[ ${msgs[-1]} == *'Updates\\UpdaterGuncel'* ]] || { why="the message does not name the folder: ${msgs[-1]}"; return 1; }
  expect_idle && expect_unchanged
}

trash_infos() { ls "$XDG_DATA_HOME/Trash/info" 2>/dev/null | LC_ALL=C sort; }

# The recycle-bin item, added since `trash_before`, that was PATH: its path
# in Trash/files.
trashed_as() {  # trashed_as PATH
  local info
  for info in $(LC_ALL=C comm -13 <(echo "$trash_before") <(trash_infos)); do
    if grep -qsx "Path=$1" "$XDG_DATA_HOME/Trash/info/$info"; then
      echo "$XDG_DATA_HOME/Trash/files/${info%.trashinfo}"
      return 0
    fi
  done
  return 1
}

drill_twice() {
  cp "$s/good.zip" "$s/twice.zip"
  tool_start "$FX_SERVER/file/twice.zip" && start_repair &&
    collect "$t_finished" && only_one && expect_idle && expect_installed new || return 1
  # The second run gets a newer package from the same address.
  cp "$s/newer.zip" "$s/twice.zip"
  trash_before=$(trash_infos)
  start_repair && collect "$t_finished" && only_one && expect_idle || return 1
  expect_installed newer || return 1
  # The folder goes to the recycle bin contents first, then itself.
  local folder="$scratch/Updates/UpdaterGuncel" name item
  trashed_as "$folder" >/dev/null ||
    { why="the first unpacked folder is not in the recycle bin"; return 1; }
  for name in vupdater vupdater9; do
    item=$(trashed_as "$folder/$name.exe") && cmp -s "$item" "$u/new-$name.exe" ||
      { why="the recycle bin lacks the first run's $name.exe"; return 1; }
  done
  note="the first unpacked folder and its updaters in the recycle bin, second run installed the newer bytes"
}

stat_of() { sed -n "s/^$1=//p" <<<"$2"; }

# The Linux process running the tool (a descendant of the started shell).
tool_unix_pid() {
  local p=$tool_pid _
  for _ in 1 2 3 4 5; do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = ZeduzazuFix.exe ] && { echo "$p"; return 0; }
    p=$(pgrep -P "$p" | head -n1)
    [ -n "$p" ] || return 1
  done
  return 1
}

# Figures of the running tool, one "name=value" a line: its handles (from
# the system's handle list; Wine answers GetProcessHandleCount of another
# process with 0), its windows, its working set and its private data (KiB).
tool_figures() {
  local figures unix
  drv object-counts || return 1
  figures=$drv_out
  drv process-stats || return 1
  figures+=$'\n'"workingset=$(( $(stat_of workingset "$drv_out") / 1024 ))"
  unix=$(tool_unix_pid) || return 1
  figures+=$'\n'"data=$(awk '/^VmData:/ {print $2}' "/proc/$unix/status")"
  echo "$figures"
}

drill_many() {  # RUNS
  local runs=$1 i figures=()
  tool_start "$FX_SERVER/file/good.zip" || return 1
  for i in $(seq "$runs"); do
    start_repair && collect "$t_finished" && only_one && expect_idle || { why="run $i: $why"; return 1; }
    figures[$i]=$(tool_figures) || { why="no figures of the tool after run $i"; return 1; }
  done
  expect_installed new || return 1
  # Compared after a warm-up: caches fill during the first runs.
  local warm=$((runs / 5))
  [ $warm -ge 1 ] || warm=1
  local k row limits=(handles:3 windows:0 workingset:3072 data:2048) value1 value2
  note="runs 1/$warm/$runs:"
  for row in "${limits[@]}"; do
    k=${row%%:*}
    value1=$(stat_of "$k" "${figures[$warm]}")
    value2=$(stat_of "$k" "${figures[$runs]}")
    note+=" $k $(stat_of "$k" "${figures[1]}")/$value1/$value2"
    [ -n "$value1" ] && [ -n "$value2" ] || { why="figure $k missing"; return 1; }
  done
  note+=" (KiB for memory)"
  # A leak grows with every run: 40 runs of one leaked handle, window or
  # 64 KiB buffer are well above these allowances.
  for row in "${limits[@]}"; do
    k=${row%%:*}
    value1=$(stat_of "$k" "${figures[$warm]}")
    value2=$(stat_of "$k" "${figures[$runs]}")
    [ "$value2" -le $((value1 + ${row#*:})) ] || { why="$k grew: $note"; return 1; }
  done
}


# ---------------------------------------------------------------------------
# Drills of another program at work beside the tool, and of hostile packages.

swap_signals=()
swap_pids=()
swap() {  # swap ARGS... [--trigger FILE]: drill_swap with a signal of its own, until swap_stop
  local signal="$work/swap-$drill-${#swap_pids[@]}" _ trigger=()
  if [ $# -ge 2 ] && [ "${*: -2:1}" = --trigger ]; then
    trigger=("${@: -1}")
    set -- "${@:1:$#-2}"
  fi
  wine "$swapper" "$@" "$(winpath "$(dirname "$signal")")\\$(basename "$signal")" 120 \
    "${trigger[@]}" </dev/null >/dev/null 2>&1 &
  swap_pids+=($!)
  swap_signals+=("$signal")
  for _ in $(seq 200); do
    [ -e "$signal.ready" ] && return 0
    sleep 0.05
  done
  why="the other program did not start"
  return 1
}
swap_counts=
swap_stop() {  # stops them all; swap_counts: their counts, space separated
  local i
  swap_counts=
  for i in "${!swap_pids[@]}"; do
    touch "${swap_signals[$i]}"
    wait "${swap_pids[$i]}" 2>/dev/null
    swap_counts+="$(cat "${swap_signals[$i]}.count" 2>/dev/null || echo '?') "
  done
  swap_pids=()
  swap_signals=()
  swap_counts=${swap_counts% }
}

# A program rewrites the unpacked vupdater.exe with unsigned bytes the
# moment the signature check lets go of it.
drill_check_then_swap() {
  tool_start "$FX_SERVER/file/good.zip" && snapshot || return 1
  swap rewrite "$(winpath "$scratch")\\Updates\\UpdaterGuncel\\vupdater.exe" \
    "$(winpath "$u/unsigned-vupdater.exe")" || return 1
  start_repair && collect -c "" || { swap_stop; return 1; }
  swap_stop
  cmp -s "$FX_DELVENT/vupdater.exe" "$u/unsigned-vupdater.exe" &&
    { why="the rewritten, unsigned file was installed"; return 1; }
  expect_idle || return 1
  # Either the checked bytes went in, or the file was refused while the
  # other program wrote it; never anything else.
  if [ "${msgs[-1]}" = "$t_finished" ]; then
    note="rewrites after the check: $swap_counts; installed the checked bytes"
    expect_installed new
  else
    note="refused: ${msgs[-1]}"
    [[ ${msgs[-1]} == *"dosya değiştirilmedi"* ]] || { why="unexpected: ${msgs[-1]}"; return 1; }
    expect_unchanged
  fi
}

# The moment the component has written vupdater.exe, another program tries
# to put a genuinely signed older release at its name (and, while the run
# holds it, at the archive's): the package's bytes go in, or the run refuses.
drill_replace_after_unpack() {
  tool_start "$FX_SERVER/file/good.zip" && snapshot || return 1
  local w
  w="$(winpath "$scratch")\\Updates"
  swap replace "$w\\UpdaterGuncel\\vupdater.exe" "$(winpath "$u/old-vupdater.exe")" &&
    swap replace "$w\\UpdaterGuncel.zip" "$(winpath "$u/old-vupdater.exe")" \
      --trigger "$w\\UpdaterGuncel\\vupdater.exe" || { swap_stop; return 1; }
  # Stopped while the run's last message is up: it still holds both then.
  start_repair && drv wait-dialog "$title" || { why="no message: $drv_out"; swap_stop; return 1; }
  swap_stop
  collect -c "" || return 1
  cmp -s "$FX_DELVENT/vupdater.exe" "$u/old-vupdater.exe" &&
    { why="the planted older release was installed"; return 1; }
  [ "$swap_counts" = "0 0" ] ||
    { why="replaced while held (updater, archive): $swap_counts"; return 1; }
  expect_idle || return 1
  if [ "${msgs[-1]}" = "$t_finished" ]; then
    note="no replacement got through; installed the package's bytes"
    expect_installed new
  else
    note="refused: ${msgs[-1]}"
    [[ ${msgs[-1]} == *"dosya değiştirilmedi"* ]] || { why="unexpected: ${msgs[-1]}"; return 1; }
    expect_unchanged
  fi
}

# The package's updater is signed under the trusted root, by someone else.
drill_other_publisher() {
  tool_start "$FX_SERVER/file/other-publisher.zip" && snapshot && start_repair &&
    collect -c "beklenen yayıncı" && only_one || return 1
  local text=${msgs[0]}
  # Who signed it (another leaf under the trusted root) and who was expected
  # (the installed updaters' signer).
  [[ $text == *"Karavel Test İmza"* ]] || { why="the signer is not named: $text"; return 1; }
  [[ $text == *"Zeduzazu Test Root Signer"* ]] || { why="the expected publisher is not named: $text"; return 1; }
  note=$text
  expect_idle && expect_unchanged && expect_no_temporaries
}

# Installed by the publisher; the package comes with its renewed certificate.
drill_renewed() {
  cp "$u/publisher-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  cp "$u/publisher-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  tool_start "$FX_SERVER/file/renewed.zip" && start_repair &&
    collect "$t_finished" && only_one && expect_idle || return 1
  expect_installed renewed && note="new key and serial, same subject: accepted"
}

# What is installed names its publisher through an intact signature whose
# chain no longer holds: another publisher's package is refused, the
# publisher's own (renewed certificate) accepted.
drill_installed_chain_broken() {  # expired | untrusted  other | publisher
  local name
  for name in vupdater vupdater9; do
    cp "$u/$1-$name.exe" "$FX_DELVENT/$name.exe"
  done
  if [ "$2" = publisher ]; then
    tool_start "$FX_SERVER/file/publisher.zip" && start_repair &&
      collect "$t_finished" && only_one && expect_idle || return 1
    expect_installed publisher && note="accepted: the installed programs' $1 certificate names the same publisher"
    return
  fi
  tool_start "$FX_SERVER/file/other-both.zip" && snapshot && start_repair &&
    collect -c "beklenen yayıncı" && only_one || return 1
  local text=${msgs[0]}
  [[ $text == *"Karavel Test İmza"* ]] || { why="the signer is not named: $text"; return 1; }
  [[ $text == *"Zelvanta Test Yazılım"* ]] || { why="the installed publisher is not named: $text"; return 1; }
  note=$text
  expect_idle && expect_unchanged && expect_no_temporaries
}

# The updaters are broken; other programs at the folder's top decide.
#   product: Delvent.exe (expired certificate) and another vendor's 7za.exe
#   disagree: no Delvent.exe; 7za.exe and Yardim.exe name two publishers
drill_top_programs() {  # product PACKAGE | disagree
  cp "$u/unsigned-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  cp "$u/tampered-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  cp "$u/other-7za.exe" "$FX_DELVENT/7za.exe"
  if [ "$1" = disagree ]; then
    cp "$u/publisher-Yardim.exe" "$FX_DELVENT/Yardim.exe"
    tool_start "$FX_SERVER/file/publisher.zip" && snapshot && start_repair &&
      collect -c "farklı yayıncılar" && only_one || return 1
    local text=${msgs[0]}
    [[ $text == *"Karavel Test İmza"* && $text == *"Zelvanta Test Yazılım"* ]] ||
      { why="both publishers are not named: $text"; return 1; }
    note=$text
    expect_idle && expect_unchanged && expect_no_temporaries
    return
  fi
  cp "$u/expired-Delvent.exe" "$FX_DELVENT/Delvent.exe"
  if [ "$2" = publisher ]; then
    tool_start "$FX_SERVER/file/publisher.zip" && start_repair &&
      collect "$t_finished" && only_one && expect_idle || return 1
    expect_installed publisher && note="Delvent.exe named the publisher, not 7za.exe"
    return
  fi
  tool_start "$FX_SERVER/file/$2.zip" && snapshot && start_repair &&
    collect -c "beklenen yayıncı" && only_one || return 1
  note=${msgs[0]}
  [[ ${msgs[0]} == *"Zelvanta Test Yazılım"* ]] || { why="Delvent.exe's publisher is not expected: ${msgs[0]}"; return 1; }
  expect_idle && expect_unchanged && expect_no_temporaries
}

# The installed updaters are newer than the package's: nothing replaced.
drill_older_package() {
  cp "$u/v9.3.0.0-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  cp "$u/v9.3.0.0-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  tool_start "$FX_SERVER/file/older.zip" && snapshot && start_repair &&
    collect -c "paketteki sürümlerden yeni" && only_one || return 1
  local text=${msgs[0]}
  [[ $text == *"kurulu sürüm 9.3.0.0, paketteki sürüm 9.2.0.0"* ]] ||
    { why="the versions are not named: $text"; return 1; }
  note=$text
  expect_idle && expect_unchanged && expect_no_temporaries
}

# A machine repaired again: the same package, Delvent's folder now closed to
# every change, the finished message, nothing touched.
drill_repaired_again() {
  cp "$s/good.zip" "$s/again.zip"
  tool_start "$FX_SERVER/file/again.zip" && start_repair &&
    collect "$t_finished" && only_one && expect_idle && expect_installed new || return 1
  snapshot
  local mtime
  mtime=$(stat -c %Y.%N "$FX_DELVENT"/*)
  lock_folder "$FX_DELVENT" || { why="cannot lock the folder"; return 1; }
  chmod a-w "$FX_DELVENT"/vupdater*.exe
  start_repair && collect "$t_finished" && only_one && expect_idle || return 1
  unlock_all
  chmod u+w "$FX_DELVENT"/vupdater*.exe
  expect_unchanged || return 1
  [ "$(stat -c %Y.%N "$FX_DELVENT"/*)" = "$mtime" ] || { why="a file was rewritten"; return 1; }
  grep -q "zaten paketteki dosyayla aynı" "$scratch/Updates/ZeduzazuFix.log" ||
    { why="the log does not say the updaters were left as they are"; return 1; }
  note="second run: finished, no write into the locked folder"
}

drill_not_program() {  # dll | cab
  tool_start "$FX_SERVER/file/$1.zip" && snapshot && start_repair &&
    collect -c "Windows programı değil" && only_one || return 1
  note=${msgs[0]%%|*}
  expect_idle && expect_unchanged && expect_no_temporaries
}

# A package other readers unpack is installed.
drill_odd_package() {  # PACKAGE
  tool_start "$FX_SERVER/file/$1.zip" && start_repair &&
    collect "$t_finished" && only_one && expect_idle && expect_installed new ||
    return 1
  note="installed"
}

# vupdater.exe unpacks, vupdater9.exe does not: nothing is installed.
drill_half_package() {  # crc | method | space | descriptor
  tool_start "$FX_SERVER/file/half-$1.zip" && snapshot && start_repair &&
    collect -c "paketi bozuk" || return 1
  [ ${#msgs[@]} = 2 ] || { why="expected the component's failure, then the damaged-package text: ${msgs[*]}"; return 1; }
  note="component: ${msgs[0]}"
  expect_idle && expect_unchanged && expect_no_temporaries
}

# Copies an earlier run told the user about are never deleted.
drill_earlier_copies_kept() {
  printf 'the only copy of an original\r\n' >"$FX_DELVENT/vupdater.exe.zfx-yedek"
  printf 'half of an interrupted copy\r\n' >"$FX_DELVENT/vupdater9.exe.zfx-yeni"
  local kept
  kept=$(cd "$FX_DELVENT" && sha256sum vupdater.exe.zfx-yedek vupdater9.exe.zfx-yeni)
  tool_start "$FX_SERVER/file/good.zip" && start_repair &&
    collect "$t_finished" && only_one && expect_idle && expect_installed new || return 1
  [ "$(cd "$FX_DELVENT" && sha256sum vupdater.exe.zfx-yedek vupdater9.exe.zfx-yeni)" = "$kept" ] ||
    { why="an earlier run's copy changed or went"; return 1; }
  local left
  left=$(cd "$FX_DELVENT" && ls | grep -v -x -e vupdater.exe.zfx-yedek -e vupdater9.exe.zfx-yeni | grep zfx)
  [ -z "$left" ] || { why="this run left: $left"; return 1; }
  note="both kept byte for byte; this run's own copies removed"
}

# A link planted at one of the work places before the run.
drill_link() {  # unpack-folder | archive | work-folder
  local place victim keep
  mkdir -p "$work/run/$drill"
  case "$1" in
    unpack-folder) place=Updates/UpdaterGuncel victim=$FX_DELVENT ;;
    archive) place=Updates/UpdaterGuncel.zip victim=$work/victim-$drill.txt ;;
    work-folder) place=Updates victim=$work/victim-$drill ;;
  esac
  case "$1" in
    archive) printf 'a document of the user\r\n' >"$victim" ;;
    work-folder) mkdir -p "$victim" && printf 'keep\r\n' >"$victim/keep.txt" ;;
  esac
  keep=$(fx_manifest "$(dirname "$victim")/$(basename "$victim")" 2>/dev/null; sha256sum "$victim" 2>/dev/null)
  tool_start "$FX_SERVER/file/good.zip" && snapshot || return 1
  mkdir -p "$scratch/Updates"
  [ "$1" = work-folder ] && rmdir "$scratch/Updates"
  ln -s "$victim" "$scratch/$place"
  trash_before=$(trash_infos)
  start_repair && collect -c "" || return 1
  note=${msgs[-1]}
  [ "$(fx_manifest "$(dirname "$victim")/$(basename "$victim")" 2>/dev/null; sha256sum "$victim" 2>/dev/null)" = "$keep" ] ||
    { why="what the link points to changed"; return 1; }
  [ "$(trash_infos)" = "$trash_before" ] || { why="something went to the recycle bin"; return 1; }
  [ "${msgs[-1]}" != "$t_finished" ] || [ -L "$scratch/$place" ] ||
    note="the link itself was removed; $note"
  expect_idle && { [ "${msgs[-1]}" = "$t_finished" ] || expect_unchanged; }
}

# Waits until the start button shows the run is busy.
wait_busy() {
  local _
  for _ in $(seq 100); do
    drv button-state
    [[ $drv_out == "enabled=0"* ]] && return 0
    sleep 0.05
  done
  why="the start button never turned busy"
  return 1
}

# While the package downloads, another program tries to rename the work
# folder, the unpack folder and the archive (to put links in their place).
drill_no_rename() {
  tool_start "$FX_SERVER/slow/padded.zip" && start_repair || return 1
  local _
  for _ in $(seq 100); do
    drv button-state
    [[ $drv_out == "enabled=0"* ]] && break
    sleep 0.05
  done
  local w
  w="$(winpath "$scratch")\\Updates"
  swap rename "$w\\UpdaterGuncel" && swap rename "$w\\UpdaterGuncel.zip" &&
    swap rename "$w" || { swap_stop; return 1; }
  sleep 1.5
  swap_stop
  [ "$swap_counts" = "0 0 0" ] || { why="renamed during the run (unpack folder, archive, work folder): $swap_counts"; return 1; }
  collect "$t_finished" && only_one || return 1
  note="no rename got through during the download"
  expect_idle && expect_installed new
}

# While the package downloads, another program of the user tries to make
# the package's name a second name of one of his documents (a hard link, or
# a symbolic link), so that the download would write into the document.
drill_no_link_during_download() {
  local doc="$work/victim-$drill.txt" keep
  printf 'a document of the user\r\n' >"$doc"
  keep=$(sha256sum <"$doc")
  tool_start "$FX_SERVER/slow/padded.zip" && start_repair || return 1
  wait_busy || return 1
  swap link "$(winpath "$scratch")\\Updates\\UpdaterGuncel.zip" "$(winpath "$doc")" ||
    { swap_stop; return 1; }
  sleep 2
  swap_stop
  [ "$swap_counts" = 0 ] || { why="the package's name became a link $swap_counts times"; return 1; }
  collect "$t_finished" && only_one || return 1
  [ "$(sha256sum <"$doc")" = "$keep" ] || { why="the document changed"; return 1; }
  note="no link got in during the download; the document is as it was"
  expect_idle && expect_installed new
}

# A download of about 20 s: all along, the window answers messages sent with
# a time-out, carries out posted ones, and keeps its start button busy.
drill_alive() {
  local size piece
  size=$(stat -c %s "$s/padded.zip")
  piece=$((size / 20 + 1))
  tool_start "$FX_SERVER/drip/padded.zip?piece=$piece&every=1" && start_repair || return 1
  wait_busy || return 1
  drv probe-alive 17 || { why="the window did not keep up: $drv_out"; return 1; }
  note=$drv_out
  collect "$t_finished" && only_one && expect_idle && expect_installed new
}

drill_bomb() {
  tool_start "$FX_SERVER/file/bomb.zip" && snapshot && start_repair &&
    collect "$t_not_found" || return 1
  [ ${#msgs[@]} = 2 ] || { why="expected the component's refusal first: ${msgs[*]}"; return 1; }
  local size
  size=$(du -sk "$scratch/Updates/UpdaterGuncel" | cut -f1)
  [ "$size" -lt 1024 ] || { why="${size} KiB were unpacked"; return 1; }
  note="component: ${msgs[0]}"
  expect_idle && expect_unchanged
}

# Two instances of the tool in one folder: the second run changes nothing.
drill_two_instances() {
  tool_start "$FX_SERVER/slow/padded.zip" || return 1
  drv forms
  local first second
  first=$(sed -n 's/^pid=//p' <<<"$drv_out" | head -n1)
  (cd "$scratch" && ZEDUZAZU_UPDATE_URL="$FX_SERVER/file/good.zip" exec wine ZeduzazuFix.exe \
    </dev/null >>"$scratch/tool2.log" 2>&1) &
  local second_pid=$! _
  for _ in $(seq 200); do
    drv forms
    second=$(sed -n 's/^pid=//p' <<<"$drv_out" | grep -vx "$first" | head -n1)
    [ -n "$second" ] && break
    sleep 0.05
  done
  [ -n "$second" ] || { why="the second instance did not show its window"; kill $second_pid; return 1; }
  snapshot
  drv target "$first"
  start_repair || { kill $second_pid; return 1; }
  for _ in $(seq 100); do
    drv button-state
    [[ $drv_out == "enabled=0"* ]] && break
    sleep 0.05
  done
  drv target "$second"
  start_repair && collect -c "zaten bir onarım çalışıyor" && only_one || { kill $second_pid; return 1; }
  local refused=${msgs[0]}
  expect_idle || { kill $second_pid; return 1; }
  # Nothing of the first run's files was touched by the second.
  drv close >/dev/null
  wait $second_pid 2>/dev/null
  drv target "$first"
  collect "$t_finished" && only_one || return 1
  drv target 0
  note="second: ${refused%%|*}"
  expect_idle && expect_installed new
}

drill_work_folder_unusable() {  # file | read-only | too-deep
  local expected
  case "$1" in
    file) expected="bu adda bir dosya var" ;;
    read-only) expected="yazabildiğiniz bir klasöre" ;;
    too-deep) expected="yolu çok uzun" ;;
  esac
  if [ "$1" = too-deep ]; then
    local deep="$work/run/$drill" _
    for _ in $(seq 12); do deep+="/derin klasör adı uzun"; done
    mkdir -p "$deep"
    cp "$tool_exe" "$deep/ZeduzazuFix.exe"
    (cd "$deep" && ZEDUZAZU_UPDATE_URL="$FX_SERVER/file/good.zip" exec wine ZeduzazuFix.exe \
      </dev/null >>"$work/run/$drill/tool.log" 2>&1) &
    tool_pid=$!
    scratch=$deep
    drv wait-window || { why="the window did not appear"; return 1; }
  else
    tool_start "$FX_SERVER/file/good.zip" || return 1
  fi
  snapshot
  case "$1" in
    file) printf 'not a folder\r\n' >"$scratch/Updates" ;;
    read-only) lock_folder "$scratch" || { why="cannot lock the tool's folder"; return 1; } ;;
  esac
  start_repair && collect -c "$expected" && only_one || return 1
  note=${msgs[0]}
  [[ $1 == too-deep || ${msgs[0]} == *'Updates'* ]] || { why="the message does not name the folder: ${msgs[0]}"; return 1; }
  grep -q "GET /file/good.zip" "$FX_DIR/server.log" 2>/dev/null &&
    [ "$(grep -c "GET /file/good.zip" "$FX_DIR/server.log")" -gt "${downloads_before:-0}" ] &&
    { why="it downloaded anyway"; return 1; }
  unlock_all
  expect_idle && expect_unchanged
}

# name | function and arguments
table=(
  "server-down|drill_download $closed_url"
  "http-404|drill_download $FX_SERVER/status/404"
  "http-500|drill_download $FX_SERVER/status/500"
  "body-cut-short|drill_download $FX_SERVER/cut/good.zip"
  "damaged-archive|drill_damaged"
  "not-a-zip|drill_not_zip"
  "unsafe-entry-names|drill_names"
  "unsigned|drill_signature sig-unsigned"
  "changed-after-signing|drill_signature sig-tampered"
  "vupdater9-changed-after-signing|drill_signature sig-tampered9"
  "untrusted-root-sha1|drill_signature sig-sha1"
  "untrusted-root-sha256|drill_signature sig-sha256"
  "target-held-open|drill_replace_fails held vupdater.exe kullanımda"
  "target-read-only|drill_replace_fails readonly vupdater.exe 'dosya salt okunur'"
  "folder-not-writable|drill_replace_fails folder vupdater.exe tekrar deneyin"
  "second-held-open-rollback|drill_replace_fails held vupdater9.exe 'Kurulu dosyalar değiştirilmedi'"
  "second-read-only-rollback|drill_replace_fails readonly vupdater9.exe 'Kurulu dosyalar değiştirilmedi'"
  "stale-folder-in-use|drill_stale_folder"
  "two-runs-one-instance|drill_twice"
  "fifty-runs-one-instance|drill_many 50"
  "check-then-swap|drill_check_then_swap"
  "replace-after-unpack|drill_replace_after_unpack"
  "other-publisher|drill_other_publisher"
  "renewed-certificate|drill_renewed"
  "installed-expired-other-publisher|drill_installed_chain_broken expired other"
  "installed-untrusted-root-other-publisher|drill_installed_chain_broken untrusted other"
  "installed-expired-renewed-accepted|drill_installed_chain_broken expired publisher"
  "other-vendor-at-top-refused|drill_top_programs product other-both"
  "other-vendor-at-top-genuine-accepted|drill_top_programs product publisher"
  "top-programs-disagree|drill_top_programs disagree"
  "installed-newer-than-package|drill_older_package"
  "repaired-again-changes-nothing|drill_repaired_again"
  "signed-dll-as-updater|drill_not_program dll"
  "signed-cabinet-as-updater|drill_not_program cab"
  "half-package-crc|drill_half_package crc"
  "half-package-method|drill_half_package method"
  "half-package-trailing-space|drill_half_package space"
  "half-package-descriptor|drill_half_package descriptor"
  "locator-like-comment|drill_odd_package locator-comment"
  "earlier-copies-kept|drill_earlier_copies_kept"
  "link-at-unpack-folder|drill_link unpack-folder"
  "link-at-archive|drill_link archive"
  "link-at-work-folder|drill_link work-folder"
  "no-rename-during-download|drill_no_rename"
  "no-link-at-archive-during-download|drill_no_link_during_download"
  "window-alive-during-download|drill_alive"
  "zip-bomb|drill_bomb"
  "two-instances-one-folder|drill_two_instances"
  "work-folder-is-a-file|drill_work_folder_unusable file"
  "tool-folder-read-only|drill_work_folder_unusable read-only"
  "tool-folder-too-deep|drill_work_folder_unusable too-deep"
)

# For --shard: fifty runs take about as long as a dozen other drills.
fx_cost[fifty-runs-one-instance]=12

drv timeout "${ZFX_DRIVER_TIMEOUT_MS:-15000}"
for row in "${table[@]}"; do
  drill=${row%%|*}
  fx_selected "$drill" || continue
  why= note=
  fx_install_delvent
  ini_sha=$(fx_sha "$FX_DELVENT/Delvent.ini")
  started=$(date +%s%N)
  downloads_before=$(grep -c "GET /file/good.zip" "$FX_DIR/server.log" 2>/dev/null)
  eval "${row#*|}"
  rc=$?
  fx_release_all
  swap_stop
  unlock_all
  tool_stop
  fx_result 34 "$drill" $rc "$started" "$note" "$why"
done
fx_summary
