#!/usr/bin/python3
"""A loopback HTTPS server (or plain HTTP with --plain) for the survey
menu's tests, on the tests' loopback module (tests/online/scripts/
loopback_http.py).

    surveymenu_server.py FOLDER [--plain]

With HTTPS it first makes a self-signed certificate for 127.0.0.1 with
`openssl req` as FOLDER/cert.pem (key FOLDER/key.pem), which the test gives
the web client as the only authority it trusts. It listens on 127.0.0.1 at
a port the system picks and prints that port on one line. For each request
it then prints one JSON line (method, path, headers in order, body as hex)
and only after that answers: with the status written in FOLDER/status
(200 when there is none; a redirect goes to the address in
FOLDER/location, once: the status file is removed) and an empty JSON
object. It ends when its standard input closes, or after 300 s.

A machine's request to join a class (POST /updateHardClassItem/) is not
printed and always answered 200: {"success": true} for a non-empty
"classID", {"success": false} for an empty one, which is how the tests
leave a class.
"""
import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402


class Handler(loopback_http.QuietHandler):
    folder = "."
    lock = threading.Lock()

    def route(self):
        body = self.read_body()
        if self.path.startswith("/updateHardClassItem/"):
            try:
                joined = bool(json.loads(body.decode("utf-8")).get("classID"))
            except (ValueError, AttributeError):
                joined = False
            self.answer(200, json.dumps({"success": joined}).encode("utf-8"))
            return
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
        self.answer(status, b"{}")

    def answer(self, status, reply):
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


def main():
    folder = sys.argv[1]
    plain = "--plain" in sys.argv[2:]
    Handler.folder = folder
    tls = None if plain else loopback_http.make_certificate(folder)
    loopback_http.serve(loopback_http.LoopbackServer(Handler, tls), 300)


if __name__ == "__main__":
    main()
