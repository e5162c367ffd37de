#!/usr/bin/env bash
# The unattended repair as a deployment tool runs it: `wine ZeduzazuFix.exe
# /sessiz ...`, the exit code read from the process, against a loopback
# package server and a fake Delvent installation with test-signed updaters.
# A watcher program fails every case in which any window of the tool
# appears. One line per case, then "N passed, N failed".
#
#   tests/silent/run_silent.sh [--build DIR] [--shard K/N] [--list] [CASE...]
#
# DIR is the Windows build (default build/windows). Uses the Wine prefix,
# display and recycle bin of the calling shell when WINEPREFIX is set (as
# scripts/wine-test.sh does), else makes its own below DIR.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

# shellcheck source=scripts/fixture.sh
source "$root/scripts/fixture.sh"
fx_runner_args 2,12 "$@"
fx_wine_env "$build/silent-wine$shard" || exit 1

work="$build/silent-work$shard"
rm -rf "$work"
fx_init "$work" "$build" || exit 1

tool_exe=$(fx_find_built ZeduzazuFix.exe)
watcher=$(fx_find_built silent_watch.exe)
holder=$(fx_find_built drill_hold.exe)
for f in tool_exe watcher holder; do
  [ -n "${!f}" ] || { echo "silent: ${f} not built in $build" >&2; exit 1; }
done

cleanup() {
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  local p
  for p in "${FX_HOLDER_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  fx_cleanup
  [ "$FX_OWN_WINE" = 1 ] && zfx_wine_stop
}
trap cleanup EXIT

# Made once for all parts of a run (fx_prepared).
prepare_fixtures() {
  echo "silent: preparing certificates, signed updaters and packages" >&2
  fx_certs && fx_standard_updaters || exit 1
  u=$FX_UPDATERS
  cp "$FX_DUMMY" "$u/unsigned-vupdater.exe"
  s=$FX_SERVER_ROOT
  fx_zip "$s/good.zip" "vupdater.exe=$u/new-vupdater.exe" \
    "vupdater9.exe=$u/new-vupdater9.exe" &&
    fx_zip "$s/unsigned.zip" "vupdater.exe=$u/unsigned-vupdater.exe" \
      "vupdater9.exe=$u/new-vupdater9.exe" || exit 1
  fx_damage_zip "$s/good.zip" "$s/damaged.zip" || exit 1
  # Bytes in front of the archive, as a self-extracting stub puts them.
  { head -c 4096 /dev/urandom && cat "$s/good.zip"; } >"$s/prefixed.zip" || exit 1
  fx_versioned_updaters || exit 1
  fx_zip "$s/older.zip" "vupdater.exe=$u/v9.2.0.0-vupdater.exe" \
    "vupdater9.exe=$u/v9.2.0.0-vupdater9.exe" || exit 1
}
fx_prepared "$build/silent-fixtures" prepare_fixtures && fx_trust_root || exit 1
u=$FX_UPDATERS
s=$FX_SERVER_ROOT
fx_server_start || exit 1
good_url="$FX_SERVER/file/good.zip"
closed_url="http://127.0.0.1:$(fx_closed_port)/ftp/ticari/virelo/zivarevarozid26.02.02.ore"

# A second installation, at a folder with a space in its name, that only
# /dizin leads to.
other="$WINEPREFIX/drive_c/Other Place/Delvent"
other_win='C:\Other Place\Delvent'
install_other() {
  rm -rf "$other" && mkdir -p "$other"
  cp "$u/old-vupdater.exe" "$other/vupdater.exe"
  cp "$u/old-vupdater9.exe" "$other/vupdater9.exe"
}

# Outcome codes (repair::Outcome), as the README's table lists them.
code_bad_command_line=2
code_folder_not_found=3
code_work_folder=5
code_download_failed=6
code_package_damaged=8
code_refused=9
code_in_use=10
code_installed_newer=15

