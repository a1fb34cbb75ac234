#!/usr/bin/python3
"""A loopback stand-in of a DVID image service for the DVID slice tests.

    dvid_standin.py SCENARIO.json FOLDER [lifetime-seconds]

Listens on 127.0.0.1 at a port the system picks, prints the port, and serves
until its standard input closes or the lifetime (default 60 s) has passed
(built on tests/online/scripts/loopback_http.py). Every request is appended
to FOLDER/record.jsonl before it is answered: {"path" (as sent, not
decoded), "uuid", "name" (the decoded path segments), "size", "offset"
([x, y, z] each, or null), "user" (the decoded "u" query value, or null),
"query" (the raw query)}.

Raw subvolumes: GET /api/node/<uuid>/<name>/raw/0_1_2/<sx>_<sy>_<sz>/<x>_<y>_<z>
answers the voxels of that box, x fastest, as application/octet-stream;
voxels outside the volume are 0. Another UUID or name answers 400 (DVID's
"bad request"), another path 404.

The scenario (JSON):
  "uuid", "name": the repository and data instance served
  "volume": {"shape": [z, y, x], "origin": [x, y, z], "seed": N,
             "kind": "random" (uint8 noise, the default) | "quadrants"
             (four values 40, 90, 160, 220 by the x and y halves)},
             also written to FOLDER/volume.raw (C order) for the oracle
  "answers": [{"contains": text, "answers": [answer, ...], "repeat": false}]:
             a request whose path contains the text takes the rule's next
             answer (the first matching rule with answers left; with
             "repeat" the last answer stays), else it is served. An answer
             is one of {"status": N, "body": text, "type": t}, {"html":
             true} (200 text/html), {"truncate": N} (the served body cut to
             N bytes), {"extra": N} (N bytes more), {"close": true} (the
             connection closes without an answer), {"stall_ms": N} (nothing
             for N ms, then served), {"hold": true} (nothing until the file
             FOLDER/release exists, then served), {"redirect": url}.
"""
import json
import os
import sys
import threading
import time
import urllib.parse

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402


def make_volume(spec):
    shape = spec["shape"]
    kind = spec.get("kind", "random")
    if kind == "quadrants":
        volume = numpy.zeros(shape, dtype=numpy.uint8)
        z, y, x = shape
        volume[:, :y // 2, :x // 2] = 40
        volume[:, :y // 2, x // 2:] = 90
        volume[:, y // 2:, :x // 2] = 160
        volume[:, y // 2:, x // 2:] = 220
        return volume
    generator = numpy.random.default_rng(spec.get("seed", 1))
    return generator.integers(0, 256, size=shape, dtype=numpy.int64).astype(numpy.uint8)


class Scenario:
    def __init__(self, path, folder):
        with open(path) as source:
            self.data = json.load(source)
        self.folder = folder
        self.lock = threading.Lock()
        self.rules = [dict(rule, used=0) for rule in self.data.get("answers", [])]
        spec = self.data.get("volume", {"shape": [1, 1, 1]})
        self.volume = make_volume(spec)
        self.origin = spec.get("origin", [0, 0, 0])
        with open(os.path.join(folder, "volume.raw"), "wb") as out:
            out.write(self.volume.tobytes())

    def next_answer(self, path):
        with self.lock:
            for rule in self.rules:
                if rule["contains"] not in path:
                    continue
                answers = rule["answers"]
                if rule["used"] < len(answers):
                    rule["used"] += 1
                    return answers[rule["used"] - 1]
                if rule.get("repeat") and answers:
                    return answers[-1]
        return None

    def box(self, size, offset):
        """The voxels of the box, zeros outside the volume, z y x order."""
        sx, sy, sz = size
        out = numpy.zeros((sz, sy, sx), dtype=numpy.uint8)
        vz, vy, vx = self.volume.shape
        lo = [offset[k] - self.origin[k] for k in range(3)]
        ranges = []
        for k, (extent, length) in enumerate(zip((vx, vy, vz), (sx, sy, sz))):
            start = max(lo[k], 0)
            stop = min(lo[k] + length, extent)
            ranges.append((start, stop))
        (x0, x1), (y0, y1), (z0, z1) = ranges
        if x0 < x1 and y0 < y1 and z0 < z1:
            out[z0 - lo[2]:z1 - lo[2], y0 - lo[1]:y1 - lo[1], x0 - lo[0]:x1 - lo[0]] = \
                self.volume[z0:z1, y0:y1, x0:x1]
        return out.tobytes()


def triple(text):
    parts = text.split("_")
    if len(parts) != 3:
        return None
    try:
        return [int(p) for p in parts]
    except ValueError:
        return None


class Handler(loopback_http.QuietHandler):

    def reply(self, status, body, content_type):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        scenario = self.server.scenario
        url = urllib.parse.urlsplit(self.path)
        raw = url.path.split("/")
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        entry = {"path": self.path, "uuid": None, "name": None, "size": None, "offset": None,
                 "user": query.get("u", [None])[0], "query": url.query}
        raw_box = len(raw) == 9 and raw[0] == "" and raw[1] == "api" and raw[2] == "node" and raw[5] == "raw"
        if raw_box:
            entry["uuid"] = urllib.parse.unquote(raw[3])
            entry["name"] = urllib.parse.unquote(raw[4])
            entry["size"] = triple(raw[7])
            entry["offset"] = triple(raw[8])
        self.server.recorder.write(entry)

        answer = scenario.next_answer(self.path) or {}
        if "status" in answer:
            self.reply(answer["status"], answer.get("body", "").encode(), answer.get("type", "text/plain"))
            return
        if answer.get("html"):
            self.reply(200, b"<html><body>DVID is down for maintenance</body></html>", "text/html")
            return
        if answer.get("close"):
            self.close_connection = True
            return
        if "redirect" in answer:
            self.send_response(302)
            self.send_header("Location", answer["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if "stall_ms" in answer:
            time.sleep(answer["stall_ms"] / 1000.0)
        if answer.get("hold"):
            release = os.path.join(scenario.folder, "release")
            while not os.path.exists(release):
                time.sleep(0.01)

        if not raw_box or raw[6] != "0_1_2" or entry["size"] is None or entry["offset"] is None:
            self.reply(404, b"no such endpoint", "text/plain")
            return
        if entry["uuid"] != scenario.data.get("uuid") or entry["name"] != scenario.data.get("name"):
            self.reply(400, b"no such repository or data instance", "text/plain")
            return
        body = scenario.box(entry["size"], entry["offset"])
        if "truncate" in answer:
            body = body[:answer["truncate"]]
        if "extra" in answer:
            body = body + bytes(answer["extra"])
        self.reply(200, body, "application/octet-stream")


def main():
    scenario_path, folder = sys.argv[1], sys.argv[2]
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    server = loopback_http.LoopbackServer(Handler, None, loopback_http.Recorder(os.path.join(folder, "record.jsonl")))
    server.scenario = Scenario(scenario_path, folder)
    loopback_http.serve(server, lifetime)


if __name__ == "__main__":
    main()
