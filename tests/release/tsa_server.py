#!/usr/bin/env python3
"""A time-stamp server (RFC 3161 over HTTP) on 127.0.0.1 for the release test.

    tsa_server.py --dir DIR --port-file FILE [--log FILE]

DIR holds tsa.pem and tsa.key (made here when missing: a self-signed
certificate for time stamping). Every POST body is answered by
`openssl ts -reply`; the log gets one line per request.
"""
import argparse
import http.server
import os
import subprocess
import tempfile

CONFIG = """
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = {dir}/serial
crypto_device = builtin
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def MakeCertificate(folder):
    if os.path.exists(os.path.join(folder, "tsa.pem")):
        return
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-sha256",
         "-days", "3650", "-subj", "/CN=Zeduzazu Test Time Stamps",
         "-keyout", os.path.join(folder, "tsa.key"),
         "-out", os.path.join(folder, "tsa.pem"),
         "-addext", "extendedKeyUsage=critical,timeStamping",
         "-addext", "keyUsage=critical,digitalSignature"],
        check=True, capture_output=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--port-file", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    folder = os.path.abspath(args.dir)
    os.makedirs(folder, exist_ok=True)
    MakeCertificate(folder)
    config = os.path.join(folder, "tsa.cnf")
    with open(config, "w") as f:
        f.write(CONFIG.format(dir=folder))
    serial = os.path.join(folder, "serial")
    if not os.path.exists(serial):
        with open(serial, "w") as f:
            f.write("01\n")

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
            with tempfile.TemporaryDirectory() as tmp:
                qfile, rfile = os.path.join(tmp, "q"), os.path.join(tmp, "r")
                with open(qfile, "wb") as f:
                    f.write(query)
                done = subprocess.run(
                    ["openssl", "ts", "-reply", "-config", config, "-queryfile", qfile,
                     "-inkey", os.path.join(folder, "tsa.key"),
                     "-signer", os.path.join(folder, "tsa.pem"), "-out", rfile],
                    capture_output=True)
                reply = open(rfile, "rb").read() if done.returncode == 0 else b""
            if args.log:
                with open(args.log, "a") as f:
                    f.write("POST %s %d bytes -> %s\n" % (
                        self.path, len(query), "reply" if reply else "error"))
            if not reply:
                self.send_error(500)
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/timestamp-reply")
            self.send_header("Content-Length", str(len(reply)))
            self.end_headers()
            self.wfile.write(reply)

        def log_message(self, *_):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    with open(args.port_file + ".tmp", "w") as f:
        f.write("%d\n" % server.server_address[1])
    os.replace(args.port_file + ".tmp", args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
