#!/usr/bin/python3
"""A loopback stand-in for the dataset relay's server and for the cloud
storage behind the upload addresses it hands out, on the tests' loopback
module (tests/online/scripts/loopback_http.py).

    loopback_roost.py FOLDER [lifetime-seconds]

Listens on 127.0.0.1 at a port the system picks, prints that port on one
line, and serves until its standard input closes or the lifetime (default
60 s) has passed.

GET /api/getUrlUpload/<kind>/<name>/<size>/
    answered by FOLDER/answer.json when it is there: {"status": N, "type":
    T or null, "body": text}, "{storage}" in the body replaced by
    "http://127.0.0.1:<port>"; otherwise 200 "application/json" with
    {"url": "http://127.0.0.1:<port>/bucket/<kind>/<n>-<name>?X-Amz-
    Signature=<secret>"}, n counting the addresses handed out and <secret>
    the text of FOLDER/signature (or "s3cr3t-signature").
PUT /refuse/...
    answered 413 from the headers alone when the client asks "Expect:
    100-continue" (the body is never sent).
PUT /bucket/...
    the body (Content-Length bytes, or chunks) is kept whole as
    FOLDER/objects/<n>.bin; answered with the status in FOLDER/put_status
    (default 200). With a file FOLDER/discard the body is counted, not
    kept (for benchmarks of large uploads).

Every request is recorded as one JSON line in FOLDER/record.jsonl once it
has been read: {"method", "path", "headers": [[name, value], ...], "size",
"object": the stored file's name or null}.
"""
import json
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402

BLOCK = 1 << 20


class Handler(loopback_http.QuietHandler):
    folder = "."
    lock = threading.Lock()
    counter = [0]

    def next_number(self):
        with Handler.lock:
            Handler.counter[0] += 1
            return Handler.counter[0]

    def text_file(self, name, default):
        try:
            with open(os.path.join(Handler.folder, name)) as f:
                return f.read().strip()
        except OSError:
            return default

    def reply(self, status, body, kind):
        self.send_response(status)
        if kind:
            self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def copy(self, out, count):
        """Copies `count` bytes of the request into `out`."""
        while count:
            block = self.rfile.read(min(count, BLOCK))
            if not block:
                raise ConnectionResetError
            out.write(block)
            count -= len(block)

    def store_body(self, out):
        """Copies the request's body into `out`; returns its size."""
        if "chunked" not in (self.headers.get("Transfer-Encoding") or "").lower():
            size = int(self.headers.get("Content-Length") or 0)
            self.copy(out, size)
            return size
        size = 0
        while True:
            length = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
            if length == 0:
                self.rfile.readline()
                return size
            self.copy(out, length)
            size += length
            self.rfile.readline()

    def record(self, size, stored):
        self.server.recorder.write({
            "method": self.command,
            "path": self.path,
            "headers": [[name, value] for name, value in self.headers.items()],
            "size": size,
            "object": stored,
        })

    def handle_expect_100(self):
        # A storage that refuses an upload from its headers alone: the body
        # is never sent, and the length the client announced is kept.
        if self.path.startswith("/refuse/"):
            self.record(0, None)
            self.close_connection = True
            self.reply(413, b"too large", "text/plain")
            return False
        return super().handle_expect_100()

    def do_GET(self):
        origin = "http://127.0.0.1:%d" % self.server.server_address[1]
        self.record(0, None)
        parts = self.path.split("/")
        # "", "api", "getUrlUpload", kind, name, size, ""
        if len(parts) != 7 or parts[1:3] != ["api", "getUrlUpload"] or parts[6] != "":
            self.reply(404, b"no such path", "text/plain")
            return
        answer = os.path.join(Handler.folder, "answer.json")
        if os.path.exists(answer):
            with open(answer) as f:
                rule = json.load(f)
            body = rule.get("body", "").replace("{storage}", origin).encode("utf-8")
            self.reply(int(rule.get("status", 200)), body, rule.get("type"))
            return
        url = "%s/bucket/%s/%d-%s?X-Amz-Signature=%s" % (
            origin, parts[3], self.next_number(), parts[4], self.text_file("signature", "s3cr3t-signature"))
        self.reply(200, json.dumps({"url": url}).encode("utf-8"), "application/json")

    def do_PUT(self):
        if not self.path.startswith("/bucket/"):
            self.read_body()
            self.record(0, None)
            self.reply(404, b"no such bucket", "text/plain")
            return
        if os.path.exists(os.path.join(Handler.folder, "discard")):
            with open(os.devnull, "wb") as out:
                size = self.store_body(out)
            self.record(size, None)
            self.reply(int(self.text_file("put_status", "200")), b"", None)
            return
        objects = os.path.join(Handler.folder, "objects")
        os.makedirs(objects, exist_ok=True)
        name = "%d.bin" % self.next_number()
        with open(os.path.join(objects, name), "wb") as out:
            size = self.store_body(out)
        self.record(size, name)
        self.reply(int(self.text_file("put_status", "200")), b"", None)


def main():
    Handler.folder = sys.argv[1]
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    server = loopback_http.LoopbackServer(Handler, None,
                                          loopback_http.Recorder(os.path.join(Handler.folder, "record.jsonl")))
    loopback_http.serve(server, lifetime)


if __name__ == "__main__":
    main()
