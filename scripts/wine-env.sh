# Sourced (bash): a fresh, private Wine prefix and a private X display for one
# test or demo run. Nothing here touches the user's own ~/.wine or trash.
#
#   source scripts/wine-env.sh DIR || exit 1   # DIR: everything goes below it
#   trap zfx_wine_stop EXIT                    # or call it from your own trap
#   ... wine something.exe ...
#
# Sets no trap of its own: the caller's EXIT trap would replace it. Returns
# non-zero, saying why, when the display cannot be had.
#
# Exports WINEPREFIX, WINEDEBUG, WINEDLLOVERRIDES, XDG_DATA_HOME (the recycle
# bin lands in $XDG_DATA_HOME/Trash) and DISPLAY (an Xvfb of our own unless
# ZFX_USE_DISPLAY=1 and a display is there).

zfx_wine_dir=$(mkdir -p "$1" && cd "$1" && pwd)
export WINEPREFIX="$zfx_wine_dir/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
export XDG_DATA_HOME="$zfx_wine_dir/xdg-data"
mkdir -p "$XDG_DATA_HOME"
zfx_xvfb_pid=

zfx_wine_stop() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$zfx_xvfb_pid" ]; then
    kill "$zfx_xvfb_pid" 2>/dev/null || true
    wait "$zfx_xvfb_pid" 2>/dev/null || true
    zfx_xvfb_pid=
  fi
}

if [ "${ZFX_USE_DISPLAY:-0}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
  # Xvfb tells the display it picked on the file descriptor we give it.
  zfx_fifo="$zfx_wine_dir/xvfb-display"
  rm -f "$zfx_fifo"
  Xvfb -displayfd 9 -screen 0 1280x1024x24 -nolisten tcp 9>"$zfx_fifo" \
      </dev/null >"$zfx_wine_dir/xvfb.log" 2>&1 &
  zfx_xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$zfx_fifo" ] && break
    kill -0 "$zfx_xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$zfx_fifo" ]; then
    echo "wine-env.sh: Xvfb did not start; its output:" >&2
    sed 's/^/  /' "$zfx_wine_dir/xvfb.log" >&2
    zfx_wine_stop
    return 1
  fi
  export DISPLAY=":$(head -n1 "$zfx_fifo")"
fi

# The prefix is a copy of a template (scripts/wine-prefix.sh) with Tahoma
# and unmanaged windows.
# shellcheck source=scripts/wine-prefix.sh
source "$(dirname "${BASH_SOURCE[0]}")/wine-prefix.sh"
zfx_make_template() {
  wineboot -i </dev/null >/dev/null 2>&1
  wineserver -w
  # Wine does not look in its own font folder: Tahoma must be in the prefix.
  cp /usr/share/wine/fonts/*.tt? "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  # Without a window manager a closed window waits ~2 s unless unmanaged.
  wine reg add 'HKCU\Software\Wine\X11 Driver' \
      /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
  wineserver -w || true
}
zfx_template="${ZFX_WINE_TEMPLATE:-$(zfx_template_path wine-template)}"
zfx_ensure_template "$zfx_template" zfx_make_template
zfx_copy_template "$zfx_template" "$WINEPREFIX"

# What a folder made here holds of its own.
zfx_wine_size() { zfx_own_size "$zfx_template" "$1"; }  # zfx_wine_size DIR

wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Converts a Unix path to the path Wine programs see (Z: is the root).
zfx_winpath() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }
