#!/bin/bash
# The whole tool under Wine and Xvfb, driven by e2e_driver.exe:
#   tests/e2e/e2e.sh --build WINDOWS_BUILD_DIR --out OUTPUT_DIR
# Uses $WINEPREFIX when the caller set one up (scripts/wine-env.sh), else
# makes a fresh one below OUTPUT_DIR. Leaves window.png and the logs in
# OUTPUT_DIR.
set -u
build= out=
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    *) echo "usage: $0 --build DIR --out DIR" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] && [ -n "$out" ] || { echo "usage: $0 --build DIR --out DIR" >&2; exit 2; }
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "$build" && pwd)
out=$(mkdir -p "$out" && cd "$out" && pwd)

if [ -z "${WINEPREFIX:-}" ]; then
  # shellcheck source=../../scripts/wine-env.sh
  source "$root/scripts/wine-env.sh" "$out/wine" || exit 1
  trap zfx_wine_stop EXIT  # until the cleanup below takes over
fi
# shellcheck source=../../scripts/fixture.sh
source "$root/scripts/fixture.sh"
work="$out/work"
rm -rf "$work"
fx_init "$work" "$build" || exit 1
tool_pid=
own_prefix=
# The uninstall record's plain path, as a 64-bit installer writes it.
plain_key='HKLM\SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\ZELVANTA Virelo Delvent 9_is1'
theme_key='HKCU\Software\Microsoft\Windows\CurrentVersion\ThemeManager'
if declare -F zfx_wine_stop >/dev/null && [ "$WINEPREFIX" = "$out/wine/prefix" ]; then
  own_prefix=1
fi
cleanup() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  fx_cleanup
  # A shared prefix goes back to having no uninstall record, and styles on.
  fx_reg delete "$FX_UNINSTALL_KEY" /f
  fx_reg delete "$plain_key" /f /reg:64
  fx_reg add "$theme_key" /v ThemeActive /t REG_SZ /d 1 /f
  if [ -n "$own_prefix" ]; then
    zfx_wine_stop
    rm -rf "$out/wine/prefix"  # made again on the next run
  fi
}
trap cleanup EXIT

tool_exe="$build/ZeduzazuFix.exe"
driver=$(fx_find_built e2e_driver.exe)
planted=$(find "$build" -path '*/planted/planted_library.dll' -type f | head -n1)
[ -f "$tool_exe" ] && [ -n "$driver" ] && [ -n "$planted" ] ||
  { echo "e2e: build first" >&2; exit 1; }
# The tool runs from a scratch folder, so its "Updates" folder lands there.
# Beside it, as in a Downloads folder, a DLL under the name of each system
# DLL that is loaded by name; none of them may ever load (fx_plant_dlls).
scratch="$work/scratch"
mkdir -p "$scratch"
cp "$tool_exe" "$scratch/ZeduzazuFix.exe"
fx_plant_dlls "$planted" "$scratch"
log="$out/e2e.log"
: >"$log"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check WHAT ACTUAL EXPECTED
  if [ "$2" = "$3" ]; then echo "ok: $1"; else fail "$1: got [$2], want [$3]"; fi
}
drv() {  # the driver's output without Wine's CRs; keeps its exit code
  local rc
  wine "$driver" "$@" </dev/null 2>>"$log" | tr -d '\r'
  rc=${PIPESTATUS[0]}
  return "$rc"
}
field() { sed -n "s/^$1=//p"; }  # field NAME < key=value lines

start_tool() {  # start_tool [NAME=VALUE...]: environment of the tool only
  (cd "$scratch" && exec env WINEDLLOVERRIDES="$(fx_planted_overrides)" "$@" \
    wine ZeduzazuFix.exe </dev/null >>"$log" 2>&1) &
  tool_pid=$!
  drv wait-window >/dev/null || fail "the window did not appear"
}
stop_tool() {
  drv close >/dev/null || fail "the tool did not end on close"
  wait "$tool_pid" 2>/dev/null
  tool_pid=
}

