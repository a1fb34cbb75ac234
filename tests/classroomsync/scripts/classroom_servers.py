#!/usr/bin/python3
"""A loopback HTTPS stand-in for the backend's classroom operations and for
the storage that its temporary download addresses point at, on the tests'
loopback module (tests/online/scripts/loopback_http.py).

    classroom_servers.py FOLDER

Prints its port, serves until standard input closes (or after 120 s).
The certificate is FOLDER/cert.pem. Every request is recorded as one JSON
line in FOLDER/record.jsonl: {"method", "path", "headers"}.

Backend (both refuse with 401 unless "vxg-client-secret" equals the text of
FOLDER/secret):
  /getAdminFiles/      FOLDER/listing.json as "application/json"
  /getAdminFileDownloadURLs/<list>/
                       FOLDER/addresses.json when it is there; otherwise one
                       address per entry "folder;name" of the decoded list,
                       https://127.0.0.1:PORT/files/<name>?X-Signature=...
Storage:
  /files/<name>        FOLDER/files/<name>, as FOLDER/behaviour.json says
                       for that name: {"status": N} answers N; {"expire": K}
                       answers 403 to the first K requests; {"hold": true}
                       sends the first half of the announced body, then
                       waits (30 s at most) for FOLDER/release before the
                       rest.
"""
import json
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402

SIGNATURE = "X-Signature=not-for-the-log"


def load(path, default):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


class Handler(loopback_http.QuietHandler):
    folder = "."
    port = 0
    counts = {}
    lock = threading.Lock()

    def answer(self, status, body, kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def secret_ok(self):
        try:
            with open(os.path.join(self.folder, "secret")) as f:
                secret = f.read()
        except OSError:
            secret = None
        return secret is not None and self.headers.get("vxg-client-secret") == secret

    def route(self):
        self.read_body()
        self.server.recorder.write({"method": self.command, "path": self.path,
                                    "headers": [[n, v] for n, v in self.headers.items()]})
        path = self.path.split("?", 1)[0]
        if path.startswith("/getAdminFiles/") or path.startswith("/getAdminFileDownloadURLs/"):
            if not self.secret_ok():
                self.answer(401, b"no secret")
                return
            if path.startswith("/getAdminFiles/"):
                try:
                    with open(os.path.join(self.folder, "listing.json"), "rb") as f:
                        body = f.read()
                except OSError:
                    body = b"{}"
                self.answer(200, body, "application/json")
                return
            fixed = os.path.join(self.folder, "addresses.json")
            if os.path.exists(fixed):
                with open(fixed, "rb") as f:
                    self.answer(200, f.read(), "application/json")
                return
            encoded = path[len("/getAdminFileDownloadURLs/"):].rstrip("/")
            entries = urllib.parse.unquote(encoded).split(",")
            addresses = ["https://127.0.0.1:%d/files/%s?%s" % (self.port, urllib.parse.quote(e.split(";", 1)[-1]),
                                                                SIGNATURE) for e in entries]
            self.answer(200, json.dumps(addresses).encode(), "application/json")
            return
        if path.startswith("/files/"):
            name = urllib.parse.unquote(path[len("/files/"):])
            rule = load(os.path.join(self.folder, "behaviour.json"), {}).get(name, {})
            with Handler.lock:
                Handler.counts[name] = Handler.counts.get(name, 0) + 1
                count = Handler.counts[name]
            if "status" in rule:
                self.answer(int(rule["status"]), b"storage says no")
                return
            if count <= int(rule.get("expire", 0)):
                self.answer(403, b"<Error>Request has expired</Error>", "application/xml")
                return
            try:
                with open(os.path.join(self.folder, "files", os.path.basename(name)), "rb") as f:
                    body = f.read()
            except OSError:
                self.answer(404, b"no such file")
                return
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if rule.get("hold"):
                half = len(body) // 2
                self.wfile.write(body[:half])
                self.wfile.flush()
                release = os.path.join(self.folder, "release")
                deadline = time.monotonic() + 30
                while not os.path.exists(release) and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.wfile.write(body[half:])
            else:
                self.wfile.write(body)
            return
        self.answer(404, b"no route")

    do_GET = do_POST = route


def main():
    folder = sys.argv[1]
    Handler.folder = folder
    tls = loopback_http.make_certificate(folder)
    server = loopback_http.LoopbackServer(Handler, tls, loopback_http.Recorder(os.path.join(folder, "record.jsonl")))
    Handler.port = server.server_address[1]
    loopback_http.serve(server, 120)


if __name__ == "__main__":
    main()
