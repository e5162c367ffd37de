#!/usr/bin/env bash
# Takes the pictures of the support guide (docs/destek.md) from the real
# program under Wine, in a virtual X server, and writes them into docs/:
#
#   bash scripts/guide-shots.sh [--build DIR]
#
# DIR is a Windows build with ZeduzazuFix.exe, e2e_driver.exe and
# dummy_updater.exe (default build/windows). Everything else (a private
# Wine prefix with a fake Delvent installation, test certificates, a
# loopback package server) lives below DIR/guide-shots and is removed
# at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build/windows
[ "${1:-}" != --build ] || build=$(cd "$2" && pwd)
work=$build/guide-shots
rm -rf "$work"

export ZFX_USE_DISPLAY=0
# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh "$work/wine" || exit 1
# shellcheck source=scripts/fixture.sh
source scripts/fixture.sh
tool_pid=
finish() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  fx_cleanup
  zfx_wine_stop
  rm -rf "$work"
}
trap finish EXIT

# A Wine virtual desktop draws the windows' frames.
fx_reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f
fx_reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 800x480 /f
wineserver -k >/dev/null 2>&1 || true
wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

fx_init "$work/fixture" "$build"
fx_certs >/dev/null && fx_trust_root && fx_standard_updaters
fx_install_delvent
fx_zip "$FX_SERVER_ROOT/package.zip" \
  "vupdater.exe=$FX_UPDATERS/new-vupdater.exe" \
  "vupdater9.exe=$FX_UPDATERS/new-vupdater9.exe"
fx_server_start
driver=$(fx_find_built e2e_driver.exe)
mkdir -p "$work/tool"
cp "$build/ZeduzazuFix.exe" "$work/tool/"

drv() {
  wine "$driver" "$@" </dev/null >/dev/null 2>&1 ||
    { echo "guide-shots: step '$*' failed" >&2; return 1; }
}
shot() {  # shot NAME: the virtual desktop, as a small PNG in docs/
  local geometry
  geometry=$(xdotool search --name 'Wine desktop' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {v[$1]=$2} END {if (v["WIDTH"]) printf "%sx%s+%s+%s", v["WIDTH"], v["HEIGHT"], v["X"], v["Y"]}')
  sleep 0.5  # let the window finish painting
  import -window root ${geometry:+-crop "$geometry" +repage} -strip -colors 64 \
    "png8:$root/docs/$1.png"
  echo "guide-shots: docs/$1.png"
}
start_tool() {  # start_tool URL [ARGS...]
  local url=$1
  shift
  (cd "$work/tool" && ZEDUZAZU_UPDATE_URL=$url exec wine ZeduzazuFix.exe "$@" \
    </dev/null >/dev/null 2>&1) &
  tool_pid=$!
  drv wait-window
}
stop_tool() {
  drv close
  wait "$tool_pid" 2>/dev/null || true
  tool_pid=
}

# A repair that works: the window, the question, the finished message.
start_tool "$FX_PACKAGE_URL"
shot destek-pencere
drv click-start
drv wait-dialog Confirm
shot destek-soru
drv press Confirm Yes
drv wait-dialog Zeduzazufix
shot destek-tamam
drv press Zeduzazufix OK
drv wait-enabled
stop_tool

# A folder that is not there.
start_tool "$FX_PACKAGE_URL" /dizin 'C:\Yok\Delvent'
drv click-start
drv wait-dialog Zeduzazufix
shot destek-dizin-yok
drv press Zeduzazufix OK
stop_tool

# A server that does not answer.
start_tool "http://127.0.0.1:$(fx_closed_port)/paket.zip"
drv click-start
drv wait-dialog Confirm
drv press Confirm Yes
drv wait-dialog Zeduzazufix
shot destek-indirme
drv press Zeduzazufix OK
drv wait-enabled
stop_tool
