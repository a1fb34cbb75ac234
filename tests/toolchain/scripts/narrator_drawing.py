#!/usr/bin/python3
"""What the narrator tool draws at the controller, in numpy, against what a
test read off the geometry renderer after one frame of each case.

  narrator_drawing.py REQUEST

REQUEST: {"tip": [x, y, z] the pointer tip in the world,
          "axes": [X, Y, Z] the controller's axes in the world,
          "cases": [{"name", "amplitude", "muted", "readout", "light",
                     "capturing", "pulse" (the light's phase, seconds),
                     "vertices": [{"position", "size", "colour"}],
                     "lines" (line indices), "points", "billboards"}]}

The model: nothing while key frames are captured. Otherwise, unless muted,
five bars i = 0..4 of weights 5e-6, 3e-5, 5e-5, 4e-5, 1e-5: height
h = min(max(1, amplitude) * w + 0.001, 0.1), base b = tip + 0.025 (i - 2) X,
a red vertex (200, 0, 0) at b and a green one (0, 200, 0) at b - h Z, both
of size 0.01, each bar one line; then, when the readout shows, one white
vertex of size 0.00025 at tip + 0.075 Y + 0.01 Z and one billboard; then,
while recording, one point of size 0.01 at tip - 0.1 X - 0.005 Z whose red
is int(|sin(phase)| * 255) (float32). Positions agree to 1e-5.

Prints {"checked": cases checked, "problems": [one line each]}.
"""
import json
import sys

import numpy as np

WEIGHTS = (0.000005, 0.00003, 0.00005, 0.00004, 0.00001)


def expected(tip, X, Y, Z, case):
    out = []
    if case["capturing"]:
        return out, 0, 0, 0
    lines = 0
    if not case["muted"]:
        a = np.float32(max(1, case["amplitude"]))
        for i, w in enumerate(WEIGHTS):
            h = min(a * np.float32(w) + np.float32(0.001), np.float32(0.1))
            b = tip + np.float32(0.025) * np.float32(i - 2) * X
            out.append((b, 0.01, (200, 0, 0, 255)))
            out.append((b - h * Z, 0.01, (0, 200, 0, 255)))
            lines += 2
    billboards = 0
    if case["readout"]:
        out.append((tip + np.float32(0.075) * Y + np.float32(0.01) * Z, 0.00025, (255, 255, 255, 255)))
        billboards = 1
    points = 0
    if case["light"]:
        red = int(np.abs(np.sin(np.float32(case["pulse"]))) * np.float32(255.0))
        out.append((tip - np.float32(0.1) * X - np.float32(0.005) * Z, 0.01, (red, 0, 0, 255)))
        points = 1
    return out, lines, points, billboards


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__)
    with open(argv[1]) as f:
        req = json.load(f)
    tip = np.array(req["tip"], dtype=np.float32)
    X, Y, Z = (np.array(a, dtype=np.float32) for a in req["axes"])
    problems, checked = [], 0
    for case in req["cases"]:
        name = case["name"]
        want, lines, points, billboards = expected(tip, X, Y, Z, case)
        got = case["vertices"]
        if len(got) != len(want):
            problems.append("%s: %d vertices drawn, the model has %d" % (name, len(got), len(want)))
            continue
        for k, ((position, size, colour), vertex) in enumerate(zip(want, got)):
            if np.max(np.abs(np.array(vertex["position"], dtype=np.float64) - position)) > 1e-5:
                problems.append("%s: vertex %d at %s, the model's at %s" % (name, k, vertex["position"],
                                                                          position.tolist()))
            if abs(vertex["size"] - size) > 1e-9:
                problems.append("%s: vertex %d of size %g, not %g" % (name, k, vertex["size"], size))
            if tuple(vertex["colour"]) != tuple(colour):
                problems.append("%s: vertex %d coloured %s, not %s" % (name, k, vertex["colour"], list(colour)))
        for what, n, m in (("line indices", case["lines"], lines), ("points", case["points"], points),
                           ("billboards", case["billboards"], billboards)):
            if n != m:
                problems.append("%s: %d %s, the model has %d" % (name, n, what, m))
        checked += 1
    print(json.dumps({"checked": checked, "problems": problems}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
