#!/usr/bin/python3
"""The cloud site's slide service as the TV slide tests meet it: a plain
http.server on 127.0.0.1 that answers every request as a plan file says
and records each request it receives.

    slide_server.py --plan PLAN --log LOG [--limit SECONDS]

The first line printed is the port (chosen by the system). The server ends
after --limit seconds (default 300) or as soon as its standard input
reaches its end, so it never outlives the test that started it.

PLAN is JSON, read anew for every request (the test rewrites it between
commands):
    {"delay": S,                  seconds to wait before answering
     "status": 200,               the status code
     "contentType": "...",        default "application/json"
     and one body:
     "slide": {"file": PATH,      the body {"data": base64 of the file,
               "fileName": NAME,  "fileName": NAME}; without "fileName"
               "cut": N,          the member is left out; "cut" keeps only
               "base64": TEXT}    the first N bytes of the file; "base64"
                                  replaces the encoded text outright
     "body": TEXT,                these bytes (UTF-8) as they are
     "stream": N}                 N bytes of one JSON text that never ends
                                  in time, sent in blocks of 1 MiB with
                                  Content-Length N; how many bytes went out
                                  before the peer stopped reading is logged
Without a plan file the answer is 503.

LOG gets one JSON object per line: for each request {"requestLine",
"method", "path", "query" (urllib's parse_qsl, blanks kept), "headers"
(pairs in the order received)}; after a stream {"event": "stream",
"sent": bytes, "complete": bool}; after a delayed answer {"event":
"late", "delivered": bool}.
"""
import argparse
import base64
import http.server
import json
import os
import sys
import threading
import time
import urllib.parse

_log_lock = threading.Lock()
_body_cache = {}


def _log(path, record):
    line = json.dumps(record, sort_keys=True)
    with _log_lock:
        with open(path, "a", encoding="utf-8") as out:
            out.write(line + "\n")
            out.flush()


def _slide_body(slide):
    # A large slide is encoded once per file state and plan, not for every
    # request.
    stat = os.stat(slide["file"]) if "file" in slide else None
    key = (json.dumps(slide, sort_keys=True), stat.st_mtime_ns if stat else 0, stat.st_size if stat else 0)
    body = _body_cache.get(key)
    if body is not None:
        return body
    record = {}
    if "base64" in slide:
        record["data"] = slide["base64"]
    else:
        with open(slide["file"], "rb") as source:
            data = source.read()
        if "cut" in slide:
            data = data[:slide["cut"]]
        record["data"] = base64.b64encode(data).decode("ascii")
    if "fileName" in slide:
        record["fileName"] = slide["fileName"]
    body = json.dumps(record).encode("utf-8")
    _body_cache.clear()
    _body_cache[key] = body
    return body


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    plan_path = ""
    log_path = ""

    def log_message(self, *args):
        pass

    def _record(self):
        split = urllib.parse.urlsplit(self.path)
        _log(self.log_path, {
            "requestLine": self.requestline,
            "method": self.command,
            "path": self.path,
            "query": urllib.parse.parse_qsl(split.query, keep_blank_values=True),
            "headers": [[name, value] for name, value in self.headers.items()],
        })

    def _answer(self):
        self._record()
        try:
            with open(self.plan_path, encoding="utf-8") as source:
                plan = json.load(source)
        except OSError:
            self.send_response(503)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        delay = float(plan.get("delay", 0))
        if delay > 0:
            time.sleep(delay)
        status = int(plan.get("status", 200))
        content_type = plan.get("contentType", "application/json")
        if "stream" in plan:
            self._stream(status, content_type, int(plan["stream"]))
            return
        if "slide" in plan:
            body = _slide_body(plan["slide"])
        else:
            body = plan.get("body", "").encode("utf-8")
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()
            delivered = True
        except OSError:
            delivered = False
        if delay > 0:
            _log(self.log_path, {"event": "late", "delivered": delivered})

    def _stream(self, status, content_type, total):
        block = b"A" * (1 << 20)
        head = b'{"fileName": "big.png", "data": "'
        sent = 0
        complete = False
        try:
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(total))
            self.end_headers()
            first = head + block[len(head):]
            while sent < total:
                chunk = (first if sent == 0 else block)[: total - sent]
                self.wfile.write(chunk)
                sent += len(chunk)
            self.wfile.flush()
            complete = True
        except OSError:
            pass
        _log(self.log_path, {"event": "stream", "sent": sent, "complete": complete})

    def do_GET(self):
        self._answer()

    def do_POST(self):
        self._answer()

    def do_PUT(self):
        self._answer()

    def do_DELETE(self):
        self._answer()

    def do_PATCH(self):
        self._answer()


def _end_with_stdin():
    # The test that started the server holds the other end of stdin.
    try:
        while sys.stdin.buffer.read(4096):
            pass
    except OSError:
        pass
    os._exit(0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--plan", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--limit", type=float, default=300.0)
    args = parser.parse_args()
    Handler.plan_path = args.plan
    Handler.log_path = args.log
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=_end_with_stdin, daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    time.sleep(args.limit)
    os._exit(0)


if __name__ == "__main__":
    main()
