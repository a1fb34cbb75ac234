#!/usr/bin/python3
"""A loopback HTTP and HTTPS server for the web client's tests, and the
module that every other loopback stand-in of the tests builds on.

    loopback_http.py [lifetime-seconds] [--tls FOLDER] [--tls-host NAME]
                     [--record FILE]

Listens on 127.0.0.1 at a port the system picks, prints that port on one
line, and serves until its standard input closes or the lifetime (default
60 s) has passed, whichever comes first.

--tls FOLDER     serves HTTPS with a certificate made at start by `openssl
                 req` (FOLDER/cert.pem, key FOLDER/key.pem), self-signed, so
                 that a client trusts it only when given cert.pem as its
                 authority; it names 127.0.0.1, or NAME with --tls-host.
--record FILE    appends one JSON line per request, before it is answered:
                 {"method", "path", "headers": [[name, value], ...] in the
                 order sent, "body": hex}; and one {"event": "closed-early",
                 "path", "sent", "total"} when a client goes away before a
                 body's end.

Paths (the first element of the path chooses; the rest is ignored):

    /echo            200 JSON of what arrived: request line, method, path,
                     headers (in order) and body
    /json            200 "application/json; charset=utf-8"
    /vndjson         200 "application/vnd.api+json"
    /badjson         200 "application/json" whose body does not parse
    /html            200 "text/html" whose body looks like JSON
    /missing         404 with an X-Reason header
    /reply?status=N&h=Name:Value...&body=T
                     status N with those headers (in order) and body T
    /redirect        302 to /final with an X-Hop header
    /redirect-to?url=U[&status=N]
                     N (302) to U
    /final           200 with an X-Final header
    /loop            302 to itself
    /twice           200 with two X-Twice headers, "first" then "second"
    /silent?ms=N     sends nothing for N ms, then 200 "late"
    /large?bytes=N   200 with N bytes, byte i being (7 i + 3) mod 256
    /chunked?bytes=N the same bytes in chunks of 64 KiB, no length announced
    /trickle?bytes=N&chunk=C&ms=T
                     the same N bytes, announced, C bytes every T ms (a
                     stall: a long T after a first chunk)
    /steps?bytes=N&at=A,B...&ms=T
                     the same N bytes, announced, sent up to offset A, then
                     after T ms up to B, ..., then after T ms the rest
    /reset?announce=A&send=S
                     announces A bytes, sends S of them, then resets the
                     connection
    /lie?announce=A&send=S
                     announces A bytes and sends S (closing after them when
                     S < A)
    /garbage-status  a status line of garbage, then the connection closes
    /longheader?bytes=N
                     200 with one header line of N bytes
    /manyheaders?count=N
                     200 with N header lines
    /badchunk        chunked encoding cut in the middle of a chunk
    /badgzip         "Content-Encoding: gzip" on bytes that do not inflate
    /deepjson?depth=N
                     200 "application/json" of N nested arrays
"""
import http.server
import json
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

PERIOD = bytes((7 * i + 3) & 255 for i in range(256))


def pattern(count, start=0):
    """Bytes start .. start + count of the endless pattern."""
    offset = start % 256
    repeats = (offset + count) // 256 + 1
    return (PERIOD * repeats)[offset:offset + count]


def make_certificate(folder, host="127.0.0.1"):
    """A self-signed certificate for `host` (an IP address or a name) as
    FOLDER/cert.pem with its key FOLDER/key.pem; returns both paths."""
    cert = os.path.join(folder, "cert.pem")
    key = os.path.join(folder, "key.pem")
    kind = "IP" if host.replace(".", "").isdigit() else "DNS"
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=" + host, "-addext", "subjectAltName=%s:%s" % (kind, host),
         "-keyout", key, "-out", cert],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return cert, key


class Recorder:
    """Appends JSON lines to a file (or nowhere), one writer at a time."""

    def __init__(self, path=None):
        self.path = path
        self.lock = threading.Lock()

    def write(self, entry):
        if not self.path:
            return
        with self.lock:
            with open(self.path, "a") as out:
                out.write(json.dumps(entry) + "\n")
                out.flush()


class LoopbackServer(http.server.ThreadingHTTPServer):
    """A threading server on 127.0.0.1 whose connections speak TLS when a
    certificate is given: the handshake runs on the connection's own thread,
    so a client that refuses it holds up nobody."""
    daemon_threads = True

    def __init__(self, handler, tls=None, recorder=None):
        super().__init__(("127.0.0.1", 0), handler)
        self.recorder = recorder or Recorder()
        self.context = None
        if tls:
            self.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            self.context.load_cert_chain(*tls)

    def finish_request(self, request, client_address):
        if self.context is None:
            super().finish_request(request, client_address)
            return
        request.settimeout(30)
        try:
            secure = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            # A client that refused the certificate sent no request.
            return
        try:
            self.RequestHandlerClass(secure, client_address, self)
        finally:
            secure.close()

    def handle_error(self, request, client_address):
        pass


class QuietHandler(http.server.BaseHTTPRequestHandler):
    """HTTP/1.1, no log lines, and a client that gave up is no error."""
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: with Nagle's algorithm
    # each small reply would wait for the client's delayed acknowledgement.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, socket.timeout):
            self.close_connection = True

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def record(self, body):
        self.server.recorder.write({
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.hex(),
        })


