#!/usr/bin/env python3
"""Loopback HTTP/1.1 server for the Windows tests.

  /file/<name>     DIR/<name>, read again on every request
  /status/<code>   that status with a small HTML error body
  /cut/<name>      the full Content-Length, then half the body, then close
  /slow/<name>     DIR/<name> in small pieces with pauses
  /stall/<name>    the full Content-Length and half the body, then nothing
                   until the client hangs up (or ?seconds=N, default 3600)
  /mute/<anything> reads the request, then sends nothing at all until the
                   client hangs up (or ?seconds=N, default 3600)
  /endless/<any>   200 and zeros without end (until the client hangs up);
                   no Content-Length, or ?length=N announces N bytes;
                   ?every=S pauses S seconds after each 64 KiB
  /drip/<name>     DIR/<name> (full Content-Length) in pieces of ?piece=B
                   bytes (default 1024) every ?every=S seconds (default 1)
  /reset/<name>    the full Content-Length, half the body, then a TCP reset
  /flaky/<name>    the first ?fail=N requests (default 1) with the same
                   ?key=K fail as ?how= says (503: a 503 page; reset: the
                   headers, a part of the body and a TCP reset), the later
                   ones get DIR/<name> (with ?piece=B, dripped as /drip)
  /ftp/ticari/virelo/zivarevarozid26.02.02.ore   DIR/package.zip

Caching headers are those of a plain static server (Last-Modified, ETag, no
Cache-Control), so a client cache sees a normal cacheable resource. Binds to
127.0.0.1 only and exits by itself after --lifetime seconds.
"""
import argparse
import email.utils
import hashlib
import http.server
import os
import select
import socket
import struct
import sys
import threading
import time
import urllib.parse

PACKAGE_PATH = "/ftp/ticari/virelo/zivarevarozid26.02.02.ore"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    log_file = sys.stderr
    flaky_counts = {}
    flaky_lock = threading.Lock()

    def log_message(self, fmt, *args):
        self.log_file.write("%s %s\n" % (time.strftime("%H:%M:%S"), fmt % args))
        self.log_file.flush()

    def _local(self, name):
        name = urllib.parse.unquote(name)
        if not name or "/" in name or "\\" in name or name in (".", ".."):
            return None
        return os.path.join(self.root, name)

    def _send_error_page(self, code):
        body = ("<html><head><title>%d</title></head><body><h1>%d</h1>"
                "</body></html>\n" % (code, code)).encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _send_file_headers(self, path, data):
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(data)))
        mtime = os.stat(path).st_mtime
        self.send_header("Last-Modified",
                         email.utils.formatdate(mtime, usegmt=True))
        self.send_header("ETag", '"%s"' % hashlib.sha1(data).hexdigest()[:16])
        self.end_headers()

    def _stall(self, query):
        """Sends nothing until the client closes its end or the time is up,
        then closes the connection. The log says which came first."""
        try:
            seconds = float(urllib.parse.parse_qs(query).get("seconds",
                                                             ["3600"])[0])
        except ValueError:
            seconds = 3600.0
        start = time.monotonic()
        ended = "time up"
        while time.monotonic() - start < seconds:
            readable, _, _ = select.select([self.connection], [], [], 0.1)
            if readable:
                try:
                    if not self.connection.recv(4096):
                        ended = "client closed"
                        break
                except OSError:
                    ended = "client reset"
                    break
        self.log_message("stall %s ended after %.1f s: %s", self.path,
                         time.monotonic() - start, ended)
        self.close_connection = True

    def _reset(self):
        """Ends the connection with a TCP reset instead of a close, a moment
        after the last bytes: a reset discards what the client has not read
        yet, and the client is to see the reply's status before it."""
        self.wfile.flush()
        time.sleep(1.0)
        self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER,
                                   struct.pack("ii", 1, 0))
        self.connection.close()
        self.close_connection = True

    def _endless(self, query):
        length = query.get("length", [None])[0]
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if length is not None:
            self.send_header("Content-Length", length)
        else:
            self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        if self.command == "HEAD":
            return
        block = bytes(65536)
        every = float(query.get("every", ["0"])[0])
        sent = 0
        try:
            while True:
                self.wfile.write(block)
                sent += len(block)
                if every:
                    self.wfile.flush()
                    time.sleep(every)
        except OSError:
            pass
        self.log_message("endless %s ended after %d bytes", self.path, sent)

    def do_GET(self):
        parts = urllib.parse.urlsplit(self.path)
        path = parts.path
        query = urllib.parse.parse_qs(parts.query)
        if path == PACKAGE_PATH:
            path = "/file/package.zip"
        kind, _, rest = path.lstrip("/").partition("/")
        if kind == "status" and rest.isdigit():
            self._send_error_page(int(rest))
            return
        if kind == "mute":
            self._stall(parts.query)
            return
        if kind == "endless":
            self._endless(query)
            return
        how = None
        if kind == "flaky":
            key = query.get("key", [rest])[0]
            with Handler.flaky_lock:
                count = Handler.flaky_counts.get(key, 0) + 1
                Handler.flaky_counts[key] = count
            if count <= int(query.get("fail", ["1"])[0]):
                how = query.get("how", ["503"])[0]
                if how == "503":
                    self._send_error_page(503)
                    return
        local = (self._local(rest)
                 if kind in ("file", "cut", "slow", "stall", "drip", "reset",
                             "flaky") else None)
        if local is None or not os.path.isfile(local):
            self._send_error_page(404)
            return
        with open(local, "rb") as f:
            data = f.read()
        self._send_file_headers(local, data)
        if self.command == "HEAD":
            return
        dripped = kind == "drip" or (kind == "flaky" and how is None and
                                     "piece" in query)
        if kind == "file" or (kind == "flaky" and how is None and
                              not dripped):
            self.wfile.write(data)
        elif kind == "reset" or how == "reset":
            self.wfile.write(data[: len(data) // 2])
            self._reset()
        elif dripped:
            piece = int(query.get("piece", ["1024"])[0])
            every = float(query.get("every", ["1"])[0])
            try:
                for i in range(0, len(data), piece):
                    self.wfile.write(data[i:i + piece])
                    self.wfile.flush()
                    time.sleep(every)
            except OSError:
                self.close_connection = True
        elif kind == "cut":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif kind == "stall":
            self.wfile.write(data[: len(data) // 2])
            self.wfile.flush()
            self._stall(parts.query)
        else:
            for i in range(0, len(data), 4096):
                self.wfile.write(data[i:i + 4096])
                self.wfile.flush()
                time.sleep(0.05)

    do_HEAD = do_GET


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--lifetime", type=float, default=900)
    parser.add_argument("--log")
    args = parser.parse_args()

    Handler.root = os.path.abspath(args.root)
    if args.log:
        Handler.log_file = open(args.log, "a")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    # Write the port atomically: a reader never sees a half-written number.
    tmp = args.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(tmp, args.port_file)

    timer = threading.Timer(args.lifetime, server.shutdown)
    timer.daemon = True
    timer.start()
    try:
        server.serve_forever()
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
