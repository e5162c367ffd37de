#!/usr/bin/env bash
# The switches for desks with many machines, run as a deployment tool runs
# them: a .cmd script under Wine's cmd that starts the tool with
# `start "" /wait` and records %ERRORLEVEL%. The share \\sunucu\destek is
# served by Wine's own mapping of UNC paths (dosdevices/unc/sunucu/destek).
# (A network drive letter cannot be shown: Wine 8 reports a dosdevices
# drive as fixed whatever type the registry gives it.) One line per case,
# then "N passed, N failed".
#
#   tests/fleet/run_fleet.sh [--build DIR] [CASE...]
#
# DIR is the Windows build (default build/windows). Uses the Wine prefix of
# the calling shell when WINEPREFIX is set (as scripts/test.sh does), else
# makes its own below DIR; the share is removed at the end.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=scripts/fixture.sh
source "$root/scripts/fixture.sh"
fx_runner_args 2,13 "$@"
fx_wine_env "$build/fleet-wine" || exit 1

work="$build/fleet-work"
rm -rf "$work"
fx_init "$work" "$build" || exit 1

# The build's own program, not a copy another runner left below the build.
tool_exe="$build/ZeduzazuFix.exe"
[ -f "$tool_exe" ] || tool_exe=
watcher=$(fx_find_built silent_watch.exe)
holder=$(fx_find_built drill_hold.exe)
reader=$(fx_find_built read_message.exe)
stand_in=$(fx_find_built exit_code.exe)
for f in tool_exe watcher holder reader stand_in; do
  [ -n "${!f}" ] || { echo "fleet: ${f} not built in $build" >&2; exit 1; }
done

# The share, in this prefix only while we run.
share="$work/share"
unc_dir="$WINEPREFIX/dosdevices/unc/sunucu"
local_app="$WINEPREFIX/drive_c/users/$(whoami)/AppData/Local"
local_tool="$local_app/ZeduzazuFix"
program_data="$WINEPREFIX/drive_c/ProgramData/ZeduzazuFix"

cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  local p
  for p in "${FX_HOLDER_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  rm -f "$unc_dir/destek"
  rmdir "$unc_dir" "$WINEPREFIX/dosdevices/unc" 2>/dev/null
  rm -rf "$local_tool" "$program_data"
  fx_cleanup
  [ "$FX_OWN_WINE" = 1 ] && zfx_wine_stop
}
trap cleanup EXIT

echo "fleet: preparing certificates, signed updaters, packages and the share" >&2
fx_certs && fx_trust_root && fx_standard_updaters || exit 1
u=$FX_UPDATERS
cp "$FX_DUMMY" "$u/unsigned-vupdater.exe"
fx_updater other-publisher "other vupdater9" "$u/other-vupdater9.exe" &&
  fx_updater other-publisher "other vupdater" "$u/other-vupdater.exe" &&
  fx_updater expired-publisher "expired vupdater9" "$u/expired-vupdater9.exe" &&
  fx_updater expired-publisher "delvent" "$u/expired-Delvent.exe" &&
  fx_updater other-publisher "7za" "$u/other-7za.exe" &&
  fx_updater publisher "yardim" "$u/publisher-Yardim.exe" || exit 1
s=$FX_SERVER_ROOT
fx_zip "$s/good.zip" "vupdater.exe=$u/new-vupdater.exe" \
  "vupdater9.exe=$u/new-vupdater9.exe" || exit 1
fx_server_start || exit 1
good_url="$FX_SERVER/file/good.zip"
closed_url="http://127.0.0.1:$(fx_closed_port)/ftp/ticari/virelo/zivarevarozid26.02.02.ore"

mkdir -p "$share" "$unc_dir"
ln -sfn "$(readlink -f "$share")" "$unc_dir/destek"

code_bad_command_line=2
code_folder_not_found=3
code_download_failed=6
code_repair_needed=20

# ---------------------------------------------------------------------------
# Running scripts as a deployment tool does.

