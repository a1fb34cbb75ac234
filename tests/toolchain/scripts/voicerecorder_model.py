#!/usr/bin/python3
"""The voice recorder tool's models, in numpy and mutagen, against what a
test read off the engine.

  voicerecorder_model.py COMMAND REQUEST

"meter": REQUEST {"tip": [x, y, z] the pointer tip in the world,
                  "axes": [X, Y, Z] the controller's axes in the world,
                  "cases": [{"name", "level", "recording", "capturing",
                             "phase" (the dot's blink phase, radians),
                             "vertices": [{"position", "size", "colour"}],
                             "lines" (line indices), "points"}]}
  Nothing while key frames are captured (or their preview). Otherwise five
  bars i = 0..4 of weights 5e-6, 3e-5, 5e-5, 4e-5, 1e-5: height
  t = min(max(1, level) * w + 0.001, 0.1), base b = tip + (i - 2) 0.025 X,
  an orange vertex (255, 128, 0) at b and a violet one (100, 0, 200) at
  b - t Z, both of size 0.01, each bar one line; then, while recording, one
  point of size 0.01 at tip - 0.1 X - 0.005 Z whose red is
  int((sin(phase) + 1) * 127) (float32). Positions agree to 1e-5.
  Prints {"checked": cases checked, "problems": [one line each]}.

"mp3": REQUEST {"file": path}. Prints {"mime": mutagen's first MIME type,
  "seconds": the stream's length, "rate", "channels"} or {"error": text}.

"names": REQUEST {"folder", "count", "long", "invalid"}: writes `count`
  empty files "note-NNNNN.mp3", one whose name is `long` bytes but at most
  250 (a file name on Linux holds at most 255 bytes), and with
  `invalid` one whose name holds the bytes FF FE; prints {"names": the
  names as os.listdir gives them, as text with U+FFFD for undecodable
  bytes, in listing order}.
"""
import json
import os
import sys

import numpy as np

WEIGHTS = (0.000005, 0.00003, 0.00005, 0.00004, 0.00001)


def expected(tip, X, Z, case):
    out = []
    if case["capturing"]:
        return out, 0, 0
    level = np.float32(max(1, case["level"]))
    lines = 0
    for i, w in enumerate(WEIGHTS):
        t = min(level * np.float32(w) + np.float32(0.001), np.float32(0.1))
        b = tip + np.float32(i - 2) * np.float32(0.025) * X
        out.append((b, 0.01, (255, 128, 0, 255)))
        out.append((b - t * Z, 0.01, (100, 0, 200, 255)))
        lines += 2
    points = 0
    if case["recording"]:
        red = int((np.sin(np.float32(case["phase"])) + np.float32(1.0)) * np.float32(127.0))
        out.append((tip - np.float32(0.1) * X - np.float32(0.005) * Z, 0.01, (red, 0, 0, 255)))
        points = 1
    return out, lines, points


def meter(req):
    tip = np.array(req["tip"], dtype=np.float32)
    X, _, Z = (np.array(a, dtype=np.float32) for a in req["axes"])
    problems, checked = [], 0
    for case in req["cases"]:
        name = case["name"]
        want, lines, points = expected(tip, X, Z, case)
        got = case["vertices"]
        if len(got) != len(want):
            problems.append("%s: %d vertices drawn, the model has %d" % (name, len(got), len(want)))
            continue
        for k, ((position, size, colour), vertex) in enumerate(zip(want, got)):
            if np.max(np.abs(np.array(vertex["position"], dtype=np.float64) - position)) > 1e-5:
                problems.append("%s: vertex %d at %s, the model's at %s" % (name, k, vertex["position"],
                                                                          position.tolist()))
            if abs(vertex["size"] - size) > 1e-7:
                problems.append("%s: vertex %d of size %g, not %g" % (name, k, vertex["size"], size))
            if tuple(vertex["colour"]) != tuple(colour):
                problems.append("%s: vertex %d coloured %s, not %s" % (name, k, vertex["colour"], list(colour)))
        for what, n, m in (("line indices", case["lines"], lines), ("points", case["points"], points)):
            if n != m:
                problems.append("%s: %d %s, the model has %d" % (name, n, what, m))
        checked += 1
    return {"checked": checked, "problems": problems}


def mp3(req):
    import mutagen
    try:
        f = mutagen.File(req["file"])
    except Exception as e:  # noqa: BLE001 - the reader's own reason is the answer
        return {"error": "%s: %s" % (type(e).__name__, e)}
    if f is None:
        return {"error": "mutagen does not know the file"}
    return {"mime": f.mime[0], "seconds": f.info.length, "rate": f.info.sample_rate, "channels": f.info.channels}


def names(req):
    folder = os.fsencode(req["folder"])
    os.makedirs(folder, exist_ok=True)
    for k in range(req["count"]):
        open(os.path.join(folder, b"note-%05d.mp3" % k), "wb").close()
    if req["long"]:
        open(os.path.join(folder, b"L" * min(req["long"], 250)), "wb").close()
    if req["invalid"]:
        open(os.path.join(folder, b"bad-\xff\xfe.mp3"), "wb").close()
    listed = [n.decode("utf-8", errors="replace") for n in os.listdir(folder)]
    return {"names": listed}


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    with open(argv[2]) as f:
        req = json.load(f)
    answer = {"meter": meter, "mp3": mp3, "names": names}[argv[1]](req)
    print(json.dumps(answer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