# ---------------------------------------------------------------------------
# Running the tool as a deployment tool does: a fresh copy in its own folder,
# its exit code, and the watcher's report of every window it showed.

scratch=
new_scratch() {
  scratch="$work/run/$case"
  mkdir -p "$scratch"
  cp "$tool_exe" "$scratch/ZeduzazuFix.exe"
  log="$scratch/Updates/ZeduzazuFix.log"
}

# tool URL ARGS...: runs the tool to its end; its exit code in `rc`.
rc=
tool() {
  local url=$1
  shift
  (cd "$scratch" && ZEDUZAZU_UPDATE_URL=$url exec timeout 120 wine \
    ZeduzazuFix.exe "$@" </dev/null >>"$scratch/tool.out" 2>&1)
  rc=$?
  return $rc
}

# tool_watched URL ARGS...: the same, watched from before it starts until
# after it has ended.
tool_watched() {
  fx_watch_start || return 1
  tool "$@"
  fx_watch_end
}

expect_rc() {  # expect_rc CODE
  [ "$rc" = "$1" ] && return 0
  [ "$rc" = 124 ] && why="the tool did not end within 120 s (waiting for someone?)" ||
    why="exit code $rc, expected $1"
  return 1
}

expect_no_window() {
  local shown
  shown=$(grep '^shown' "$watch_out.txt" | tr '\n' ';')
  [ -z "$shown" ] || { why="windows appeared: $shown"; return 1; }
  grep -q '^scans [1-9]' "$watch_out.txt" || { why="the watcher did not report"; return 1; }
}

before=
snapshot() { before=$(fx_manifest "$FX_DELVENT"); }
expect_unchanged() {
  [ "$(fx_manifest "$FX_DELVENT")" = "$before" ] && return 0
  why="Delvent's folder changed"
  return 1
}
expect_installed() {  # expect_installed DIR STAMP
  local name
  for name in vupdater vupdater9; do
    cmp -s "$1/$name.exe" "$u/$2-$name.exe" ||
      { why="$1/$name.exe does not hold the '$2' bytes"; return 1; }
  done
}