# --- The folder lookup: trailing separator, none, no record at all --------
for case in 'C:\Apps\Suite9\|C:\Apps\Suite9\Delvent' \
            'C:\Apps\Suite9|C:\Apps\Suite9Delvent' \
            '|Delvent'; do
  value=${case%%|*} want=${case#*|}
  fx_reg delete "$FX_UNINSTALL_KEY" /f
  [ -n "$value" ] &&
    fx_reg add "$FX_UNINSTALL_KEY" /v InstallLocation /t REG_SZ /d "$value" /f
  start_tool
  # The driver writes "\" as "\\".
  check "edit text for InstallLocation [$value]" \
    "$(drv edit-text | sed 's/\\\\/\\/g')" "$want"
  if [ "$value" = 'C:\Apps\Suite9\' ]; then
    info=$(drv window-info)
    echo "$info" >>"$log"
    check "caption" "$(field caption <<<"$info")" "Zeduzazu 26.02.12 Fix Aracı"
    check "client size" "$(field client <<<"$info")" "702x265"
    for flag in caption-bar sysmenu thickframe appwindow; do
      check "style $flag" "$(field "$flag" <<<"$info")" 1
    done
    check "no minimise box" "$(field minimizebox <<<"$info")" 0
    check "no maximise box" "$(field maximizebox <<<"$info")" 0
    check "unowned (own taskbar button)" "$(field owner <<<"$info")" 0
    check "focus on the start button" "$(field focus <<<"$info")" BtnSTART
    # The shell's part of the edit is set up once the window shows.
    for _ in $(seq 20); do
      accepts=$(field accepts-files <<<"$(drv edit-shell)")
      [ "$accepts" = 1 ] && break
      sleep 0.1
    done
    check "folder edit takes dropped folders" "$accepts" 1
    # Centred on the screen by its outer size.
    IFS=x read -r ow oh <<<"$(field outer <<<"$info")"
    IFS=x read -r sw sh <<<"$(field screen <<<"$info")"
    check "position" "$(field position <<<"$info")" \
      "$(((sw - ow) / 2)),$(((sh - oh) / 2))"
    IFS=, read -r px py <<<"$(field position <<<"$info")"
    # The layout table at 96 dpi (text height 13): rect in the panel, text.
    controls=$(drv controls)
    echo "$controls" >>"$log"
    for want in \
      'Label1 class=Static rect=32,75,111x13 visible=1 text=Zeduzazu Dizini' \
      "Label2 class=Static rect=32,29,462x13 visible=1 text=Delvent'i açılışında \"Güncelleme Hatası. (-90)\" vermesi durumunda kullanılır." \
      'EdtDelventDizin.frame class=ZeduzazuFolderEdit rect=160,72,489x21 visible=1 text=' \
      'BtnSTART class=Button rect=241,152,209x57 visible=1 text=Zeduzazu Fix İşlemine Başla'; do
      grep -qxF "$want" <<<"$controls" && echo "ok: ${want%% *} in place" ||
        fail "control not as laid out: [$want]"
    done
    state=$(drv button-state)
    check "idle caption" "$(field caption <<<"$state")" \
      "Zeduzazu Fix İşlemine Başla"
    # The window as the user sees it, for the README.
    import -window root "$out/screen.png" 2>>"$log" &&
      convert "$out/screen.png" -crop "${ow}x${oh}+${px}+${py}" +repage \
        "$out/window.png" 2>>"$log" || fail "screenshot"
  fi
  stop_tool
done

# --- Written by a 64-bit installer: only the plain path, in the 64-bit
# registry view ---------------------------------------------------------
fx_reg delete "$FX_UNINSTALL_KEY" /f
fx_reg add "$plain_key" /v InstallLocation /t REG_SZ /d 'D:\Sixty\' /f /reg:64
start_tool
check "edit text for a record in the 64-bit view" \
  "$(drv edit-text | sed 's/\\\\/\\/g')" 'D:\Sixty\Delvent'
stop_tool
fx_reg delete "$plain_key" /f /reg:64

# --- The folder browser: starts at the edit's text, OK puts the choice back,
# a drive root keeps its "\" ---------------------------------------------
start_tool
# At start the window's system DLLs are loaded, from the system folder; the
# download's wait for the first download.
modules=$(drv modules)
echo "$modules" >>"$log"
check "download DLLs not loaded at start" \
  "$(grep -ioE '\\\\(wininet|urlmon|iertutil|mpr)\.dll$' <<<"$modules" | tr '\n' ' ')" ""
grep -qiE 'system32\\\\uxtheme\.dll$' <<<"$modules" &&
  echo "ok: uxtheme.dll from the system folder at start" ||
  fail "uxtheme.dll not loaded from the system folder at start"
# The manifest asks for common controls 6, which Wine loads from winsxs.
drv modules | grep -qi 'winsxs.*comctl32' ||
  fail "common controls 6 not loaded (manifest)"
for folder in 'C:\windows' 'C:\'; do
  drv set-folder "$folder"
  drv click-picker || fail "picker click"
  drv wait-dialog "Browse for Folder" >>"$log" || fail "no folder browser"
  drv press "Browse for Folder" OK || fail "pressing OK in the browser"
  drv wait-no-dialog "Browse for Folder" || fail "browser still open"
  check "browser result for [$folder]" \
    "$(drv edit-text | sed 's/\\\\/\\/g')" "$folder"
done
# Cancel leaves the text as it was.
drv set-folder 'C:\windows\system32'
drv click-picker
drv wait-dialog "Browse for Folder" >/dev/null
drv press "Browse for Folder" Cancel || fail "pressing Cancel"
drv wait-no-dialog "Browse for Folder"
check "text unchanged after Cancel" "$(drv edit-text | sed 's/\\\\/\\/g')" \
  'C:\windows\system32'
stop_tool

# --- A full repair against the loopback server -----------------------------
fx_certs >>"$log" 2>&1 && fx_trust_root >>"$log" 2>&1 &&
  fx_standard_updaters >>"$log" 2>&1 || { fail "test certificates"; exit 1; }
fx_install_delvent
fx_zip "$FX_SERVER_ROOT/package.zip" \
  "vupdater.exe=$FX_UPDATERS/new-vupdater.exe" \
  "vupdater9.exe=$FX_UPDATERS/new-vupdater9.exe"
fx_server_start || exit 1
export ZEDUZAZU_UPDATE_URL="$FX_PACKAGE_URL"
title=Zeduzazufix

# A Turkish system: Windows' own labels would read "&Evet", "&Hayır" and
# "Tamam". With visual styles (a default prefix has them) the messages are
# task dialogs.
turkish=LC_ALL=tr_TR.UTF-8
buttons() { sed -n 's/^button: //p' | paste -sd' '; }
icon() { sed -n 's/^icon: //p'; }
kind() { sed -n 's/^kind: //p'; }
start_tool "$turkish"
check "edit text before the run" "$(drv edit-text | sed 's/\\\\/\\/g')" \
  'C:\Apps\Suite9\Delvent'
drv click-start || fail "click on the start button"
question=$(drv wait-dialog Confirm) || fail "no Confirm question"
grep -qxF "static: Fix işlemine başlansın mı?" <<<"$question" ||
  fail "Confirm text: [$question]"
check "question's buttons" "$(buttons <<<"$question")" "&Yes &No"
check "question as a task dialog" "$(kind <<<"$question")" "task dialog"
check "question's icon" "$(icon <<<"$question")" shown
drv press Confirm Yes || fail "pressing Yes"
finished=$(drv wait-dialog "$title") || fail "no finished message"
grep -qxF 'static: İşlem tamamlandı. \r\nZeduzazuni tekrar çalıştırabilirsiniz.' \
  <<<"$finished" || fail "finished text: [$finished]"
check "finished message's button" "$(buttons <<<"$finished")" "OK"
check "finished message as a task dialog" "$(kind <<<"$finished")" \
  "task dialog"
check "finished message has no icon" "$(icon <<<"$finished")" ""
drv press "$title" OK || fail "pressing OK"
drv wait-enabled || fail "start button not enabled after the run"
# Enter and Space work at once: the focus is back on the button.
for _ in $(seq 20); do
  focus=$(field focus <<<"$(drv window-info)")
  [ "$focus" = BtnSTART ] && break
  sleep 0.1
done
check "focus on the start button after the run" "$focus" BtnSTART
state=$(drv button-state)
check "button enabled after the run" "$(field enabled <<<"$state")" 1
check "idle caption after the run" "$(field caption <<<"$state")" \
  "Zeduzazu Fix İşlemine Başla"
for name in vupdater vupdater9; do
  check "$name.exe replaced byte for byte" \
    "$(fx_sha "$FX_DELVENT/$name.exe")" "$(fx_sha "$FX_UPDATERS/new-$name.exe")"
done
check "Delvent's own file untouched" "$(cat "$FX_DELVENT/Delvent.ini")" \
  "Delvent 9 settings"$'\r'
[ -f "$scratch/Updates/UpdaterGuncel.zip" ] || fail "no archive in Updates"
drv process-stats >>"$log"

# Closing the window during a run: the window stays until the run ends,
# then the program ends by itself.
drv click-start || fail "second click on the start button"
drv wait-dialog Confirm >/dev/null && drv press Confirm Yes
drv wait-dialog "$title" >/dev/null || fail "no finished message (2nd run)"
drv post-close
sleep 1
drv wait-dialog "$title" >/dev/null || fail "the close did not wait for the run"
drv press "$title" OK
for _ in $(seq 100); do
  kill -0 "$tool_pid" 2>/dev/null || break
  sleep 0.1
done
if kill -0 "$tool_pid" 2>/dev/null; then
  fail "the tool did not end after the run that a close waited for"
  stop_tool
else
  echo "ok: a close during the run is carried out when the run ends"
  wait "$tool_pid" 2>/dev/null
  tool_pid=
fi

restart_wine() {
  wineserver -k >/dev/null 2>&1
  wineserver -w >/dev/null 2>&1
  wineserver -p </dev/null >/dev/null 2>&1
  wine cmd /c exit </dev/null >/dev/null 2>&1
}

# --- Without visual styles: classic message boxes, the question with the
# question mark; its close box refuses as No does ---------------------------
fx_reg add "$theme_key" /v ThemeActive /t REG_SZ /d 0 /f
restart_wine
start_tool "$turkish"
drv click-start || fail "click on the start button (classic)"
question=$(drv wait-dialog Confirm) || fail "no classic Confirm question"
check "classic question's buttons" "$(buttons <<<"$question")" "&Yes &No"
check "classic question as a message box" "$(kind <<<"$question")" \
  "message box"
check "classic question's icon" "$(icon <<<"$question")" shown
drv dismiss Confirm
drv wait-no-dialog Confirm && echo "ok: the close box ends the classic question" ||
  fail "the classic question stays after its close box"
drv wait-enabled || fail "start button not enabled after the refusal"
check "refusal changed nothing" "$(fx_sha "$FX_DELVENT/vupdater.exe")" \
  "$(fx_sha "$FX_UPDATERS/new-vupdater.exe")"
stop_tool
fx_reg add "$theme_key" /v ThemeActive /t REG_SZ /d 1 /f
restart_wine

# --- A larger system font: 120 dpi gives Tahoma 8 pt a text height of 16,
# so the layout grows by 16/13 ---------------------------------------------
fx_reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d 120 /f
restart_wine
start_tool
info=$(drv window-info)
check "client size at 120 dpi" "$(field client <<<"$info")" "864x326"
controls=$(drv controls)
echo "$controls" >>"$log"
check "start button at 120 dpi" \
  "$(sed -n 's/^BtnSTART class=Button rect=\([^ ]*\).*/\1/p' <<<"$controls")" \
  "297,187,257x70"
stop_tool
fx_reg delete 'HKCU\Control Panel\Desktop' /v LogPixels /f
restart_wine

# Every start of the tool above (the window, the folder browser, the repair
# with its download and checks) had the planted DLLs beside it.
check "no DLL planted beside the tool ever loaded" \
  "$(cd "$scratch" && ls | grep -i '\.loaded$' | tr '\n' ' ')" ""

echo "e2e: $failures failure(s); log in $log"
[ "$failures" -eq 0 ]
