#!/usr/bin/python3
"""A loopback stand-in for the maker's backend, its account service and its
server app, on the tests' loopback module (loopback_http.py).

    loopback_backend.py FOLDER [--tls]

Listens on 127.0.0.1 at a port the system picks, prints that port on one
line, and serves until its standard input closes (or after 120 s). With
--tls it speaks HTTPS with a self-signed certificate for 127.0.0.1 made at
start as FOLDER/cert.pem, which the test gives the client as its only
authority.

Every request is first recorded as one JSON line in FOLDER/record.jsonl:
{"method", "path", "headers": [[name, value], ...] in the order sent,
"body": hex, "time": seconds on the system's monotonic clock when it
arrived}; a request to /login/<segment>/ also gets "credentials", the
segment decoded with Python's base64 (altchars "-_", validated), or null
when it does not decode.

It is then answered by the first rule in FOLDER/rules.json (read at every
request; none: 404) whose "prefix" starts the path:

    {"prefix": "/login/", "status": 200, "type": "application/json",
     "body": "text"}

"body_file" names a file of FOLDER to send instead of "body"; "type" null
sends no Content-Type; "delay" holds the answer back for that many seconds
(a reply still on its way while the client moves on).
"""
import base64
import binascii
import json
import os
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import loopback_http  # noqa: E402


def decode_login(path):
    parts = path.split("/")
    # "", "login", segment, ""
    if len(parts) < 3:
        return None
    try:
        return base64.b64decode(parts[2], altchars=b"-_", validate=True).decode("utf-8")
    except (binascii.Error, ValueError, UnicodeDecodeError):
        return None


class Handler(loopback_http.QuietHandler):
    folder = "."
    lock = threading.Lock()

    def route(self):
        body = self.read_body()
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "body": body.hex(),
            "time": time.monotonic(),
        }
        if self.path.startswith("/login/"):
            entry["credentials"] = decode_login(self.path)
        self.server.recorder.write(entry)
        rule = None
        try:
            with open(os.path.join(Handler.folder, "rules.json")) as f:
                rules = json.load(f)
        except (OSError, ValueError):
            rules = []
        for candidate in rules:
            if self.path.startswith(candidate.get("prefix", "")):
                rule = candidate
                break
        if rule is not None and rule.get("delay"):
            time.sleep(float(rule["delay"]))
        if rule is None:
            reply, status, kind = b"no rule", 404, "text/plain"
        else:
            status = int(rule.get("status", 200))
            kind = rule.get("type", "application/json")
            if "body_file" in rule:
                with open(os.path.join(Handler.folder, rule["body_file"]), "rb") as f:
                    reply = f.read()
            else:
                reply = rule.get("body", "").encode("utf-8")
        self.send_response(status)
        if kind:
            self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    do_GET = do_POST = do_PUT = do_PATCH = do_DELETE = route


def main():
    folder = sys.argv[1]
    Handler.folder = folder
    tls = loopback_http.make_certificate(folder) if "--tls" in sys.argv[2:] else None
    server = loopback_http.LoopbackServer(Handler, tls, loopback_http.Recorder(os.path.join(folder, "record.jsonl")))
    loopback_http.serve(server, 120)


if __name__ == "__main__":
    main()