# The log is UTF-8 with a BOM, and every line is "YYYY-MM-DD HH:MM:SS text"
# ended by CR LF.
expect_log_format() {
  [ -f "$log" ] || { why="no log at Updates\\ZeduzazuFix.log"; return 1; }
  [ "$(head -c3 "$log" | od -An -tx1 | tr -d ' ')" = efbbbf ] ||
    { why="the log does not start with the UTF-8 byte order mark"; return 1; }
  local bad
  bad=$(python3 - "$log" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()[3:]
data.decode("utf-8")  # raises on anything that is not UTF-8
if not data.endswith(b"\r\n"):
    print("no CR LF at the end")
for line in data.split(b"\r\n")[:-1]:
    if not re.match(rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \[[0-9a-f]{6}\] ", line) or b"\n" in line:
        print(line[:60])
PY
  ) || { why="the log is not UTF-8"; return 1; }
  [ -z "$bad" ] || { why="lines out of format: $(head -3 <<<"$bad" | tr '\n' ';')"; return 1; }
}

expect_log_has() {  # expect_log_has TEXT...: each as a fixed string
  local text
  for text in "$@"; do
    grep -qF -- "$text" "$log" || { why="the log lacks: $text"; return 1; }
  done
}

count_in_log() { grep -cF -- "$1" "$log" 2>/dev/null; }


# ---------------------------------------------------------------------------
# The cases. Each sets `why` on failure and may set `note`.

# The watcher itself: without switches the window appears, and the watcher
# sees it (and closes it). Without this, "no window" would prove nothing.
case_watcher_sees_the_window() {
  new_scratch
  fx_watch_start close || return 1
  tool "$good_url"
  fx_watch_end
  grep -q '^shown TAnaFormF' "$watch_out.txt" ||
    { why="the watcher did not see the main window: $(tr '\n' ';' <"$watch_out.txt")"; return 1; }
  note="saw: $(grep '^shown' "$watch_out.txt" | head -1)"
}

case_good_package() {
  new_scratch && snapshot
  tool_watched "$good_url" /sessiz || return 1
  expect_rc 0 && expect_no_window && expect_installed "$FX_DELVENT" new || return 1
  local who
  who=$(wine cmd /c 'echo %COMPUTERNAME%/%USERNAME%' </dev/null 2>/dev/null | tr -d '\r')
  who="Bilgisayar: ${who%%/*}, kullanıcı: ${who#*/}"
  expect_log_format && expect_log_has \
    "ZeduzazuFix 26.02.12 başladı: sessiz" "Windows " "$who" "Komut satırı: /sessiz" \
    "Klasörün kaynağı: kayıt defteri" \
    'Delvent klasörü: "C:\Apps\Suite9\Delvent\"' \
    "Onay: komut satırında /sessiz verildi" "Adres: $good_url" \
    "İndirme: başarılı, $(stat -c %s "$s/good.zip") bayt" "Paket: 2 dosya açıldı" \
    'vupdater.exe: imzalayan "Zeduzazu Test Root Signer"' \
    'vupdater9.exe: imzalayan "Zeduzazu Test Root Signer"' \
    "vupdater.exe değiştirildi: eski SHA-256 $(fx_sha "$u/old-vupdater.exe"), yeni SHA-256 $(fx_sha "$u/new-vupdater.exe")" \
    "vupdater9.exe değiştirildi: eski SHA-256 $(fx_sha "$u/old-vupdater9.exe")" \
    "Sonuç (çıkış kodu 0): İşlem tamamlandı." || return 1
  [ "$(grep -c 'kabul edildi' "$log")" = 2 ] || { why="not both signers accepted in the log"; return 1; }
  # The next run appends, and its cleanup leaves the log alone.
  cp "$log" "$scratch/first.log"
  tool_watched "$good_url" -SESSIZ || return 1
  expect_rc 0 && expect_no_window && expect_log_format || return 1
  [ "$(count_in_log "başladı: sessiz")" = 2 ] && [ "$(count_in_log "Sonuç (çıkış kodu 0)")" = 2 ] ||
    { why="the second run's lines are not appended"; return 1; }
  cmp -s -n "$(stat -c %s "$scratch/first.log")" "$scratch/first.log" "$log" ||
    { why="the first run's lines changed"; return 1; }
  # Each run's lines carry its own id, the same on every line of the run.
  local ids
  ids=$(sed -n 's/^.\{0,3\}[0-9: -]\{20\}\[\([0-9a-f]*\)\] .*/\1/p' "$log" | uniq | tr '\n' ' ')
  [ "$(wc -w <<<"$ids")" = 2 ] && [ "${ids%% *}" != "$(cut -d' ' -f2 <<<"$ids")" ] ||
    { why="run ids in the log: $ids"; return 1; }
  [ -d "$scratch/Updates/UpdaterGuncel" ] || { why="the second run did not unpack"; return 1; }
  note="$(wc -l <"$log") log lines, $(grep -F 'Windows ' "$log" | head -1 | cut -c30-)"
}

# A DLL under each name the system loads by name, beside the tool, with Wine
# searching as Windows does: the whole repair runs (download, checks) and
# none of them is ever loaded.
case_planted_dlls() {
  local planted
  planted=$(fx_find_built planted_library.dll) || { why="planted_library.dll not built"; return 1; }
  new_scratch && fx_plant_dlls "$planted" "$scratch" || return 1
  WINEDLLOVERRIDES=$(fx_planted_overrides) tool_watched "$good_url" /sessiz || return 1
  expect_rc 0 && expect_no_window && expect_installed "$FX_DELVENT" new || return 1
  local loaded
  loaded=$(cd "$scratch" && ls | grep -i '\.loaded$' | tr '\n' ' ')
  [ -z "$loaded" ] || { why="loaded from beside the tool: $loaded"; return 1; }
  note="$(wc -w <<<"$FX_PLANTED_DLLS") names planted"
}

# One run per folder, whatever path reaches it: while a first run waits at its
# download (holding its work folder and Delvent's), the same tool started
# through a second drive letter and through its 8.3 short name, and a second
# copy of the tool elsewhere repairing the same Delvent folder, each end
# "already running" (code 4) and change nothing.
case_one_run_per_folder() {
  local driver first_dir second_dir drive first_pid first_rc short codes=
  driver=$(fx_find_built e2e_driver.exe) || { why="e2e_driver.exe not built"; return 1; }
  new_scratch && snapshot
  first_dir="$scratch/first tool folder"
  second_dir="$scratch/second"
  mkdir -p "$first_dir" "$second_dir"
  cp "$tool_exe" "$first_dir/" && cp "$tool_exe" "$second_dir/" || return 1
  (cd "$first_dir" && ZEDUZAZU_UPDATE_URL="$FX_SERVER/mute/x?seconds=10" \
    exec timeout 120 wine ZeduzazuFix.exe /sessiz </dev/null >>"$scratch/tool.out" 2>&1) &
  first_pid=$!
  local _
  for _ in $(seq 200); do
    [ -d "$first_dir/Updates/UpdaterGuncel" ] && break
    sleep 0.05
  done
  [ -d "$first_dir/Updates/UpdaterGuncel" ] || { why="the first run did not reach its download"; wait $first_pid; return 1; }
  drive="$WINEPREFIX/dosdevices/q:"  # a letter the prefix does not use
  ln -sfn "$first_dir" "$drive"
  short=$(wine "$driver" short-path "$(winpath "$first_dir")\\ZeduzazuFix.exe" </dev/null 2>/dev/null |
    tr -d '\r' | sed 's/\\\\/\\/g')
  local exe
  for exe in 'Q:\ZeduzazuFix.exe' "$short" "$(winpath "$second_dir")\\ZeduzazuFix.exe"; do
    (cd "$second_dir" && ZEDUZAZU_UPDATE_URL=$good_url exec timeout 60 wine "$exe" /sessiz \
      </dev/null >>"$scratch/tool.out" 2>&1)
    codes+="$? "
  done
  wait $first_pid
  first_rc=$?
  [ "$codes" = "4 4 4 " ] && [ -n "$short" ] && [ "$short" != "$(winpath "$first_dir")\\ZeduzazuFix.exe" ] ||
    { why="second runs (drive letter, short name [$short], second copy) ended $codes"; rm -f "$drive"; return 1; }
  [ "$first_rc" = $code_download_failed ] || { why="the first run ended $first_rc"; rm -f "$drive"; return 1; }
  expect_unchanged || { rm -f "$drive"; return 1; }
  log="$first_dir/Updates/ZeduzazuFix.log"
  [ "$(count_in_log "Sonuç (çıkış kodu 4)")" = 2 ] ||
    { why="the first folder's log lacks the two runs that were turned away"; rm -f "$drive"; return 1; }
  # With the first run over, the second drive letter repairs as any path does.
  (cd "$second_dir" && ZEDUZAZU_UPDATE_URL=$good_url exec timeout 60 wine 'Q:\ZeduzazuFix.exe' /sessiz \
    </dev/null >>"$scratch/tool.out" 2>&1)
  rc=$?
  rm -f "$drive"
  expect_rc 0 && expect_installed "$FX_DELVENT" new || return 1
  note="short name $short"
}

# No uninstall record: the folder would be "Delvent", relative to wherever the
# tool was started. A Delvent folder there is never repaired.
case_no_record() {
  new_scratch && snapshot
  mkdir -p "$scratch/Delvent"
  cp "$u/old-vupdater.exe" "$scratch/Delvent/vupdater.exe"
  fx_reg delete "$FX_UNINSTALL_KEY" /f
  tool_watched "$good_url" /sessiz
  local result=$?
  fx_reg add "$FX_UNINSTALL_KEY" /v InstallLocation /t REG_SZ /d "$FX_APPS_WIN" /f
  [ $result = 0 ] || return 1
  expect_rc $code_folder_not_found && expect_no_window && expect_unchanged || return 1
  cmp -s "$u/old-vupdater.exe" "$scratch/Delvent/vupdater.exe" ||
    { why="the current folder's Delvent was changed"; return 1; }
}

case_dizin_overrides_registry() {
  install_other
  new_scratch && snapshot
  tool_watched "$good_url" -Sessiz /DIZIN "$other_win" || return 1
  expect_rc 0 && expect_no_window && expect_installed "$other" new &&
    expect_unchanged || return 1
  expect_log_format && expect_log_has "Klasörün kaynağı: komut satırı (/dizin)" \
    "Delvent klasörü: \"$other_win\\\"" "Sonuç (çıkış kodu 0)"
}

case_server_down() {
  new_scratch && snapshot
  tool_watched "$closed_url" /sessiz || return 1
  expect_rc $code_download_failed && expect_no_window && expect_unchanged &&
    expect_log_has "İndirme: başarısız" "Sonuç (çıkış kodu $code_download_failed)"
}

case_unsigned_package() {
  new_scratch && snapshot
  tool_watched "$FX_SERVER/file/unsigned.zip" /sessiz || return 1
  expect_rc $code_refused && expect_no_window && expect_unchanged &&
    expect_log_has "vupdater.exe: geçerli imza yok; reddedildi" \
      "Sonuç (çıkış kodu $code_refused)"
}

# A package older than what is installed changes nothing, and says both
# versions of each updater in the log.
case_installed_newer() {
  cp "$u/v9.3.0.0-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  cp "$u/v9.3.0.0-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  new_scratch && snapshot
  tool_watched "$FX_SERVER/file/older.zip" /sessiz || return 1
  expect_rc $code_installed_newer && expect_no_window && expect_unchanged &&
    expect_log_has "Kurulu güncelleyiciler paketteki sürümlerden yeni:" \
      "vupdater.exe: kurulu sürüm 9.3.0.0, paketteki sürüm 9.2.0.0" \
      "vupdater9.exe: kurulu sürüm 9.3.0.0, paketteki sürüm 9.2.0.0" \
      "Sonuç (çıkış kodu $code_installed_newer)" || return 1
  [ ! -e "$FX_DELVENT/vupdater.exe.zfx-yeni" ] ||
    { why="a staged copy was left"; return 1; }
}

# A package with bytes in front of the archive (a self-extracting stub) is
# read and installed as the archive alone would be.
case_prefixed_package() {
  new_scratch && snapshot
  tool_watched "$FX_SERVER/file/prefixed.zip" /sessiz || return 1
  expect_rc 0 && expect_no_window && expect_installed "$FX_DELVENT" new &&
    expect_log_has "İndirme: başarılı, $(stat -c %s "$s/prefixed.zip") bayt" \
      "Paket: 2 dosya açıldı" "Sonuç (çıkış kodu 0)"
}

# The archive component's own failure window stays away too.
case_damaged_package() {
  new_scratch && snapshot
  tool_watched "$FX_SERVER/file/damaged.zip" /sessiz || return 1
  expect_rc $code_package_damaged && expect_no_window && expect_unchanged &&
    expect_log_has "; hata: " "Sonuç (çıkış kodu $code_package_damaged)" || return 1
  note=$(grep -aF '; hata: ' "$log" | cut -c30-100)
}

case_missing_folder() {
  new_scratch && snapshot
  tool_watched "$good_url" /sessiz /dizin 'C:\Yok\Delvent' || return 1
  expect_rc $code_folder_not_found && expect_no_window && expect_unchanged || return 1
  # The run ends before it uses the work folder: none is made for the log.
  [ ! -e "$scratch/Updates" ] || { why="the Updates folder was made"; return 1; }
  # Where an earlier run left one, the ending is logged there.
  mkdir "$scratch/Updates"
  tool_watched "$good_url" /sessiz /dizin 'C:\Yok\Delvent' || return 1
  expect_rc $code_folder_not_found && expect_no_window && expect_unchanged &&
    expect_log_has 'Delvent klasörü: "C:\Yok\Delvent\"' \
      "Sonuç (çıkış kodu $code_folder_not_found)"
}

# The Windows line is what the system reports, not a fixed text: Wine is
# told to be another version for the tool alone.
case_windows_version() {
  local key='HKCU\Software\Wine\AppDefaults\ZeduzazuFix.exe' version expected
  for version in win10:10.0 win81:6.3; do
    new_scratch && mkdir -p "$scratch/Updates" && rm -f "$log"
    expected=${version#*:}
    fx_reg add "$key" /v Version /t REG_SZ /d "${version%%:*}" /f
    tool_watched "$closed_url" /sessiz
    fx_reg delete "$key" /f
    expect_rc $code_download_failed && expect_no_window || return 1
    grep -q "^.\{0,3\}[0-9: -]\{20\}\[[0-9a-f]\{6\}\] Windows $expected\." "$log" ||
      { why="told ${version%%:*}, logged: $(grep -a 'Windows ' "$log" | cut -c30-)"; return 1; }
  done
  note=$(grep -a 'Windows ' "$log" | cut -c30-)
}

case_updater_held() {
  new_scratch && snapshot
  fx_hold "$holder" exclusive "$FX_DELVENT/vupdater.exe" || return 1
  tool_watched "$good_url" /sessiz || return 1
  fx_release_all
  expect_rc $code_in_use && expect_no_window && expect_unchanged || return 1
  local left
  left=$(find "$FX_DELVENT" -name '*.zfx-*' | tr '\n' ' ')
  [ -z "$left" ] || { why="temporary files left: $left"; return 1; }
  expect_log_has "Sonuç (çıkış kodu $code_in_use)" && note=$(grep -F "çıkış kodu $code_in_use" "$log" | cut -c30-90)
}

# A command line the tool does not understand: its code, no window (a
# mistyped switch must not leave a deployment waiting), nothing made.
case_bad_command_line() {
  new_scratch && snapshot
  local args
  for args in "/sessiz /yardim" "/sessiz /dizin" "/yardim" "/dizin" "sessiz" \
    "/sessiz /dizin C:\\A /dizin C:\\B"; do
    # shellcheck disable=SC2086
    tool_watched "$good_url" $args || return 1
    expect_rc $code_bad_command_line && expect_no_window || { why="'$args': $why"; return 1; }
    [ ! -e "$scratch/Updates" ] || { why="'$args' made the Updates folder"; return 1; }
  done
  expect_unchanged || return 1
  # With a work folder there, the refusal is logged.
  mkdir "$scratch/Updates"
  tool_watched "$good_url" /Sessiz /yardim || return 1
  expect_rc $code_bad_command_line && expect_log_format &&
    expect_log_has '/yardim' "Sonuç (çıkış kodu $code_bad_command_line)" || return 1
  [ "$(ls "$scratch/Updates")" = ZeduzazuFix.log ] || { why="more than the log in Updates"; return 1; }
}

# A link planted at the log's name is never written through; the repair
# itself goes on.
case_link_at_log() {  # KIND: symlink | hardlink | dangling
  new_scratch && snapshot
  mkdir -p "$scratch/Updates"
  local outside="$work/outside-$case.txt"
  rm -f "$outside"
  case "$1" in
    symlink) printf 'not the log\n' >"$outside" && ln -s "$outside" "$log" ;;
    hardlink) printf 'not the log\n' >"$outside" && ln "$outside" "$log" ;;
    dangling) ln -s "$outside" "$log" ;;
  esac
  tool_watched "$good_url" /sessiz || return 1
  expect_rc 0 && expect_no_window && expect_installed "$FX_DELVENT" new || return 1
  if [ "$1" = dangling ]; then
    [ ! -e "$outside" ] || { why="the log was created through a dangling link"; return 1; }
    [ -L "$log" ] || { why="the link is gone"; return 1; }
  else
    [ "$(cat "$outside")" = 'not the log' ] || { why="written through the $1: $(head -c 80 "$outside")"; return 1; }
  fi
}

