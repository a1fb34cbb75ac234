#!/usr/bin/python3
"""A loopback stand-in of the structure archive's file service for the
downloader's tests (built on tests/online/scripts/loopback_http.py).

    structure_archive.py SCENARIO.json RECORD.jsonl [lifetime-seconds]

Listens on 127.0.0.1 at a port the system picks, prints the port, and serves
until its standard input closes or the lifetime (default 60 s) has passed.
Every request is appended to RECORD.jsonl before it is answered ({"method",
"path", ...} as loopback_http records it).

GET /download/<FILE> answers by the scenario's entry for FILE, 404 without
one. An entry is one of
  {"file": path}                 200 with that file's bytes
  {"status": N, "body": text}    N with that body
  {"html": true}                 200 text/html
  {"trickle": {"file": path, "chunk": C, "ms": T}}
                                 the file's bytes announced, C bytes every T ms
  {"lie": {"file": path, "send": S}}
                                 the file's length announced, S bytes sent,
                                 then the connection closes
  {"announce": N}                200 announcing N bytes, sending 16, closing
  {"redirect": url}              302 to url
"""
import json
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402


def read(path):
    with open(path, "rb") as source:
        return source.read()


class Handler(loopback_http.QuietHandler):

    def reply(self, status, body, content_type="application/octet-stream", headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.record(b"")
        prefix = "/download/"
        name = self.path[len(prefix):] if self.path.startswith(prefix) else None
        entry = self.server.scenario.get(name) if name is not None else None
        if entry is None:
            self.reply(404, b"<html>Not Found</html>", "text/html")
            return
        if "file" in entry:
            self.reply(200, read(entry["file"]))
        elif "status" in entry:
            self.reply(entry["status"], entry.get("body", "").encode(), "text/plain")
        elif entry.get("html"):
            self.reply(200, b"<!DOCTYPE html><html><body>The archive is down for maintenance</body></html>",
                       "text/html")
        elif "trickle" in entry:
            spec = entry["trickle"]
            body = read(spec["file"])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            try:
                for start in range(0, len(body), spec["chunk"]):
                    self.wfile.write(body[start:start + spec["chunk"]])
                    self.wfile.flush()
                    time.sleep(spec["ms"] / 1000.0)
            except OSError:
                self.close_connection = True
        elif "lie" in entry:
            body = read(entry["lie"]["file"])
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:entry["lie"]["send"]])
            self.wfile.flush()
            self.close_connection = True
        elif "announce" in entry:
            self.send_response(200)
            self.send_header("Content-Length", str(entry["announce"]))
            self.end_headers()
            self.wfile.write(b"HEADER    16 bytes")
            self.wfile.flush()
            self.close_connection = True
        elif "redirect" in entry:
            self.send_response(302)
            self.send_header("Location", entry["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()


def main():
    scenario = json.load(open(sys.argv[1]))
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    server = loopback_http.LoopbackServer(Handler, None, loopback_http.Recorder(sys.argv[2]))
    server.scenario = scenario
    loopback_http.serve(server, lifetime)


if __name__ == "__main__":
    main()
