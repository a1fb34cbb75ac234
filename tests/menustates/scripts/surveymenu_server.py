#!/usr/bin/python3
"""A loopback HTTPS server (or plain HTTP with --plain) for the survey
menu's tests.

    surveymenu_server.py FOLDER [--plain]

With HTTPS it first makes a self-signed certificate for 127.0.0.1 with
`openssl req` as FOLDER/cert.pem (key FOLDER/key.pem), which the test gives
the web client as the only authority it trusts. It listens on 127.0.0.1 at
a port the system picks and prints that port on one line. For each request
it then prints one JSON line (method, path, headers in order, body as hex)
and only after that answers: with the status written in FOLDER/status
(200 when there is none; a redirect goes to the address in
FOLDER/location, once: the status file is removed) and an empty JSON
object. It ends when its
standard input closes, or after 300 s.
"""
import http.server
import json
import os
import ssl
import subprocess
import sys
import threading


def make_certificate(folder):
    subprocess.run(
        ["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
         "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
         "-keyout", os.path.join(folder, "key.pem"), "-out", os.path.join(folder, "cert.pem")],
        check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    folder = "."
    lock = threading.Lock()

    def log_message(self, *args):
        pass

    def route(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        seen = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.hex(),
        }
        with Handler.lock:
            sys.stdout.write(json.dumps(seen) + "\n")
            sys.stdout.flush()
        status = 200
        try:
            with open(os.path.join(Handler.folder, "status")) as f:
                status = int(f.read().strip())
        except (OSError, ValueError):
            pass
        reply = b"{}"
        self.send_response(status)
        if 300 <= status < 400:
            # Once: the request that follows it gets 200.
            with Handler.lock:
                try:
                    os.remove(os.path.join(Handler.folder, "status"))
                except OSError:
                    pass
            with open(os.path.join(Handler.folder, "location")) as f:
                self.send_header("Location", f.read().strip())
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = route


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A client that refused the certificate leaves a broken handshake.
        pass


def main():
    folder = sys.argv[1]
    plain = "--plain" in sys.argv[2:]
    Handler.folder = folder
    server = Server(("127.0.0.1", 0), Handler)
    if not plain:
        make_certificate(folder)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(folder, "cert.pem"), os.path.join(folder, "key.pem"))
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    watcher = threading.Thread(target=lambda: sys.stdin.read(), daemon=True)
    watcher.start()
    watcher.join(300)
    os._exit(0)


if __name__ == "__main__":
    main()
