#!/usr/bin/python3
"""A loopback stand-in of the BossDB web service for the reader's tests.

    bossdb_standin.py SCENARIO.json FOLDER [lifetime-seconds]

Listens on 127.0.0.1 at a port the system picks, prints the port, and serves
until its standard input closes, the lifetime (default 60 s) has passed or it
has answered "max_requests" requests (default 4000), whichever comes first
(built on tests/online/scripts/loopback_http.py). Every request is appended to
FOLDER/record.jsonl before it is answered: {"path" (as sent, not decoded),
"headers": [[name, value], ...], "kind": "json" or "cutout", "problems":
[...]}; a problem is a missing or wrong "Authorization" header, or an
"Accept" header on a JSON request or its absence on a cutout.

The scenario (JSON):
  "base":    the API base's path, "/v1"
  "token":   the token every request must carry ("Authorization: Token T")
  "json":    {path after the base: answer}; an answer is {"status" (200),
             "body" (any JSON, or "raw": text), "type" ("application/json")}.
             Other JSON paths get 404 {"code": 4004, "message": ...}.
  "volumes": {"collection/experiment/channel": {"shape": [z, y, x], "dtype":
             "uint8" | "uint16" | "uint32", "seed": N, "origin": [x, y, z]}}:
             numpy volumes of
             random samples, each also written to FOLDER/<c>_<e>_<ch>.raw
             (C order, little-endian) for the test to compare with.
  "refuse_voxels_over": cutouts of more voxels answer 400 {"code": 2000}
  "cutout_answers": [{"contains": text, "answers": [answer, ...], "repeat":
             false}]: a cutout whose path contains the text takes the rule's
             next answer (the first matching rule with answers left; with
             "repeat" the last answer stays), else it is served. An answer is
             {"status", "body"} as above, or one of {"close_mid_body": true},
             {"stall_ms": N}, {"raw_hex": bytes}, {"truncate": N} (the
             served body cut to N bytes), {"size_lie": true} (a Blosc body of
             the block with one voxel more), {"redirect": url}.
"""
import json
import os
import sys
import threading
import time
import urllib.parse

import blosc
import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "online", "scripts"))
import loopback_http  # noqa: E402


class Scenario:
    def __init__(self, path, folder):
        with open(path) as source:
            self.data = json.load(source)
        self.folder = folder
        self.base = self.data.get("base", "/v1")
        self.token = self.data.get("token", "")
        self.lock = threading.Lock()
        self.count = 0
        self.max_requests = self.data.get("max_requests", 4000)
        self.rules = [dict(rule, used=0) for rule in self.data.get("cutout_answers", [])]
        self.volumes = {}
        for key, spec in self.data.get("volumes", {}).items():
            generator = numpy.random.default_rng(spec.get("seed", 1))
            dtype = numpy.dtype(spec["dtype"]).newbyteorder("<")
            high = min(int(numpy.iinfo(dtype).max), 1 << 30) + 1
            volume = generator.integers(0, high, size=spec["shape"], dtype=numpy.int64).astype(dtype)
            self.volumes[key] = (volume, spec.get("origin", [0, 0, 0]))
            with open(os.path.join(folder, key.replace("/", "_") + ".raw"), "wb") as out:
                out.write(volume.tobytes())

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


def parse_range(text):
    start, stop = text.split(":")
    return int(start), int(stop)