# Updates itself a link to another folder: the run stops, and no log lands
# in the folder the link leads to.
case_link_at_work_folder() {
  new_scratch && snapshot
  local elsewhere="$work/elsewhere-$case"
  rm -rf "$elsewhere" && mkdir -p "$elsewhere"
  ln -s "$elsewhere" "$scratch/Updates"
  tool_watched "$good_url" /sessiz || return 1
  expect_rc $code_work_folder && expect_no_window && expect_unchanged || return 1
  [ -z "$(ls -A "$elsewhere")" ] || { why="written into the link's folder: $(ls -A "$elsewhere")"; return 1; }
}

# A log about to pass 1 MB loses its oldest half, at a line boundary.
case_log_trimmed() {
  new_scratch
  mkdir -p "$scratch/Updates"
  python3 - "$log" <<'PY'
import sys
with open(sys.argv[1], "wb") as f:
    f.write(b"\xef\xbb\xbf")
    size, i = 3, 0
    while True:
        line = ("2026-01-01 10:00:00 [0a0b0c] eski satır %06d " % i).encode() + b"x" * 60 + b"\r\n"
        if size + len(line) > 1024 * 1024 - 200:
            break
        f.write(line)
        size += len(line)
        i += 1
PY
  local before_size
  before_size=$(stat -c %s "$log")
  tool_watched "$good_url" /sessiz || return 1
  expect_rc 0 && expect_no_window && expect_log_format || return 1
  local size
  size=$(stat -c %s "$log")
  [ "$size" -lt $((1024 * 1024)) ] && [ "$size" -gt $((before_size / 2 - 1000)) ] &&
    [ "$size" -lt $((before_size / 2 + 10000)) ] ||
    { why="log of $before_size bytes became $size bytes"; return 1; }
  tail -c 200 "$log" | grep -qF "Sonuç (çıkış kodu 0)" || { why="the run's ending is not last"; return 1; }
  grep -qF "eski satır 000000" "$log" && { why="the oldest line is still there"; return 1; }
  note="$before_size -> $size bytes"
}

