#!/usr/bin/env python3
"""Package server for the downloader's tests and benchmark: HTTPS on a free loopback port with
a certificate authority and a server certificate (localhost, 127.0.0.1) made for this run.

Prints "PORT <n>" once it listens. Packages hold the bytes 0, 1, .. 255, 0, 1, .. (byte i is
i mod 256). Paths (the last element is any name; query items as named):
  /pkg/NAME?size=N                 200 with Content-Length N (needs "Client-Type: ZorFerrow");
                                   with &head=BYTES (percent-encoded, Latin-1) the body begins with them
  /body/NAME?text=BYTES&type=T&encoding=E   200 with the body BYTES (percent-encoded, Latin-1), the
                                   Content-Type T and the Content-Encoding E (each none without it)
  /slow/NAME?size=N&chunks=K&delay=MS   the same in K pieces, MS milliseconds apart
  /short/NAME?size=N&send=M        states N bytes, sends M and closes
  /stall/NAME?size=N&send=M        states N bytes, sends M and then nothing until the client goes
  /redirect/NAME?to=URL&code=C     C (default 302) to URL
  /flood/NAME?size=N&send=M        states N bytes (no length without size, the body then ends with
                                   the connection) and sends M (default 1 GiB) or until the client goes
  /empty/NAME                      200 with Content-Length 0
  /nocontent/NAME                  204 without a body
  /unannounced/NAME                200 without Content-Length and without a body (the connection ends)
  /loop/NAME                       302 to itself, without end
  /status/NAME?code=C&size=N&send=M   status C stating N bytes, sends M (default 0) and ends
  anything else                    404
"""
import argparse
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

BLOCK = bytes(range(256)) * 4096  # 1 MiB, starts at byte 0


def make_certificates(folder):
    os.makedirs(folder, exist_ok=True)
    f = lambda name: os.path.join(folder, name)
    if all(os.path.exists(f(n)) for n in ("ca.pem", "server.pem", "server.key")):
        return
    run = lambda *args: subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.PIPE)
    key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"]
    run("req", "-x509", *key, "-nodes", "-days", "2", "-subj", "/CN=Package Server Test CA",
        "-keyout", f("ca.key"), "-out", f("ca.pem"),
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign")
    run("req", *key, "-nodes", "-subj", "/CN=localhost", "-keyout", f("server.key"), "-out", f("server.csr"))
    with open(f("ext.cnf"), "w") as ext:
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nextendedKeyUsage=serverAuth\n")
    run("x509", "-req", "-in", f("server.csr"), "-CA", f("ca.pem"), "-CAkey", f("ca.key"),
        "-CAcreateserial", "-days", "2", "-extfile", f("ext.cnf"), "-out", f("server.pem"))


def send_pattern(wfile, count, start=0):
    """Bytes start .. count - 1 of the pattern."""
    sent = start
    while sent < count:
        at = sent % 256  # BLOCK is whole periods of the pattern
        piece = min(len(BLOCK) - at, count - sent)
        wfile.write(BLOCK if at == 0 and piece == len(BLOCK) else BLOCK[at:at + piece])
        sent += piece


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        sys.stderr.write("%s %s\n" % (self.requestline, self.headers.get("Client-Type")))

    def head(self, status, length, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(length))
        self.send_header("Connection", "close")
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()
        self.close_connection = True

    def do_GET(self):
        parts = urlsplit(self.path)
        # Latin-1: a percent-encoded byte stays that byte.
        query = {k: v[0] for k, v in parse_qs(parts.query, encoding="latin-1").items()}
        kind = parts.path.strip("/").split("/")[0]
        size = int(query.get("size", "0"))
        try:
            if kind == "pkg":
                if self.headers.get("Client-Type") != "ZorFerrow":
                    body = b"missing Client-Type\n"
                    self.head(400, len(body))
                    self.wfile.write(body)
                    return
                self.head(200, size)
                head = query.get("head", "").encode("latin-1")[:size]
                self.wfile.write(head)
                send_pattern(self.wfile, size, len(head))
            elif kind == "body":
                body = query.get("text", "").encode("latin-1")
                self.send_response(200)
                if "type" in query:
                    self.send_header("Content-Type", query["type"])
                if "encoding" in query:
                    self.send_header("Content-Encoding", query["encoding"])
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                self.wfile.write(body)
            elif kind == "slow":
                chunks = max(1, int(query.get("chunks", "4")))
                delay = int(query.get("delay", "200")) / 1000.0
                self.head(200, size)
                done = 0
                for i in range(chunks):
                    piece = size * (i + 1) // chunks - done
                    self.wfile.write(bytes((done + j) & 0xFF for j in range(piece)))
                    self.wfile.flush()
                    done += piece
                    if i + 1 < chunks:
                        time.sleep(delay)
            elif kind == "short":
                self.head(200, size)
                send_pattern(self.wfile, int(query.get("send", "0")))
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "stall":
                self.head(200, size)
                send_pattern(self.wfile, int(query.get("send", "0")))
                self.wfile.flush()
                # Until the client gives up (a read of 0 bytes), at most a minute.
                self.connection.settimeout(60)
                try:
                    self.connection.recv(1)
                except (OSError, ssl.SSLError):
                    pass
            elif kind == "flood":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                if "size" in query:
                    self.send_header("Content-Length", str(size))
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                send_pattern(self.wfile, int(query.get("send", str(1 << 30))))
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "empty":
                self.head(200, 0)
            elif kind == "nocontent":
                self.send_response(204)
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
            elif kind == "unannounced":
                self.send_response(200)
                self.send_header("Content-Type", "application/octet-stream")
                self.send_header("Connection", "close")
                self.end_headers()
                self.close_connection = True
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "loop":
                body = b"moved\n"
                self.head(302, len(body), {"Location": self.path})
                self.wfile.write(body)
            elif kind == "status":
                self.head(int(query.get("code", "500")), size)
                send_pattern(self.wfile, int(query.get("send", "0")))
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
            elif kind == "redirect":
                body = b"moved\n"
                self.head(int(query.get("code", "302")), len(body), {"Location": query.get("to", "/")})
                self.wfile.write(body)
            else:
                body = b"not found\n"
                self.head(404, len(body))
                self.wfile.write(body)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tls-dir", required=True)
    args = parser.parse_args()
    make_certificates(args.tls_dir)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.tls_dir, "server.pem"), os.path.join(args.tls_dir, "server.key"))
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    # Ends when the test closes standard input (or with SIGTERM).
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