def serve(server, lifetime):
    """Prints the port, serves, and ends the process when standard input
    closes or after `lifetime` seconds."""
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watcher = threading.Thread(target=lambda: sys.stdin.read(), daemon=True)
    watcher.start()
    watcher.join(lifetime)
    os._exit(0)


class Handler(QuietHandler):

    def reply(self, status, body=b"", content_type="text/plain", headers=()):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def send_body(self, total, chunk, pause):
        """Sends the pattern's first `total` bytes in pieces; records an
        early close."""
        sent = 0
        try:
            while sent < total:
                piece = pattern(min(chunk, total - sent), sent)
                self.wfile.write(piece)
                self.wfile.flush()
                sent += len(piece)
                if pause and sent < total:
                    time.sleep(pause)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.server.recorder.write({"event": "closed-early", "path": self.path, "sent": sent, "total": total})
            self.close_connection = True

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query)

        def number(name, default):
            return int(query.get(name, [str(default)])[0])

        body = self.read_body()
        self.record(body)
        # What follows the first element is the caller's (a login path, say).
        path = "/" + url.path.lstrip("/").split("/", 1)[0]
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
        elif path == "/reply":
            headers = [tuple(h.split(":", 1)) for h in query.get("h", [])]
            self.reply(number("status", 200), query.get("body", [""])[0].encode(), "text/plain", headers)
        elif path == "/redirect":
            self.reply(302, b"", None, [("Location", "/final"), ("X-Hop", "first")])
        elif path == "/redirect-to":
            self.reply(number("status", 302), b"", None, [("Location", query["url"][0])])
        elif path == "/final":
            self.reply(200, b"final", "text/plain", [("X-Final", "yes")])
        elif path == "/loop":
            self.reply(302, b"", None, [("Location", "/loop")])
        elif path == "/twice":
            self.reply(200, b"twice", "text/plain", [("X-Twice", "first"), ("X-Twice", "second")])
        elif path == "/silent":
            time.sleep(number("ms", 1000) / 1000.0)
            self.reply(200, b"late", "text/plain")
        elif path == "/large":
            total = number("bytes", 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            self.send_body(total, 1 << 20, 0)
        elif path == "/chunked":
            total = number("bytes", 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            sent = 0
            try:
                while sent < total:
                    piece = pattern(min(65536, total - sent), sent)
                    self.raw(b"%x\r\n" % len(piece) + piece + b"\r\n")
                    sent += len(piece)
                self.raw(b"0\r\n\r\n")
            except (BrokenPipeError, ConnectionResetError, OSError):
                self.server.recorder.write({"event": "closed-early", "path": self.path, "sent": sent, "total": total})
                self.close_connection = True
        elif path == "/trickle":
            total = number("bytes", 0)
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            self.wfile.flush()
            self.send_body(total, number("chunk", 1024), number("ms", 100) / 1000.0)
        elif path == "/steps":
            total = number("bytes", 0)
            cuts = [int(c) for c in query.get("at", [""])[0].split(",") if c] + [total]
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(total))
            self.end_headers()
            sent = 0
            try:
                for cut in cuts:
                    if sent:
                        time.sleep(number("ms", 100) / 1000.0)
                    self.raw(pattern(cut - sent, sent))
                    sent = cut
            except (BrokenPipeError, ConnectionResetError, OSError):
                self.close_connection = True
        elif path == "/reset":
            self.send_response(200)
            self.send_header("Content-Length", str(number("announce", 0)))
            self.end_headers()
            self.raw(pattern(number("send", 0)))
            time.sleep(0.2)
            # A reset, not an orderly close: linger on, time 0.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            os.close(self.connection.detach())
            self.close_connection = True
        elif path == "/lie":
            announce, send = number("announce", 0), number("send", 0)
            self.send_response(200)
            self.send_header("Content-Length", str(announce))
            self.end_headers()
            self.raw(pattern(send))
            if send < announce:
                self.close_connection = True
        elif path == "/garbage-status":
            self.raw(b"GARBAGE \x01\x02 NOT HTTP\r\nX: y\r\n\r\nbody")
            self.close_connection = True
        elif path == "/longheader":
            self.reply(200, b"long", "text/plain", [("X-Long", "a" * number("bytes", 102400))])
        elif path == "/manyheaders":
            self.reply(200, b"many", "text/plain", [("X-Many-%d" % i, "v") for i in range(number("count", 10000))])
        elif path == "/badchunk":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            self.raw(b"10\r\n" + pattern(8))
            self.close_connection = True
        elif path == "/badgzip":
            self.reply(200, pattern(4096), "application/octet-stream", [("Content-Encoding", "gzip")])
        elif path == "/deepjson":
            depth = number("depth", 100000)
            self.reply(200, b"[" * depth + b"]" * depth, "application/json")
        else:
            self.reply(400, b"unknown path", "text/plain")

    do_GET = do_POST = do_DELETE = do_PATCH = do_PUT = route


def main():
    args = sys.argv[1:]
    lifetime = 60.0
    tls_folder = None
    tls_host = "127.0.0.1"
    record = None
    while args:
        word = args.pop(0)
        if word == "--tls":
            tls_folder = args.pop(0)
        elif word == "--tls-host":
            tls_host = args.pop(0)
        elif word == "--record":
            record = args.pop(0)
        else:
            lifetime = float(word)
    tls = make_certificate(tls_folder, tls_host) if tls_folder else None
    serve(LoopbackServer(Handler, tls, Recorder(record)), lifetime)


if __name__ == "__main__":
    main()