scratch=
new_scratch() {
  scratch="$work/run/$case"
  rm -rf "$scratch" && mkdir -p "$scratch"
  cp "$tool_exe" "$scratch/ZeduzazuFix.exe"
  log="$scratch/Updates/ZeduzazuFix.log"
  rm -rf "$share"/* "$local_tool"
  cp "$tool_exe" "$share/ZeduzazuFix.exe"
}

# The watcher's end, and no window of the tool shown meanwhile.
watch_end() {
  fx_watch_end
  local shown
  shown=$(grep '^shown' "$watch_out.txt" | tr '\n' ';')
  [ -z "$shown" ] || { why="windows appeared: $shown"; return 1; }
}

# run_cmd NAME LINE...: writes the lines as NAME.cmd (CR LF) in the scratch
# folder and runs it with Wine's cmd; its output in `out`.
run_cmd() {
  local name=$1
  shift
  printf '%s\r\n' "@echo off" "$@" >"$scratch/$name.cmd"
  out=$(cd "$scratch" && ZEDUZAZU_UPDATE_URL=${url:-$closed_url} timeout 300 \
    wine cmd /c "$(winpath "$scratch")\\$name.cmd" </dev/null 2>/dev/null | tr -d '\r')
}

# tool_rc ARGS...: the tool beside the scratch's scripts, started as a
# script does; its exit code in `rc` (as %ERRORLEVEL% told it).
tool_rc() {
  local exe=${exe:-%~dp0ZeduzazuFix.exe}
  run_cmd tool "start \"\" /wait \"$exe\" $*" '>"%~dp0rc.txt" echo %ERRORLEVEL%'
  rc=$(tr -d ' \r\n' <"$scratch/rc.txt" 2>/dev/null)
}

expect_rc() {
  [ "$rc" = "$1" ] || { why="exit code '$rc', expected $1"; return 1; }
}
before=
snapshot() { before=$(fx_manifest "$FX_DELVENT"); }
expect_unchanged() {
  [ "$(fx_manifest "$FX_DELVENT")" = "$before" ] || { why="Delvent's folder changed"; return 1; }
}
expect_installed() {
  local name
  for name in vupdater vupdater9; do
    cmp -s "$FX_DELVENT/$name.exe" "$u/new-$name.exe" ||
      { why="$name.exe does not hold the new bytes"; return 1; }
  done
}
expect_log_has() {  # expect_log_has LOG TEXT...
  local file=$1 text
  shift
  [ -f "$file" ] || { why="no log at $file"; return 1; }
  for text in "$@"; do
    grep -qF -- "$text" "$file" || { why="the log lacks: $text"; return 1; }
  done
}

# ---------------------------------------------------------------------------
# /denetle

case_check_healthy() {
  new_scratch && snapshot
  fx_watch_start || return 1
  local t0 t1
  t0=$(date +%s%N)
  tool_rc /denetle
  t1=$(date +%s%N)
  watch_end || return 1
  expect_rc 0 && expect_unchanged || return 1
  [ ! -e "$scratch/Updates" ] || { why="the check made the Updates folder"; return 1; }
  # Where a work folder is there, the check says what it found.
  mkdir "$scratch/Updates"
  tool_rc /denetle
  expect_rc 0 && expect_unchanged && expect_log_has "$log" "başladı: denetle" \
    "Denetim: vupdater.exe: doğru, imzalayan \"Zeduzazu Test Root Signer\", SHA-256 $(fx_sha "$u/old-vupdater.exe")" \
    "Denetim: vupdater9.exe: doğru" "Sonuç (çıkış kodu 0): Onarılacak bir şey yok." || return 1
  grep -qF 'Adres:' "$log" && { why="the check logged an address"; return 1; }
  [ "$(ls "$scratch/Updates")" = ZeduzazuFix.log ] || { why="more than the log in Updates"; return 1; }
  note="script with the check: $(((t1 - t0) / 1000000)) ms"
}

# Each broken installation: code 20, the log names the file and why, and
# nothing changes. NAME|FILE-SETUP|CODE|LOG-TEXT[|LOG-TEXT...]
case_check_broken() {
  local rows=(
    "unsigned|cp $u/unsigned-vupdater.exe $FX_DELVENT/vupdater.exe|$code_repair_needed|Denetim: vupdater.exe: geçerli imza yok; onarılmalı"
    "other publisher|cp $u/other-vupdater9.exe $FX_DELVENT/vupdater9.exe|$code_repair_needed|Denetim: vupdater9.exe: imzalayan \"Karavel Test İmza (Karavel Test Ltd)\", beklenen \"Zeduzazu Test Root Signer\" (kurulu vupdater.exe); onarılmalı"
    "an expired certificate names the publisher|cp $u/other-vupdater.exe $FX_DELVENT/vupdater.exe; cp $u/expired-vupdater9.exe $FX_DELVENT/vupdater9.exe|$code_repair_needed|Denetim: vupdater.exe: imzalayan \"Karavel Test İmza (Karavel Test Ltd)\", beklenen \"Zelvanta Test Yazılım\" (kurulu vupdater9.exe); onarılmalı|Denetim: vupdater9.exe: geçerli imza yok; onarılmalı"
    "alone, Delvent.exe names the publisher|rm $FX_DELVENT/vupdater9.exe; cp $u/expired-Delvent.exe $FX_DELVENT/Delvent.exe; cp $u/old-vupdater.exe $FX_DELVENT/7za.exe|$code_repair_needed|Denetim: vupdater.exe: imzalayan \"Zeduzazu Test Root Signer\", beklenen \"Zelvanta Test Yazılım\" (kurulu Delvent.exe); onarılmalı"
    "alone, the other programs disagree|rm $FX_DELVENT/vupdater9.exe; cp $u/other-7za.exe $FX_DELVENT/7za.exe; cp $u/publisher-Yardim.exe $FX_DELVENT/Yardim.exe|$code_repair_needed|Denetim: vupdater.exe: yayıncısı belirlenemedi: kurulu programlar farklı yayıncıları gösteriyor (\"Karavel Test İmza (Karavel Test Ltd)\", \"Zelvanta Test Yazılım\"); onarımın güvenli olduğu söylenemez; onarılmalı"
    "alone, the other programs agree with it|rm $FX_DELVENT/vupdater9.exe; cp $u/old-vupdater9.exe $FX_DELVENT/Araclar.exe|0|Denetim: vupdater.exe: doğru"
    "vupdater.exe missing|rm $FX_DELVENT/vupdater.exe|$code_repair_needed|Denetim: vupdater.exe: yok; onarılmalı"
    "vupdater9.exe not installed|rm $FX_DELVENT/vupdater9.exe|0|Denetim: vupdater9.exe: kurulu değil"
    "not a program|printf MZjunk >$FX_DELVENT/vupdater.exe|$code_repair_needed|Denetim: vupdater.exe: Windows programı değil; onarılmalı"
  )
  local row name setup code texts
  for row in "${rows[@]}"; do
    IFS='|' read -r name setup code texts <<<"$row"
    fx_install_delvent
    eval "$setup"
    new_scratch && snapshot && mkdir "$scratch/Updates"
    tool_rc /denetle
    local -a text
    IFS='|' read -r -a text <<<"$texts"
    expect_rc "$code" && expect_unchanged && expect_log_has "$log" "${text[@]}" \
      "Sonuç (çıkış kodu $code)" || { why="$name: $why"; return 1; }
  done
}

# An updater another program holds open cannot be read: the check says so
# and asks for a repair; it calls nothing right that it could not judge. The
# holder is a second Wine process, whose share mode Wine enforces.
case_check_unreadable() {
  new_scratch && snapshot && mkdir "$scratch/Updates"
  fx_hold "$holder" exclusive "$FX_DELVENT/vupdater9.exe" || return 1
  tool_rc /denetle
  fx_release_all
  # The other updater is read, but the one that would name its publisher
  # is not: whether it is right cannot be told either.
  expect_rc "$code_repair_needed" && expect_unchanged &&
    expect_log_has "$log" \
      "Denetim: vupdater9.exe: okunamadı (başka bir program kullanıyor); onarılmalı" \
      "Denetim: vupdater.exe: yayıncısı belirlenemedi: kurulu bir program okunamadı" \
      "Sonuç (çıkış kodu $code_repair_needed)" || return 1
  ! grep -aq "Denetim: vupdater.exe: doğru" "$log" ||
    { why="vupdater.exe was called right"; return 1; }
}

case_check_other_codes() {
  new_scratch && snapshot
  # A Delvent folder in the current folder is no installation to judge.
  mkdir -p "$scratch/Delvent" && cp "$u/old-vupdater.exe" "$scratch/Delvent/vupdater.exe"
  local row args code
  for row in "/denetle /dizin C:\\Yok\\Delvent|$code_folder_not_found" \
    "/denetle /dizin Delvent|$code_folder_not_found" \
    "/denetle /sessiz|$code_bad_command_line" \
    "/denetle /paket C:\\p.zip|$code_bad_command_line" \
    "/denetle /dizin|$code_bad_command_line"; do
    IFS='|' read -r args code <<<"$row"
    tool_rc "$args"
    expect_rc "$code" || { why="'$args': $why"; return 1; }
    [ ! -e "$scratch/Updates" ] || { why="'$args' made the Updates folder"; return 1; }
  done
  # /dizin names another installation.
  local other="$WINEPREFIX/drive_c/Other Place/Delvent"
  rm -rf "$other" && mkdir -p "$other" && cp "$u/unsigned-vupdater.exe" "$other/vupdater.exe"
  tool_rc '/denetle /dizin "C:\Other Place\Delvent"'
  expect_rc $code_repair_needed && expect_unchanged
}

# ---------------------------------------------------------------------------
# A run from the network

case_share_run() {
  local row exe
  for row in 'UNC|\\sunucu\destek\ZeduzazuFix.exe' 'UNC, other case|\\SUNUCU\Destek\ZeduzazuFix.exe'; do
    fx_install_delvent
    new_scratch
    exe=${row#*|}
    url=$good_url exe=$exe tool_rc /sessiz
    expect_rc 0 && expect_installed || { why="${row%%|*}: $why"; return 1; }
    [ ! -e "$share/Updates" ] || { why="${row%%|*}: a work folder on the share"; return 1; }
    expect_log_has "$local_tool/Updates/ZeduzazuFix.log" "Sonuç (çıkış kodu 0)" ||
      { why="${row%%|*}: $why"; return 1; }
    # The check from the share creates nothing locally either.
    rm -rf "$local_tool"
    exe=$exe tool_rc /denetle
    expect_rc 0 && [ ! -e "$local_tool" ] || { why="${row%%|*} check: rc $rc, $(ls "$local_app" | tr '\n' ' ')"; return 1; }
  done
  # A link that a program of the user put at the tool's local folder is
  # never followed: the run stops as at a link at any work folder.
  fx_install_delvent
  new_scratch && snapshot
  local elsewhere="$WINEPREFIX/drive_c/elsewhere"
  rm -rf "$local_tool" "$elsewhere" && mkdir -p "$elsewhere" && ln -s "$elsewhere" "$local_tool"
  url=$good_url exe='\\sunucu\destek\ZeduzazuFix.exe' tool_rc /sessiz
  expect_rc 5 && expect_unchanged || { why="link at the local folder: $why"; return 1; }
  [ -z "$(ls -A "$elsewhere")" ] || { why="the run wrote through the link: $(ls "$elsewhere")"; return 1; }
  rm -f "$local_tool" && rm -rf "$elsewhere"
  note="log at %LOCALAPPDATA%\\ZeduzazuFix\\Updates, nothing on the share"
}

# ---------------------------------------------------------------------------
# /paket

case_package_source() {
  cp "$s/good.zip" "$share/paket.zip"
  printf 'not a package' >"$share/junk.zip"
  local rows=(
    "UNC path|\\\\sunucu\\destek\\paket.zip|0|Paket kaynağı: paket kaynağından $(stat -c %s "$s/good.zip") bayt kopyalandı"
    "file: address|file:///$(winpath "$share" | tr '\\' /)/paket.zip|0|kopyalandı"
    "http address|$good_url|0|Adres: $good_url"
    "missing file|\\\\sunucu\\destek\\yok.zip|$code_download_failed|paket kaynağı \"\\\\sunucu\\destek\\yok.zip\" bulunamadı"
    "no package|\\\\sunucu\\destek\\junk.zip|$code_download_failed|paket kaynağı \"\\\\sunucu\\destek\\junk.zip\" bir ZIP arşivi değil"
    "too large|\\\\sunucu\\destek\\huge.zip|$code_download_failed|bayt: 512 MiB sınırının üstünde"
  )
  local row name source code text mode
  for mode in /sessiz; do
    for row in "${rows[@]}"; do
      IFS='|' read -r name source code text <<<"$row"
      fx_install_delvent
      new_scratch
      cp "$s/good.zip" "$share/paket.zip"
      printf 'not a package' >"$share/junk.zip"
      truncate -s $((512 * 1024 * 1024 + 1)) "$share/huge.zip"  # sparse
      tool_rc $mode /paket "\"$source\""
      expect_rc "$code" && expect_log_has "$log" "$text" || { why="$name: $why"; return 1; }
      [ "$code" = 0 ] && {
        expect_installed &&
          expect_log_has "$log" "İndirme: başarılı, $(stat -c %s "$s/good.zip") bayt" ||
          { why="$name: $why"; return 1; }
      }
      # Nothing of a failed copy is left, not even an empty file.
      [ ! -e "$scratch/Updates/UpdaterGuncel.zip" ] || [ "$code" = 0 ] ||
        { why="$name: a package file was left in the work folder"; return 1; }
    done
  done
  # Held by another program that lets nobody read it: a failed download.
  fx_install_delvent
  new_scratch
  cp "$s/good.zip" "$share/paket.zip"
  fx_hold "$holder" exclusive "$share/paket.zip" || return 1
  tool_rc /sessiz /paket '\\sunucu\destek\paket.zip'
  fx_release_all
  expect_rc $code_download_failed && expect_log_has "$log" "başka bir program kullanıyor"
}

# ---------------------------------------------------------------------------
# /sonuc

csv_rows() {  # csv_rows FILE: checks BOM and header; prints "code|mode|..." per row
  python3 - "$1" <<'PY'
import csv, io, sys
data = open(sys.argv[1], "rb").read()
assert data.startswith(b"\xef\xbb\xbf"), "no byte order mark"
assert data.count(b"\xef\xbb\xbf") == 1, "more than one byte order mark"
text = data[3:].decode("utf-8")
assert text.endswith("\r\n"), "no CR LF at the end"
rows = list(csv.reader(io.StringIO(text, newline="")))
assert rows[0][0] == "zaman" and len(rows[0]) == 12, rows[0]
assert sum(1 for r in rows if r and r[0] == "zaman") == 1, "header twice"
for r in rows[1:]:
    assert len(r) == 12, r
    print("|".join([r[5], r[4], r[0], r[1], r[2], r[3], r[6], r[7], r[8], r[9], r[10], r[11]]))
PY
}

case_result_file() {
  fx_install_delvent
  new_scratch
  local csv="$share/sonuclar.csv" rows
  url=$good_url tool_rc /sessiz /sonuc '\\sunucu\destek\sonuclar.csv'
  expect_rc 0 || return 1
  tool_rc /denetle /sonuc '\\sunucu\destek\sonuclar.csv'
  expect_rc 0 || return 1
  # Again, with both already as in the package: left as they are.
  url=$good_url tool_rc /sessiz /sonuc '\\sunucu\destek\sonuclar.csv'
  expect_rc 0 || return 1
  cp "$u/unsigned-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  tool_rc /denetle /sonuc '\\sunucu\destek\sonuclar.csv'
  expect_rc $code_repair_needed || return 1
  rows=$(csv_rows "$csv" 2>&1) || { why="result file: $(tail -1 <<<"$rows")"; return 1; }
  [ "$(wc -l <<<"$rows")" = 4 ] || { why="not 4 rows: $rows"; return 1; }
  local first second third again
  first=$(sed -n 1p <<<"$rows") second=$(sed -n 2p <<<"$rows")
  again=$(sed -n 3p <<<"$rows") third=$(sed -n 4p <<<"$rows")
  local old1 new1 old9 new9
  old1=$(fx_sha "$u/old-vupdater.exe") new1=$(fx_sha "$u/new-vupdater.exe")
  old9=$(fx_sha "$u/old-vupdater9.exe") new9=$(fx_sha "$u/new-vupdater9.exe")
  [[ "$first" == "0|sessiz|"* ]] && [[ "$first" == *"|İşlem tamamlandı.  / Zeduzazuni tekrar çalıştırabilirsiniz.|C:\\Apps\\Suite9\\Delvent\\|$old1|$new1|$old9|$new9" ]] ||
    { why="repair row: $first"; return 1; }
  [[ "$second" == "0|denetle|"*"|Onarılacak bir şey yok.|C:\\Apps\\Suite9\\Delvent\\|$new1||$new9|" ]] ||
    { why="check row: $second"; return 1; }
  [[ "$again" == "0|sessiz|"*"|C:\\Apps\\Suite9\\Delvent\\|$new1|$new1|$new9|$new9" ]] ||
    { why="second repair row (nothing to replace): $again"; return 1; }
  [[ "$third" == "20|denetle|"*"|Onarım gerekiyor: vupdater.exe geçerli imza yok|"* ]] ||
    { why="broken check row: $third"; return 1; }
  # Time with its offset, computer, user and version.
  python3 - "$first" <<'PY' || { why="fields: $first"; return 1; }
import re, sys
f = sys.argv[1].split("|")
assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d", f[2]), f[2]
assert f[3] and f[4] and f[5] == "26.02.12", f
PY
  grep -qF "Sonuç dosyası \"\\\\sunucu\\destek\\sonuclar.csv\": satır eklendi" "$log" ||
    { why="the log does not say the line was added"; return 1; }
  note=$(sed -n 1p <<<"$rows" | cut -d'|' -f3-6)
}

# A result file that cannot be written never changes the exit code; a
# link at its name is never written through.
case_result_file_unwritable() {
  local row name setup
  for row in "a folder|mkdir $share/r.csv" \
    "a link|printf 'not ours' >$work/outside.csv && ln -s $work/outside.csv $share/r.csv" \
    "a second name|printf 'not ours' >$work/outside.csv && ln $work/outside.csv $share/r.csv" \
    "held by another|printf 'held' >$share/r.csv"; do
    IFS='|' read -r name setup <<<"$row"
    fx_install_delvent
    new_scratch && mkdir "$scratch/Updates"
    eval "$setup"
    if [ "$name" = "held by another" ]; then
      fx_hold "$holder" exclusive "$share/r.csv" || return 1
      # 30 s of waiting is the rule; the case checks the ending, not the wait.
    fi
    tool_rc /denetle /sonuc '\\sunucu\destek\r.csv'
    fx_release_all
    expect_rc 0 && expect_log_has "$log" "yazılamadı" "(çıkış kodu değişmedi)" ||
      { why="$name: $why"; return 1; }
    if [ "$name" = "a link" ] || [ "$name" = "a second name" ]; then
      [ "$(cat "$work/outside.csv")" = "not ours" ] || { why="$name: written through"; return 1; }
    fi
    rm -rf "$share/r.csv" "$work/outside.csv"
  done
}

# Many machines at once: several Wine processes append to one file; every
# line arrives whole, the header once.
case_result_many_writers() {
  fx_install_delvent
  new_scratch
  local n=8 i pids=()
  # Another program holds the file while they start: all of them wait and
  # retry, and meet at the file when it lets go.
  printf '' >"$share/hepsi.csv"
  fx_hold "$holder" exclusive "$share/hepsi.csv" || return 1
  for i in $(seq $n); do
    (cd "$scratch" && wine ZeduzazuFix.exe /denetle /sonuc '\\sunucu\destek\hepsi.csv' \
      </dev/null >/dev/null 2>&1; echo $? >"$scratch/rc-$i") &
    pids+=($!)
  done
  sleep 2
  fx_release_all
  wait "${pids[@]}"
  for i in $(seq $n); do
    [ "$(cat "$scratch/rc-$i")" = 0 ] || { why="writer $i: code $(cat "$scratch/rc-$i")"; return 1; }
  done
  local rows
  rows=$(csv_rows "$share/hepsi.csv" 2>&1) || { why="$(tail -1 <<<"$rows")"; return 1; }
  [ "$(grep -c '^0|denetle|' <<<"$rows")" = $n ] && [ "$(wc -l <<<"$rows")" = $n ] ||
    { why="$(wc -l <<<"$rows") rows: $(head -c 300 <<<"$rows")"; return 1; }
  note="$n writers held back 2 s, then $n whole lines"
}

# The window with /paket and /sonuc: the package from the share, one line
# per run in the result file.
case_window_with_switches() {
  local session
  session=$(fx_find_built drill_session.exe)
  [ -n "$session" ] || { why="drill_session.exe not built"; return 1; }
  new_scratch
  cp "$s/good.zip" "$share/paket.zip"
  (cd "$scratch" && ZEDUZAZU_UPDATE_URL=$closed_url exec timeout 120 wine \
    ZeduzazuFix.exe /paket '\\sunucu\destek\paket.zip' /sonuc '\\sunucu\destek\pencere.csv' \
    </dev/null >/dev/null 2>&1) &
  local tool_pid=$!
  printf 'timeout\t30000\nwait-window\nclick-start\nwait-dialog\tConfirm\npress\tConfirm\tYes\nwait-dialog\tZeduzazufix\npress\tZeduzazufix\tOK\nwait-enabled\nclose\n' |
    wine "$session" 2>/dev/null | tr -d '\r' >"$scratch/session.txt"
  wait $tool_pid
  rc=$?
  grep -q '^=end [^0]' "$scratch/session.txt" &&
    { why="driving the window failed: $(tr '\n' ';' <"$scratch/session.txt" | cut -c1-300)"; return 1; }
  expect_rc 0 && expect_installed && expect_log_has "$log" "başladı: pencere" \
    "Paket kaynağı: paket kaynağından" || return 1
  local rows
  rows=$(csv_rows "$share/pencere.csv" 2>&1) || { why="$(tail -1 <<<"$rows")"; return 1; }
  [[ "$rows" == "0|pencere|"*"|$(fx_sha "$u/old-vupdater.exe")|$(fx_sha "$u/new-vupdater.exe")|"* ]] &&
    [ "$(wc -l <<<"$rows")" = 1 ] || { why="rows: $rows"; return 1; }
}

# ---------------------------------------------------------------------------
# /?

case_help() {
  new_scratch
  (cd "$scratch" && timeout 60 wine ZeduzazuFix.exe '/?' </dev/null >/dev/null 2>&1) &
  local tool_pid=$!
  wine "$reader" Zeduzazufix 20000 </dev/null 2>/dev/null | tr -d '\r' >"$scratch/help.txt"
  wait $tool_pid
  rc=$?
  expect_rc 0 || return 1
  local text
  for text in "ZeduzazuFix 26.02.12" "/sessiz" "/denetle" "/dizin KLASÖR" "/paket KAYNAK" \
    "/sonuc DOSYA" "Çıkış kodları:" "15	kurulu güncelleyiciler paketteki sürümlerden yeni" "20	/denetle: onarım gerekiyor" "button: OK" "owner: none"; do
    grep -qF -- "$text" "$scratch/help.txt" || { why="the help lacks: $text ($(head -c 200 "$scratch/help.txt"))"; return 1; }
  done
  [ ! -e "$scratch/Updates" ] || { why="the help made the Updates folder"; return 1; }
  # A plain message: no icon (a static with SS_ICON would be a picture).
  note="$(grep -c '^text: ' "$scratch/help.txt") text(s)"
}

# ---------------------------------------------------------------------------
# The README's scripts, taken from the README as they are written there.

# readme_script NAME OUT: the block after "<!-- script: NAME -->", CR LF.
readme_script() {
  python3 - "$root/README.md" "$1" "$2" <<'PY' || { why="no script $1 in the README"; return 1; }
import sys
text = open(sys.argv[1], encoding="utf-8").read()
marker = "<!-- script: %s -->\n```\n" % sys.argv[2]
start = text.index(marker) + len(marker)
body = text[start:text.index("```", start)]
open(sys.argv[3], "wb").write(body.replace("\n", "\r\n").encode("utf-8"))
PY
}

# run_script FILE [VAR=VALUE...]: Wine's cmd runs it, with those variables
# set; its exit code in `rc`.
run_script() {
  local file=$1
  shift
  (cd "$scratch" && env ZEDUZAZU_UPDATE_URL="${url:-$closed_url}" "$@" timeout 300 \
    wine cmd /c "$(winpath "$file")" </dev/null >>"$scratch/script.out" 2>&1)
  rc=$?
}

case_readme_logon() {
  new_scratch
  readme_script logon.cmd "$scratch/logon.cmd" || return 1
  # Every code the tool can end with reaches the text file (a stand-in
  # ends with each in turn).
  cp "$stand_in" "$share/ZeduzazuFix.exe"
  local code n=0 last
  for code in 0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 20; do
    run_script "$scratch/logon.cmd" ZFX_TEST_CODE=$code
    n=$((n + 1))
    last=$(tail -n1 "$share/sonuclar.txt" 2>/dev/null | tr -d '\r')
    [ "$(wc -l <"$share/sonuclar.txt")" = $n ] && [[ "$last" == *" $code" ]] ||
      { why="code $code recorded as '$last' ($(wc -l <"$share/sonuclar.txt") lines)"; return 1; }
  done
  # The real tool from the share, with the package from the share.
  cp "$tool_exe" "$share/ZeduzazuFix.exe"
  cp "$s/good.zip" "$share/paket.zip"
  rm -f "$share/sonuclar.txt"
  run_script "$scratch/logon.cmd"
  expect_installed || return 1
  [[ "$(tr -d '\r' <"$share/sonuclar.txt")" == *" 0" ]] || { why="text line: $(cat "$share/sonuclar.txt")"; return 1; }
  local rows
  rows=$(csv_rows "$share/sonuclar.csv" 2>&1) || { why="$(tail -1 <<<"$rows")"; return 1; }
  [[ "$rows" == "0|sessiz|"* ]] || { why="csv: $rows"; return 1; }
  [ ! -e "$share/$(wine cmd /c echo %COMPUTERNAME% </dev/null 2>/dev/null | tr -d '\r').log" ] ||
    { why="the log was copied after a repair that ended with 0"; return 1; }
  # A repair that did not end with 0 leaves the log on the share.
  fx_install_delvent
  fx_hold "$holder" exclusive "$FX_DELVENT/vupdater.exe" || return 1
  run_script "$scratch/logon.cmd"
  fx_release_all
  local computer
  computer=$(wine cmd /c echo %COMPUTERNAME% </dev/null 2>/dev/null | tr -d '\r')
  [[ "$(tail -n1 "$share/sonuclar.txt" | tr -d '\r')" == *" 10" ]] || { why="held: $(tail -n1 "$share/sonuclar.txt")"; return 1; }
  expect_log_has "$share/$computer.log" "Sonuç (çıkış kodu 10)"
}

case_readme_startup() {
  new_scratch
  readme_script startup.cmd "$scratch/startup.cmd" || return 1
  cp "$s/good.zip" "$share/paket.zip"
  snapshot
  run_script "$scratch/startup.cmd"
  expect_unchanged || return 1
  [ ! -e "$share/sonuclar.csv" ] || { why="a healthy machine was repaired"; return 1; }
  cp "$u/unsigned-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  run_script "$scratch/startup.cmd"
  expect_installed || return 1
  local checks repairs
  checks=$(csv_rows "$share/denetim.csv" 2>&1) && repairs=$(csv_rows "$share/sonuclar.csv" 2>&1) ||
    { why="result files: $checks $repairs"; return 1; }
  [ "$(cut -d'|' -f1,2 <<<"$checks" | tr '\n' ' ')" = "0|denetle 20|denetle " ] &&
    [ "$(cut -d'|' -f1,2 <<<"$repairs")" = "0|sessiz" ] || { why="rows: $checks / $repairs"; return 1; }
}

# The install command and the detection script of a distribution system.
case_readme_install_and_detect() {
  new_scratch
  local pkg="$scratch/pkg"
  mkdir -p "$pkg" && cp "$tool_exe" "$pkg/ZeduzazuFix.exe"
  readme_script kur.cmd "$pkg/kur.cmd" && readme_script algila.vbs "$scratch/algila.vbs" || return 1
  rm -rf "$program_data"
  detect() {
    detected=$(timeout 120 wine cscript //nologo "$(winpath "$scratch/algila.vbs")" \
      </dev/null 2>/dev/null | tr -d '\r')
  }
  detect
  [ -z "$detected" ] || { why="detected before installing: $detected"; return 1; }
  cp "$u/unsigned-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  # The server cannot be reached: a code to retry, and not detected.
  run_script "$pkg/kur.cmd"
  expect_rc $code_download_failed || { why="install without a server: $why"; return 1; }
  detect
  [ -z "$detected" ] || { why="detected while broken: $detected"; return 1; }
  url=$good_url run_script "$pkg/kur.cmd"
  expect_rc 0 && expect_installed || return 1
  [ -f "$program_data/ZeduzazuFix.exe" ] || { why="no copy in ProgramData"; return 1; }
  detect
  [ "$detected" = Kurulu ] || { why="not detected after the repair: '$detected'"; return 1; }
}

# A .cmd file in the console's codepage carries Turkish letters; the same
# saved as UTF-8 does not (and ends with code 2, changing nothing). (A
# folder with Turkish letters cannot be shown: without a generated Turkish
# Unix locale Wine no longer reads the prefix's file names as UTF-8.)
case_readme_codepage() {
  new_scratch && snapshot
  local line='start "" /wait "%~dp0ZeduzazuFix.exe" /SESSİZ'
  printf '@echo off\r\n%s\r\n>"%%~dp0rc.txt" echo %%ERRORLEVEL%%\r\n' "$line" >"$scratch/utf8.cmd"
  iconv -f UTF-8 -t CP857 "$scratch/utf8.cmd" >"$scratch/oem.cmd" || { why="no iconv CP857"; return 1; }
  url=$good_url run_script "$scratch/utf8.cmd" LC_ALL=tr_TR.UTF-8
  rc=$(tr -d ' \r\n' <"$scratch/rc.txt")
  expect_rc $code_bad_command_line && expect_unchanged || { why="UTF-8: $why"; return 1; }
  url=$good_url run_script "$scratch/oem.cmd" LC_ALL=tr_TR.UTF-8
  rc=$(tr -d ' \r\n' <"$scratch/rc.txt")
  expect_rc 0 && expect_installed || { why="codepage 857: $why"; return 1; }
}

table=(
  "check-healthy|case_check_healthy"
  "check-broken|case_check_broken"
  "check-unreadable|case_check_unreadable"
  "check-other-codes|case_check_other_codes"
  "share-run|case_share_run"
  "package-source|case_package_source"
  "result-file|case_result_file"
  "result-file-unwritable|case_result_file_unwritable"
  "result-many-writers|case_result_many_writers"
  "window-with-switches|case_window_with_switches"
  "help|case_help"
  "readme-logon|case_readme_logon"
  "readme-startup|case_readme_startup"
  "readme-install-and-detect|case_readme_install_and_detect"
  "readme-codepage|case_readme_codepage"
)

for row in "${table[@]}"; do
  case=${row%%|*}
  fx_selected "$case" || continue
  why= note= url=
  fx_install_delvent
  started=$(date +%s%N)
  eval "${row#*|}"
  result=$?
  fx_release_all
  fx_watch_end
  fx_result 24 "$case" $result "$started" "$note" "$why"
done
fx_summary
