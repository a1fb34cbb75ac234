#!/usr/bin/python3
"""A loopback HTTP server for the web client's tests.

    loopback_http.py [lifetime-seconds]

Listens on 127.0.0.1 at a port the system picks, prints that port on one
line, and serves until its standard input closes or the lifetime (default
60 s) has passed, whichever comes first. Paths:

    /echo            200 JSON of what arrived: request line, method, path,
                     headers (in order) and body
    /json            200 "application/json; charset=utf-8"
    /vndjson         200 "application/vnd.api+json"
    /badjson         200 "application/json" whose body does not parse
    /html            200 "text/html" whose body looks like JSON
    /missing         404 with an X-Reason header
    /redirect        302 to /final with an X-Hop header
    /final           200 with an X-Final header
    /loop            302 to itself
    /twice           200 with two X-Twice headers, "first" then "second"
    /silent?ms=N     sends nothing for N ms, then 200 "late"
    /large?bytes=N   200 with N bytes, byte i being (7 i + 3) mod 256
"""
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse


def pattern(count):
    return bytes((7 * i + 3) & 255 for i in range(count))


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = url.path
        if path == "/echo":
            seen = {
                "requestLine": self.requestline,
                "method": self.command,
                "path": self.path,
                "headers": [[name, value] for name, value in self.headers.items()],
                "body": body.decode("latin-1"),
            }
            self.reply(200, json.dumps(seen).encode(), "application/json; charset=utf-8")
        elif path == "/json":
            self.reply(200, b'{"answer": 42, "list": [1, 2]}', "application/json; charset=utf-8")
        elif path == "/vndjson":
            self.reply(200, b'{"data": {"id": "7"}}', "application/vnd.api+json")
        elif path == "/badjson":
            self.reply(200, b'{"answer": ', "application/json")
        elif path == "/html":
            self.reply(200, b'{"answer": 42}', "text/html")
        elif path == "/missing":
            self.reply(404, b"nothing here", "text/plain", [("X-Reason", "missing")])
        elif path == "/redirect":
            self.reply(302, b"", None, [("Location", "/final"), ("X-Hop", "first")])
        elif path == "/final":
            self.reply(200, b"final", "text/plain", [("X-Final", "yes")])
        elif path == "/loop":
            self.reply(302, b"", None, [("Location", "/loop")])
        elif path == "/twice":
            self.reply(200, b"twice", "text/plain", [("X-Twice", "first"), ("X-Twice", "second")])
        elif path == "/silent":
            time.sleep(int(query.get("ms", ["1000"])[0]) / 1000.0)
            self.reply(200, b"late", "text/plain")
        elif path == "/large":
            self.reply(200, pattern(int(query.get("bytes", ["0"])[0])), "application/octet-stream")
        else:
            self.reply(400, b"unknown path", "text/plain")

    def handle_one_request(self):
        # A client that gave up leaves a broken pipe behind: not an error
        # of the test.
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    do_GET = do_POST = do_DELETE = do_PATCH = do_PUT = route


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    lifetime = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    server = Server(("127.0.0.1", 0), Handler)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watcher = threading.Thread(target=lambda: sys.stdin.read(), daemon=True)
    watcher.start()
    watcher.join(lifetime)
    os._exit(0)


if __name__ == "__main__":
    main()