class Handler(loopback_http.QuietHandler):

    def reply(self, status, body, content_type):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def reply_answer(self, answer):
        body = answer.get("body")
        raw = json.dumps(body).encode() if "raw" not in answer else answer["raw"].encode()
        self.reply(answer.get("status", 200), raw, answer.get("type", "application/json"))

    def do_GET(self):
        scenario = self.server.scenario
        with scenario.lock:
            scenario.count += 1
            over = scenario.count > scenario.max_requests
        if over:
            self.reply(503, b"over the stand-in's budget", "text/plain")
            return
        path = self.path
        relative = path[len(scenario.base):] if path.startswith(scenario.base) else None
        kind = "cutout" if relative is not None and relative.startswith("/cutout/") else "json"
        problems = []
        if self.headers.get_all("Authorization") != ["Token " + scenario.token]:
            problems.append("authorization")
        accept = self.headers.get_all("Accept") or []
        if kind == "cutout" and accept != ["application/blosc"]:
            problems.append("accept")
        if kind == "json" and "application/blosc" in accept:
            problems.append("accept")
        self.server.recorder.write({"path": path, "kind": kind, "problems": problems,
                                    "headers": [[name, value] for name, value in self.headers.items()]})
        if relative is None:
            self.reply(404, b'{"message": "not under the base"}', "application/json")
        elif kind == "cutout":
            self.cutout(relative)
        else:
            answer = scenario.data.get("json", {}).get(relative)
            if answer is None:
                message = {"code": 4004, "message": "no such resource " + relative}
                self.reply(404, json.dumps(message).encode(), "application/json")
            else:
                self.reply_answer(answer)

    def cutout(self, relative):
        scenario = self.server.scenario
        parts = relative.strip("/").split("/")
        if len(parts) != 9:
            self.reply(400, b'{"code": 4000, "message": "malformed cutout"}', "application/json")
            return
        names = [urllib.parse.unquote(part) for part in parts[1:4]]
        (x0, x1), (y0, y1), (z0, z1), (t0, t1) = [parse_range(part) for part in parts[5:9]]
        found = scenario.volumes.get("/".join(names))
        if found is None or t0 != 0 or t1 != 1:
            self.reply(404, b'{"code": 4004, "message": "no such channel"}', "application/json")
            return
        volume, (ox, oy, oz) = found
        x0, x1, y0, y1, z0, z1 = x0 - ox, x1 - ox, y0 - oy, y1 - oy, z0 - oz, z1 - oz
        limit = scenario.data.get("refuse_voxels_over")
        if limit is not None and (x1 - x0) * (y1 - y0) * (z1 - z0) > limit:
            self.reply(400, b'{"code": 2000, "message": "Cutout too large"}', "application/json")
            return
        block = numpy.ascontiguousarray(volume[z0:z1, y0:y1, x0:x1])
        if min(x0, y0, z0) < 0 or block.shape != (z1 - z0, y1 - y0, x1 - x0):
            self.reply(400, b'{"code": 4000, "message": "outside the frame"}', "application/json")
            return
        body = blosc.compress(block.tobytes(), typesize=block.dtype.itemsize)
        answer = scenario.next_answer(relative)
        if answer is None:
            self.reply(200, body, "application/blosc")
        elif "close_mid_body" in answer:
            self.send_response(200)
            self.send_header("Content-Type", "application/blosc")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:len(body) // 2])
            self.wfile.flush()
            self.close_connection = True
        elif "stall_ms" in answer:
            self.send_response(200)
            self.send_header("Content-Type", "application/blosc")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body[:4])
            self.wfile.flush()
            time.sleep(answer["stall_ms"] / 1000.0)
            self.close_connection = True
        elif "raw_hex" in answer:
            self.reply(200, bytes.fromhex(answer["raw_hex"]), "application/blosc")
        elif "truncate" in answer:
            self.reply(200, body[:answer["truncate"]], "application/blosc")
        elif "size_lie" in answer:
            longer = numpy.concatenate([block.ravel(), block.ravel()[:1]])
            self.reply(200, blosc.compress(longer.tobytes(), typesize=block.dtype.itemsize), "application/blosc")
        elif "redirect" in answer:
            self.send_response(302)
            self.send_header("Location", answer["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
        else:
            self.reply_answer(answer)


def main():
    scenario_path, folder = sys.argv[1], sys.argv[2]
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    server = loopback_http.LoopbackServer(Handler, None,
                                          loopback_http.Recorder(os.path.join(folder, "record.jsonl")))
    server.scenario = Scenario(scenario_path, folder)
    loopback_http.serve(server, lifetime)


if __name__ == "__main__":
    main()
