#!/usr/bin/env python3
"""A small HTTP server on 127.0.0.1 for the download tests and benchmark. Prints its port, then serves:

  /bytes/N              N bytes with a Content-Length (byte i is i % 251)
  /stream/N?chunks=K    the same N bytes in K chunks, chunked, without a Content-Length
  /status/CODE          that status with a short body
  /redirect/N           a 302 chain of N hops that ends at /bytes/16
  /redirect-to?url=U    a 302 to U
  /stall                a Content-Length of 1000, 10 bytes, then nothing until the client goes away
  /cookies/set?k=v      sets cookie k=v for an hour, and a session cookie "visit"
  /cookies              echoes the Cookie header as the body
  /echo...              any method: JSON of method, path (with query), headers and body
  /file                 the file named on the command line (--file PATH), sent with sendfile
"""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qsl, urlsplit


def pattern(count):
    block = bytes(i % 251 for i in range(251))
    whole, rest = divmod(count, 251)
    return block * whole + block[:rest]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    served_file = None

    def log_message(self, *args):
        pass

    def send_body(self, status, body, content_type="application/octet-stream", extra=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def handle_any(self):
        parts = urlsplit(self.path)
        path, query = parts.path, dict(parse_qsl(parts.query))
        if path.startswith("/bytes/"):
            self.send_body(200, pattern(int(path[len("/bytes/"):])))
        elif path.startswith("/stream/"):
            data = pattern(int(path[len("/stream/"):]))
            chunks = max(1, int(query.get("chunks", "4")))
            size = max(1, -(-len(data) // chunks))
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for start in range(0, len(data), size):
                piece = data[start:start + size]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path.startswith("/status/"):
            code = int(path[len("/status/"):])
            self.send_body(code, b"status %d" % code, "text/plain")
        elif path.startswith("/redirect/"):
            hops = int(path[len("/redirect/"):])
            target = "/bytes/16" if hops <= 1 else "/redirect/%d" % (hops - 1)
            self.send_body(302, b"", extra=[("Location", target)])
        elif path == "/redirect-to":
            self.send_body(302, b"", extra=[("Location", query.get("url", "/"))])
        elif path == "/stall":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.connection.settimeout(60)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            self.close_connection = True
        elif path == "/cookies/set":
            cookies = [("Set-Cookie", "%s=%s; Max-Age=3600; Path=/" % item) for item in query.items()]
            cookies.append(("Set-Cookie", "visit=1; Path=/"))
            self.send_body(200, b"set", "text/plain", cookies)
        elif path == "/cookies":
            self.send_body(200, (self.headers.get("Cookie") or "").encode(), "text/plain")
        elif path.startswith("/echo"):
            body = self.read_body()
            answer = {"method": self.command, "path": self.path,
                      "headers": {name.lower(): value for name, value in self.headers.items()},
                      "body": body.decode("utf-8", "replace")}
            self.send_body(200, json.dumps(answer).encode(), "application/json")
        elif path == "/file" and Handler.served_file:
            size = os.path.getsize(Handler.served_file)
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            with open(Handler.served_file, "rb") as source:
                self.wfile.flush()
                self.connection.sendfile(source)
        else:
            self.send_body(404, b"no such route", "text/plain")

    do_GET = do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = handle_any


def main():
    if "--file" in sys.argv:
        Handler.served_file = sys.argv[sys.argv.index("--file") + 1]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    # The test closes our standard input (or dies): then we stop.
    threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
