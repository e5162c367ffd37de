#!/bin/bash
# Runs CMD with the loopback test server serving ROOTDIR:
#   tests/support/with-server.sh ROOTDIR CMD...
# Exports ZFX_TEST_SERVER=http://127.0.0.1:PORT and ZFX_TEST_SERVER_ROOT
# (Unix path; Wine programs see it as Z: + the path with "\"). Returns CMD's
# exit code. The server log goes to $ZFX_SERVER_LOG when set.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 ROOTDIR CMD..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
root=$(mkdir -p "$1" && cd "$1" && pwd)
shift

port_file=$(mktemp "${TMPDIR:-/tmp}/zfx-port.XXXXXX")
rm -f "$port_file"
log=${ZFX_SERVER_LOG:-/dev/null}
python3 "$here/serve.py" --root "$root" --port-file "$port_file" \
    --lifetime "${ZFX_SERVER_LIFETIME:-900}" </dev/null >>"$log" 2>&1 &
server_pid=$!
stop_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  rm -f "$port_file"
}
trap stop_server EXIT

for _ in $(seq 200); do
  [ -s "$port_file" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.05
done
if [ ! -s "$port_file" ]; then
  echo "with-server.sh: the test server did not start" >&2
  exit 1
fi
export ZFX_TEST_SERVER="http://127.0.0.1:$(head -n1 "$port_file")"
export ZFX_TEST_SERVER_ROOT="$root"
# In the background, so that a TERM for this script stops the server at once.
cmd_pid=
trap 'stop_server; [ -n "$cmd_pid" ] && kill "$cmd_pid" 2>/dev/null; exit 143' TERM INT
"$@" &
cmd_pid=$!
wait "$cmd_pid"
rc=$?
cmd_pid=
exit $rc
