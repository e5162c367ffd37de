#!/usr/bin/env bash
# Shows the tool at work, in one command (Debian, as root):
#
#   bash scripts/demo.sh
#
# Installs what is missing, builds build/windows/ZeduzazuFix.exe, and
# prepares below one folder (printed; ZFX_DEMO_DIR chooses it) a private Wine
# prefix with a fake Delvent installation (old test-signed updaters in
# C:\Apps\Suite9\Delvent and its uninstall record), a trusted test root, and
# a package with new signed updaters served from 127.0.0.1. Then it starts
# the tool pointed at that package:
#   - with a usable display (DISPLAY set), on it: do the repair yourself and
#     close the window;
#   - otherwise in a virtual X server, where the demo walks through the
#     repair itself and saves a screenshot of each step into the folder.
# Finally it prints what changed in the fake installation. Your own Wine
# prefix and trash are never touched. Exits non-zero when the walk failed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

bash scripts/setup.sh

build=build/windows
echo "demo: building $build/ZeduzazuFix.exe"
mkdir -p "$build"
cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
  -DCMAKE_BUILD_TYPE=Release >"$build/demo-configure.log" 2>&1 ||
  { tail -30 "$build/demo-configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" --target ZeduzazuFix e2e_driver dummy_updater \
  >"$build/demo-build.log" 2>&1 || { grep -E 'error' "$build/demo-build.log" | head -30; exit 1; }

demo=${ZFX_DEMO_DIR:-out/demo-$(date +%Y%m%d-%H%M%S)}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
echo "demo: everything goes into $demo"

# The user's display when it answers, else a virtual one of our own.
interactive=0
if [ -n "${DISPLAY:-}" ] && xdotool getdisplaygeometry >/dev/null 2>&1; then
  interactive=1
  export ZFX_USE_DISPLAY=1
else
  export ZFX_USE_DISPLAY=0
fi

# shellcheck source=scripts/wine-env.sh
source scripts/wine-env.sh "$demo/wine" || exit 1
trap zfx_wine_stop EXIT  # until the fuller one below
# shellcheck source=scripts/fixture.sh
source scripts/fixture.sh
tool_pid=
finish() {
  [ -n "$tool_pid" ] && kill "$tool_pid" 2>/dev/null
  fx_cleanup
  zfx_wine_stop
}
trap finish EXIT

if [ $interactive = 0 ]; then
  # Without a window manager windows have no frame: a Wine virtual desktop
  # draws them, and the screenshots show what a user would see.
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f \
    </dev/null >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ \
    /d 800x600 /f </dev/null >/dev/null 2>&1
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || true
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

echo "demo: fake Delvent installation, test certificates, package server"
fx_init "$demo/fixture" "$build"
fx_certs >/dev/null
fx_trust_root
fx_standard_updaters
fx_install_delvent
fx_zip "$FX_SERVER_ROOT/package.zip" \
  "vupdater.exe=$FX_UPDATERS/new-vupdater.exe" \
  "vupdater9.exe=$FX_UPDATERS/new-vupdater9.exe"
fx_server_start

declare -A sha_before
for name in vupdater.exe vupdater9.exe; do
  sha_before[$name]=$(fx_sha "$FX_DELVENT/$name")
done

# The tool's work folder lands beside its executable.
mkdir -p "$demo/tool"
cp "$build/ZeduzazuFix.exe" "$demo/tool/"
driver=$(fx_find_built e2e_driver.exe)

(cd "$demo/tool" && ZEDUZAZU_UPDATE_URL=$FX_PACKAGE_URL exec wine ZeduzazuFix.exe \
  </dev/null >"$demo/tool.log" 2>&1) &
tool_pid=$!
echo "demo: the tool asks for $FX_PACKAGE_URL"

# The driver writes "\", CR and LF escaped; shown to a person plainly.
plain() { sed 's/\\r\\n/ /g; s/\\n/ /g; s/\\\\/\\/g' <<<"$1"; }

drv_out=
drv() {
  local rc
  drv_out=$(wine "$driver" "$@" </dev/null 2>/dev/null | tr -d '\r')
  rc=${PIPESTATUS[0]}
  if [ "$rc" != 0 ]; then
    echo "demo: step '$*' failed: $drv_out" >&2
    return 1
  fi
}

# A screenshot of the virtual desktop (where Wine draws the windows).
shots=()
shot() {  # shot NAME
  local file="$demo/$1.png" geometry
  geometry=$(xdotool search --name 'Wine desktop' getwindowgeometry --shell 2>/dev/null |
    awk -F= '/^(X|Y|WIDTH|HEIGHT)=/ {v[$1]=$2} END {if (v["WIDTH"]) printf "%sx%s+%s+%s", v["WIDTH"], v["HEIGHT"], v["X"], v["Y"]}')
  sleep 0.3  # let the window finish painting
  if [ -n "$geometry" ]; then
    import -window root -crop "$geometry" +repage "$file"
  else
    import -window root "$file"
  fi
  shots+=("$file")
}

walk() {
  local finished='İşlem tamamlandı. \r\nZeduzazuni tekrar çalıştırabilirsiniz.'
  drv wait-window || return 1
  drv edit-text && echo "demo: the folder edit shows: $(plain "$drv_out")"
  shot 1-window
  drv click-start || return 1
  drv wait-dialog Confirm || return 1
  shot 2-question
  drv press Confirm Yes || return 1
  drv wait-dialog Zeduzazufix || return 1
  shot 3-finished
  local text
  text=$(sed -n 's/^static: //p' <<<"$drv_out" | paste -sd' ')
  echo "demo: the tool says: $(plain "$text")"
  drv press Zeduzazufix OK || return 1
  [ "$text" = "$finished" ] || { echo "demo: the repair did not finish" >&2; return 1; }
  drv wait-enabled || return 1
  shot 4-done
  # Once more: the first run's unpacked folder now goes to the recycle bin.
  drv click-start && drv wait-dialog Confirm && drv press Confirm Yes &&
    drv wait-dialog Zeduzazufix || return 1
  text=$(sed -n 's/^static: //p' <<<"$drv_out" | paste -sd' ')
  echo "demo: a second repair says: $(plain "$text")"
  drv press Zeduzazufix OK || return 1
  [ "$text" = "$finished" ] || { echo "demo: the second repair did not finish" >&2; return 1; }
  drv wait-enabled || return 1
  drv close
}

status=0
if [ $interactive = 1 ]; then
  echo "demo: the window is on your display; press the start button, answer"
  echo "      Yes, read the result and close the window when you are done."
  wait "$tool_pid" || true
  tool_pid=
else
  echo "demo: no display: walking through the repair in a virtual X server"
  walk || status=1
  wait "$tool_pid" 2>/dev/null || true
  tool_pid=
fi

echo
echo "What changed in C:\\Apps\\Suite9\\Delvent ($FX_DELVENT):"
for name in vupdater.exe vupdater9.exe; do
  after=$(fx_sha "$FX_DELVENT/$name")
  if [ "$after" = "${sha_before[$name]}" ]; then
    change=unchanged
  elif [ "$after" = "$(fx_sha "$FX_UPDATERS/new-$name")" ]; then
    change="replaced by the package's signed copy"
  else
    change="CHANGED, but not to the package's copy"
    status=1
  fi
  printf '  %-14s before %s\n  %-14s after  %s  (%s)\n' \
    "$name" "${sha_before[$name]}" "" "$after" "$change"
done
echo "In the recycle bin ($XDG_DATA_HOME/Trash/files):"
if [ -d "$XDG_DATA_HOME/Trash/files" ] && [ -n "$(ls -A "$XDG_DATA_HOME/Trash/files")" ]; then
  (cd "$XDG_DATA_HOME/Trash/files" && find . -mindepth 1 | sed 's|^\./|  |')
else
  echo "  (nothing: a first repair has no earlier unpacked folder to remove)"
fi
if [ ${#shots[@]} -gt 0 ]; then
  echo "Screenshots:"
  printf '  %s\n' "${shots[@]}"
fi
echo "Folder: $demo ($(zfx_wine_size "$demo")); delete it when done:"
echo "  rm -rf '$demo'"
[ $status = 0 ] && echo "demo: done" || echo "demo: the walk-through FAILED" >&2
exit $status
