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

# A prepared template prefix is copied, which takes a second instead of ten.
# It is made under a lock: two runs starting at once would both make it, in
# the same folder. Its name carries Wine's version: a new Wine gets a new
# template, and a template in use is never changed.
zfx_template="${ZFX_WINE_TEMPLATE:-/tmp/zeduzazu-wine-template-$(id -u)-$(wine --version 2>/dev/null | tr -c 'A-Za-z0-9.\n-' _)}"
(
  flock 9
  if [ ! -f "$zfx_template/.zfx-ready" ]; then
    rm -rf "$zfx_template"
    WINEPREFIX="$zfx_template" wineboot -i </dev/null >/dev/null 2>&1
    WINEPREFIX="$zfx_template" wineserver -w
    # Wine does not look in its own font folder: Tahoma must be in the prefix.
    cp /usr/share/wine/fonts/*.tt? "$zfx_template/drive_c/windows/Fonts/" 2>/dev/null || true
    # Without a window manager a closed window waits ~2 s unless unmanaged.
    WINEPREFIX="$zfx_template" wine reg add 'HKCU\Software\Wine\X11 Driver' \
        /v Managed /t REG_SZ /d N /f </dev/null >/dev/null 2>&1
    WINEPREFIX="$zfx_template" wineserver -w
    touch "$zfx_template/.zfx-ready"
  fi
) 9>"$zfx_template.lock"

# The template's programs, libraries and fonts (nearly all of its size), which
# Wine only reads, are hard links into the copy; every other file is a copy
# of its own, the registry above all (Wine rewrites a registry file with
# more than one link in place). Where links cannot be made, all is copied.
zfx_shared_files() {  # the files that may be links, below the current folder
  find . -type f \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
    -o -iname '*.nls' -o -iname '*.msstyles' -o -iname '*.ocx' -o -iname '*.acm' \
    -o -iname '*.sys' -o -iname '*.cpl' -o -iname '*.tlb' -o -iname '*.ds' \
    -o -iname '*.vxd' -o -iname '*.tt[fc]' -o -iname '*.com' -o -iname '*.ax' \) "$@"
}
zfx_copy_template() {  # zfx_copy_template FROM TO
  if cp -a --link "$1" "$2" 2>/dev/null; then
    (cd "$2" && zfx_shared_files -o -type f -print0 | xargs -0r rm -f) &&
      (cd "$1" && zfx_shared_files -o -type f -print0 | tar --null -T - -cf -) |
      tar -C "$2" -xf - && return 0
  fi
  rm -rf "$2"
  cp -a "$1" "$2"
}

# What a folder made here holds of its own, beside what it shares with the
# template (du counts a file with several links once).
zfx_wine_size() {  # zfx_wine_size DIR
  local own
  own=$(du -sh "$zfx_template" "$1" 2>/dev/null | sed -n 2p | cut -f1)
  printf '%s of its own; the rest is shared with %s' "${own:-?}" "$zfx_template"
}

rm -rf "$WINEPREFIX"
zfx_copy_template "$zfx_template" "$WINEPREFIX"
rm -f "$WINEPREFIX/.zfx-ready"

wineserver -p </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Converts a Unix path to the path Wine programs see (Z: is the root).
zfx_winpath() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }
