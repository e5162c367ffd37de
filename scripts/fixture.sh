# Sourced (bash) after scripts/wine-env.sh: the pieces the demo and the fault
# drills share. A fake Delvent installation in the Wine prefix, test-signed
# updaters, ZIP packages with any entry names, a loopback package server and
# a byte-exact manifest of a folder.
#
#   source scripts/wine-env.sh DIR
#   source scripts/fixture.sh
#   fx_init WORKDIR BUILDDIR          # BUILDDIR holds the Windows build
#   fx_certs && fx_trust_root         # test root trusted in $WINEPREFIX
#   fx_updater KIND STAMP OUT         # a signed stand-in updater
#   fx_install_delvent                # C:\Apps\Suite9\Delvent + registry
#   fx_zip OUT NAME=FILE ...          # a package (entry names used as given)
#   fx_server_start                   # serves $FX_SERVER_ROOT; sets FX_SERVER
#   fx_manifest DIR                   # sha256 of every file, sorted
#
# Everything lives below WORKDIR and the prefix; fx_server_stop runs from
# fx_cleanup, which the caller traps.

zfx_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# The uninstall record the tool reads Delvent's folder from.
FX_UNINSTALL_KEY='HKLM\SOFTWARE\WOW6432Node\Microsoft\Windows\CurrentVersion\Uninstall\ZELVANTA Virelo Delvent 9_is1'
FX_SERVER_PID=
FX_SERVER=

# The Wine environment of a test script: the caller's, when it exported
# WINEPREFIX (as scripts/wine-test.sh does), else a private one made below DIR.
# FX_OWN_WINE is 1 when it was made here: the script stops it with
# zfx_wine_stop.
# The arguments of a test runner (the drills, the unattended runs):
# [--build DIR] [--shard K/N] [--list] [NAME...]. Sets `build` (default
# build/windows), `selected` and `shard` ("" or "-K", for the runner's own
# folders); -h prints the lines HELP (a sed range, "2,12") of the runner.
# --list prints the names of the runner's table (its rows "NAME|...") and
# ends. --shard K/N runs only every Nth row of the table, from the Kth on:
# the N parts of a run side by side run each row once. Rows go to the part
# with the least work so far, a row counting as 1 unless the runner's
# associative array fx_cost gives it more (set before its first row); the
# rows named there are placed first, the costliest first.
fx_runner_args() {  # fx_runner_args HELP "$@"
  local help=$1
  shift
  build="$zfx_root/build/windows"
  selected=()
  shard=
  fx_shard_k=1
  fx_shard_n=1
  while [ $# -gt 0 ]; do
    case "$1" in
      --build) build=$2; shift 2 ;;
      --shard)
        [[ $2 =~ ^([0-9]+)/([0-9]+)$ ]] && [ "${BASH_REMATCH[1]}" -ge 1 ] &&
          [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] ||
          { echo "$0: --shard K/N with 1 <= K <= N, not '$2'" >&2; exit 2; }
        fx_shard_k=${BASH_REMATCH[1]} fx_shard_n=${BASH_REMATCH[2]}
        shard="-$fx_shard_k"
        shift 2 ;;
      --list) sed -n 's/^  "\([A-Za-z0-9-]*\)|.*/\1/p' "$0"; exit 0 ;;
      -h | --help) sed -n "${help}p" "$0"; exit 0 ;;
      *) selected+=("$1"); shift ;;
    esac
  done
  build=$(cd "$build" && pwd) || exit 1
}

# True when NAME, the next row of the runner's table, is to run: it is in
# this shard, and no names were given or it is one of them. Called once for
# each row, in the table's order: every part makes the same choices.
declare -A fx_cost=() fx_part=()
fx_load=()
fx_place() {  # fx_place NAME: the least loaded part takes it
  local part=1 k
  for ((k = 1; k <= fx_shard_n; k++)); do
    [ "${fx_load[$k]:-0}" -lt "${fx_load[$part]:-0}" ] && part=$k
  done
  fx_load[$part]=$((${fx_load[$part]:-0} + ${fx_cost[$1]:-1}))
  fx_part[$1]=$part
}
fx_selected() {
  local name
  if [ ${#fx_load[@]} = 0 ]; then
    for name in $(for name in "${!fx_cost[@]}"; do echo "${fx_cost[$name]} $name"; done |
      sort -k1,1nr -k2 | cut -d' ' -f2); do
      fx_place "$name"
    done
  fi
  [ -n "${fx_part[$1]:-}" ] || fx_place "$1"
  [ "${fx_part[$1]}" = "$fx_shard_k" ] || return 1
  [ ${#selected[@]} = 0 ] || printf '%s\n' "${selected[@]}" | grep -qx "$1"
}

# One result line of a runner, counted in fx_passed or fx_failed:
#   fx_result WIDTH NAME RC STARTED_NS PASS_TEXT FAIL_TEXT
fx_passed=0
fx_failed=0
fx_result() {
  local took_ms=$((($(date +%s%N) - $4) / 1000000))
  local took="$((took_ms / 1000)).$((took_ms % 1000 / 100))"
  if [ "$3" = 0 ]; then
    fx_passed=$((fx_passed + 1))
    printf "PASS %-${1}s %5ss  %s\n" "$2" "$took" "$5"
  else
    fx_failed=$((fx_failed + 1))
    printf "FAIL %-${1}s %5ss  %s\n" "$2" "$took" "$6"
  fi
}

# The window watcher (silent_watch.exe, path in `watcher`) over a run in the
# scratch folder: fx_watch_start [close] starts it and waits until it has
# scanned once; fx_watch_end stops it and leaves its report, CR-free, in
# "$watch_out.txt".
watch_pid=
watch_out=
fx_watch_start() {
  watch_out="$scratch/watch.out"
  watch_stop_file="$scratch/watch.stop"
  rm -f "$watch_stop_file"
  wine "$watcher" "$(winpath "$scratch")\\watch.stop" "$@" \
    </dev/null >"$watch_out" 2>/dev/null &
  watch_pid=$!
  local _
  for _ in $(seq 400); do
    grep -q '^ready' "$watch_out" 2>/dev/null && return 0
    sleep 0.025
  done
  why="the watcher did not start"
  return 1
}
fx_watch_end() {
  [ -n "$watch_pid" ] || return 0
  touch "$watch_stop_file"
  wait "$watch_pid" 2>/dev/null
  watch_pid=
  tr -d '\r' <"$watch_out" >"$watch_out.txt"
}

# Another process (drill_hold.exe HOLDER) keeps FILE open, in MODE
# ("exclusive", "nodelete", ...), until fx_release_all; sets `why` when it
# cannot. Their ids are in FX_HOLDER_PIDS, for a script's exit trap.
FX_HOLDER_PIDS=()
FX_HOLDER_SIGNALS=()
fx_hold() {  # fx_hold HOLDER MODE FILE
  local signal="$FX_DIR/hold-${#FX_HOLDER_PIDS[@]}" _
  rm -f "$signal" "$signal.held"
  wine "$1" "$2" "$(winpath "$3")" "$(winpath "$FX_DIR")\\$(basename "$signal")" 120 \
    </dev/null >/dev/null 2>&1 &
  FX_HOLDER_PIDS+=($!)
  FX_HOLDER_SIGNALS+=("$signal")
  for _ in $(seq 200); do
    [ -e "$signal.held" ] && return 0
    kill -0 "${FX_HOLDER_PIDS[-1]}" 2>/dev/null || break
    sleep 0.05
  done
  why="could not hold $3 open"
  return 1
}
fx_release_all() {
  local i
  for i in "${!FX_HOLDER_PIDS[@]}"; do
    touch "${FX_HOLDER_SIGNALS[$i]}"
    wait "${FX_HOLDER_PIDS[$i]}" 2>/dev/null
  done
  FX_HOLDER_PIDS=()
  FX_HOLDER_SIGNALS=()
}

# The runner's last line and exit status: all passed, and at least one ran.
fx_summary() {
  echo "$fx_passed passed, $fx_failed failed"
  [ $fx_failed = 0 ] && [ $fx_passed -gt 0 ]
}

FX_OWN_WINE=0
fx_wine_env() {  # fx_wine_env DIR
  if [ -z "${WINEPREFIX:-}" ]; then
    # shellcheck source=scripts/wine-env.sh
    source "$zfx_root/scripts/wine-env.sh" "$1" || return 1
    FX_OWN_WINE=1
    # Until the script's own trap, which calls zfx_wine_stop, takes over.
    trap zfx_wine_stop EXIT
  else
    wineserver -p </dev/null >/dev/null 2>&1 || true
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  fi
}

# A host path as Wine programs see it.
winpath() { printf 'Z:%s' "$(readlink -f "$1" | tr / '\\')"; }

fx_init() {  # fx_init WORKDIR BUILDDIR
  FX_DIR=$(mkdir -p "$1" && cd "$1" && pwd)
  FX_BUILD=$(cd "$2" && pwd)
  FX_CERTS="$FX_DIR/certs"
  FX_SERVER_ROOT="$FX_DIR/served"
  FX_UPDATERS="$FX_DIR/updaters"
  mkdir -p "$FX_SERVER_ROOT" "$FX_UPDATERS"
  FX_DUMMY=$(fx_find_built dummy_updater.exe) || {
    echo "fixture: dummy_updater.exe not built in $FX_BUILD" >&2
    return 1
  }
  # The install folder as Wine programs and as we see it.
  FX_APPS_WIN='C:\Apps\Suite9\'
  FX_DELVENT="$WINEPREFIX/drive_c/Apps/Suite9/Delvent"
  FX_DELVENT_WIN='C:\Apps\Suite9\Delvent'
}

fx_find_built() {  # fx_find_built NAME: the built file's path in FX_BUILD
  local found
  # Not in the runners' own folders: a copy there is another runner's, and
  # may go while this one uses it (the runners run side by side).
  found=$(find "$FX_BUILD" \( -path "$FX_BUILD/*-work*" -o \
    -path "$FX_BUILD/*-fixtures*" -o -path "$FX_BUILD/*-wine" -o \
    -path "$FX_BUILD/wine-tests" -o -path '*/CMakeFiles' \) -prune -o \
    -name "$1" -type f -print 2>/dev/null | head -n1)
  [ -n "$found" ] && printf '%s\n' "$found"
}

# What a runner makes before its first row (certificates, signed updaters,
# packages) is the same for every part of a run: the first part makes it
# in DIR with MAKE, which fills FX_CERTS, FX_UPDATERS and FX_SERVER_ROOT,
# under a lock while the others wait; it is made again when the runner, the
# fixture scripts or the built files it signs (FILE...) have changed. Each
# part then serves a copy of the packages of its own.
fx_prepared() {  # fx_prepared DIR MAKE [FILE...]
  local dir=$1 make=$2 key
  shift 2
  key=$(cat "$0" "$zfx_root/scripts/fixture.sh" "$zfx_root"/tests/support/* \
    "$FX_DUMMY" "$@" | sha256sum | cut -c1-64)
  mkdir -p "$dir"
  (
    flock 9
    [ "$(cat "$dir/key" 2>/dev/null)" = "$key" ] && exit 0
    rm -rf "$dir/certs" "$dir/updaters" "$dir/served" "$dir/key"
    FX_CERTS="$dir/certs" FX_UPDATERS="$dir/updaters" FX_SERVER_ROOT="$dir/served"
    mkdir -p "$FX_UPDATERS" "$FX_SERVER_ROOT"
    "$make" && echo "$key" >"$dir/key"
  ) 9>"$dir.lock" || return 1
  FX_CERTS="$dir/certs"
  FX_UPDATERS="$dir/updaters"
  cp -a "$dir/served/." "$FX_SERVER_ROOT/"
}

fx_certs() {
  bash "$zfx_root/tests/support/certs.sh" "$FX_CERTS"
}

fx_trust_root() {
  bash "$zfx_root/tests/support/trust-root.sh" "$FX_CERTS"
}

fx_updater() {  # fx_updater KIND STAMP OUT  (KIND: trusted, untrusted-sha1, ...)
  bash "$zfx_root/tests/support/sign.sh" "$FX_CERTS" "$1" "$FX_DUMMY" "$3" "$2"
}

# The standard set: old installed updaters and new packaged ones, all signed
# under the trusted root, every file with different bytes.
fx_standard_updaters() {
  local name
  for name in vupdater vupdater9; do
    [ -f "$FX_UPDATERS/old-$name.exe" ] ||
      fx_updater trusted "old $name" "$FX_UPDATERS/old-$name.exe" || return 1
    [ -f "$FX_UPDATERS/new-$name.exe" ] ||
      fx_updater trusted "new $name" "$FX_UPDATERS/new-$name.exe" || return 1
  done
}

# Updaters with a version resource, signed by the publisher: installed 9.3
# (v9.3.0.0-vupdater.exe, ...) against packaged 9.2.
fx_versioned_updaters() {
  local versioned v name
  versioned=$(fx_find_built dummy_versioned.exe) ||
    { echo "fixture: dummy_versioned.exe not built" >&2; return 1; }
  for v in 9.3.0.0 9.2.0.0; do
    for name in vupdater vupdater9; do
      ZFX_FILE_VERSION=$v ZFX_ORIGINAL_NAME=$name.exe \
        bash "$zfx_root/tests/support/sign.sh" "$FX_CERTS" publisher \
        "$versioned" "$FX_UPDATERS/v$v-$name.exe" "v$v $name" || return 1
    done
  done
}

# The system DLLs that the system's own DLLs load by bare name while the tool
# runs (its window, the folder browser, the download, the signature checks),
# as a loader trace (WINEDEBUG=+loaddll) names them; none is a KnownDLL, so
# Windows' loader would look beside the tool first. Wine prefers its own
# DLLs: fx_planted_overrides, in the tool's environment only, makes it
# search as Windows does. (version.dll, also no KnownDLL, is left out: Wine
# loads it as an import of its own DLLs before the tool's first instruction,
# from beside the tool, where Windows takes a KnownDLL's imports from the
# system folder.)
FX_PLANTED_DLLS="uxtheme msimg32 urlmon wininet iertutil crypt32 wintrust bcrypt rsaenh dbghelp cryptnet mpr"
fx_planted_overrides() {  # the value of WINEDLLOVERRIDES for the tool
  printf '%s=n,b;%s' "$(tr ' ' , <<<"$FX_PLANTED_DLLS")" "${WINEDLLOVERRIDES:-}"
}

# fx_plant_dlls DLL FOLDER: a copy of DLL (one that leaves "<its path>.loaded"
# when it is loaded) under each name of FX_PLANTED_DLLS in FOLDER.
fx_plant_dlls() {
  local name
  for name in $FX_PLANTED_DLLS; do cp "$1" "$2/$name.dll" || return 1; done
}

fx_reg() {  # fx_reg ARGS...: wine reg with its chatter silenced
  wine reg "$@" </dev/null >/dev/null 2>&1
}

# A fresh fake installation: C:\Apps\Suite9\Delvent with the old updaters and
# a file of its own, and the uninstall record pointing at C:\Apps\Suite9\.
fx_install_delvent() {
  chmod -R u+w "$FX_DELVENT" 2>/dev/null || true
  rm -rf "$FX_DELVENT"
  mkdir -p "$FX_DELVENT"
  cp "$FX_UPDATERS/old-vupdater.exe" "$FX_DELVENT/vupdater.exe"
  cp "$FX_UPDATERS/old-vupdater9.exe" "$FX_DELVENT/vupdater9.exe"
  printf 'Delvent 9 settings\r\n' >"$FX_DELVENT/Delvent.ini"
  # The record stays put between installations: written once per prefix.
  [ "${FX_REGISTERED:-}" = "$WINEPREFIX" ] && return 0
  FX_REGISTERED=$WINEPREFIX
  fx_reg add "$FX_UNINSTALL_KEY" /v InstallLocation /t REG_SZ /d "$FX_APPS_WIN" /f
}

# Writes a ZIP archive whose entries carry exactly the given names (also
# names an archiver would refuse, such as "..\x" or "C:\x"):
#   fx_zip OUT NAME=FILE... ; FILE "-" stores a short text instead.
fx_zip() {
  python3 - "$@" <<'PY'
import sys, zipfile
out, items = sys.argv[1], sys.argv[2:]
with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
    for item in items:
        name, _, path = item.rpartition("=")
        info = zipfile.ZipInfo(name, date_time=(2026, 2, 12, 10, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.external_attr = 0o644 << 16
        data = b"written from the package\r\n" if path == "-" else open(path, "rb").read()
        z.writestr(info, data)
PY
}

# Breaks the compressed data of the archive's first entry while keeping its
# headers and end record whole: it still looks like a complete ZIP.
fx_damage_zip() {  # fx_damage_zip IN OUT
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
assert data[:4] == b"PK\x03\x04"
name_len, extra_len = struct.unpack_from("<HH", data, 26)
size = struct.unpack_from("<I", data, 18)[0]
start = 30 + name_len + extra_len
for i in range(start + 8, start + min(size, 200)):
    data[i] ^= 0x5A
open(sys.argv[2], "wb").write(data)
PY
}

fx_server_start() {  # serves FX_SERVER_ROOT on 127.0.0.1; sets FX_SERVER
  local port_file="$FX_DIR/server.port"
  rm -f "$port_file"
  python3 "$zfx_root/tests/support/serve.py" --root "$FX_SERVER_ROOT" \
    --port-file "$port_file" --lifetime "${FX_SERVER_LIFETIME:-1800}" \
    --log "$FX_DIR/server.log" </dev/null >/dev/null 2>&1 &
  FX_SERVER_PID=$!
  local _
  for _ in $(seq 200); do
    [ -s "$port_file" ] && break
    kill -0 "$FX_SERVER_PID" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$port_file" ]; then
    echo "fixture: the package server did not start" >&2
    return 1
  fi
  FX_SERVER="http://127.0.0.1:$(head -n1 "$port_file")"
  # The address the tool asks for unless told otherwise.
  FX_PACKAGE_URL="$FX_SERVER/ftp/ticari/virelo/zivarevarozid26.02.02.ore"
}

fx_server_stop() {
  if [ -n "$FX_SERVER_PID" ]; then
    kill "$FX_SERVER_PID" 2>/dev/null || true
    wait "$FX_SERVER_PID" 2>/dev/null || true  # 143: it was told to stop
    FX_SERVER_PID=
  fi
  return 0
}

# A port that nothing listens on (bound, then released at once).
fx_closed_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

fx_manifest() {  # fx_manifest DIR: "sha256  relative-path" for every file
  (cd "$1" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0r sha256sum)
}

fx_sha() { sha256sum "$1" | cut -c1-64; }

fx_cleanup() {
  fx_server_stop
  chmod -R u+w "$FX_DIR" 2>/dev/null || true
  return 0
}