# Two unattended runs at once in one folder: one at a time repairs, and both
# runs' lines reach the log whole.
case_two_at_once() {
  new_scratch
  fx_watch_start || return 1
  tool "$good_url" /sessiz &
  local first=$!
  tool "$good_url" /sessiz
  local second=$rc
  wait $first
  local first_rc=$?
  fx_watch_end
  rc=$first_rc && expect_no_window || return 1
  case "$first_rc/$second" in
    0/0 | 0/4 | 4/0) ;;
    *) why="exit codes $first_rc and $second"; return 1 ;;
  esac
  expect_log_format || return 1
  [ "$(count_in_log "başladı: sessiz")" = 2 ] && [ "$(count_in_log "Sonuç (çıkış kodu")" = 2 ] ||
    { why="not both runs in the log"; return 1; }
  note="codes $first_rc and $second"
}

# The window's runs are logged too, each naming where its folder came from;
# "/dizin" without "/sessiz" fills the window's folder edit.
window_repair() {  # window_repair FOLDER-TO-TYPE|"" ARGS...: one repair, Yes, OK
  local typed=$1 out="$scratch/session.out"
  shift
  (cd "$scratch" && ZEDUZAZU_UPDATE_URL=$good_url exec timeout 120 wine \
    ZeduzazuFix.exe "$@" </dev/null >>"$scratch/tool.out" 2>&1) &
  local tool_pid=$!
  {
    printf 'timeout\t30000\nwait-window\n'
    [ -n "$typed" ] && printf 'set-folder\t%s\n' "$typed"
    printf 'edit-text\nclick-start\nwait-dialog\tConfirm\npress\tConfirm\tYes\n'
    printf 'wait-dialog\tZeduzazufix\npress\tZeduzazufix\tOK\nwait-enabled\nclose\n'
  } | wine "$session" >"$out" 2>/dev/null
  wait $tool_pid
  rc=$?
  tr -d '\r' <"$out" >"$out.txt"
  edit_text=$(sed -n '/^=end/!{p;}' "$out.txt" | grep -m1 '^[A-Z]:')
  grep -q '^=end [^0]' "$out.txt" &&
    { why="driving the window failed: $(tr '\n' ';' <"$out.txt" | cut -c1-300)"; return 1; }
  return 0
}

case_window_runs_logged() {
  session=$(fx_find_built drill_session.exe)
  [ -n "$session" ] || { why="drill_session.exe not built"; return 1; }
  install_other
  new_scratch
  window_repair "" || return 1
  expect_rc 0 && expect_installed "$FX_DELVENT" new && expect_log_format &&
    expect_log_has "başladı: pencere" "Klasörün kaynağı: kayıt defteri" \
      'Delvent klasörü: "C:\Apps\Suite9\Delvent\"' "Sonuç (çıkış kodu 0)" || return 1
  window_repair "" /dizin "$other_win" || return 1
  [ "$edit_text" = "${other_win//\\/\\\\}" ] || { why="/dizin did not fill the edit: '$edit_text'"; return 1; }
  expect_rc 0 && expect_installed "$other" new &&
    expect_log_has "Klasörün kaynağı: komut satırı (/dizin)" \
      "Delvent klasörü: \"$other_win\\\"" || return 1
  install_other
  window_repair "$other_win" || return 1
  expect_rc 0 && expect_installed "$other" new &&
    expect_log_has "Klasörün kaynağı: pencere (klasör elle girildi)" || return 1
  [ "$(count_in_log "başladı: pencere")" = 3 ] && [ "$(count_in_log "Sonuç (çıkış kodu 0)")" = 3 ] ||
    { why="not three window runs in the log"; return 1; }
  expect_log_format
}

table=(
  "watcher-sees-the-window|case_watcher_sees_the_window"
  "good-package|case_good_package"
  "dizin-overrides-registry|case_dizin_overrides_registry"
  "server-down|case_server_down"
  "unsigned-package|case_unsigned_package"
  "damaged-package|case_damaged_package"
  "installed-newer|case_installed_newer"
  "prefixed-package|case_prefixed_package"
  "missing-folder|case_missing_folder"
  "updater-held|case_updater_held"
  "bad-command-line|case_bad_command_line"
  "window-runs-logged|case_window_runs_logged"
  "symlink-at-log|case_link_at_log symlink"
  "hardlink-at-log|case_link_at_log hardlink"
  "dangling-link-at-log|case_link_at_log dangling"
  "link-at-work-folder|case_link_at_work_folder"
  "windows-version|case_windows_version"
  "log-trimmed|case_log_trimmed"
  "two-at-once|case_two_at_once"
  "planted-dlls|case_planted_dlls"
  "one-run-per-folder|case_one_run_per_folder"
  "no-record|case_no_record"
)

for row in "${table[@]}"; do
  case=${row%%|*}
  fx_selected "$case" || continue
  why= note=
  fx_install_delvent
  started=$(date +%s%N)
  eval "${row#*|}"
  result=$?
  fx_release_all
  fx_watch_end
  fx_result 28 "$case" $result "$started" "$note" "$why"
done
fx_summary
