"""The crosshair marker's segments, written from its description: the stored
position p, in the main project's voxel coordinates, goes to the scene point
P = corrected transform x (p, 1), with the corrected transform of the numpy
model in transformation_model.py; the three segments run from P + d to P - d
for d = 0.025 along x, then y, then z.

Usage: crosshair_model.py FILE. The file holds operations of
transformation_model.py (the project's pose, printing nothing here) and
lines "crosshair X Y Z", each printing the six ends in drawing order as
eighteen numbers, or "-" when the position or P is not finite (nothing is
drawn). P is worked out in float64; one beyond the float32 range counts as
not finite, as the engine's float32 arithmetic overflows there."""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import transformation_model  # noqa: E402

HALF = 0.025


def segments(p):
    ends = []
    for axis in range(3):
        d = np.zeros(3)
        d[axis] = HALF
        ends += list(p + d) + list(p - d)
    return ends


def run(lines):
    script, marks = [], []
    for line in lines:
        words = line.split()
        if not words:
            continue
        if words[0] == "crosshair":
            marks.append(len(script))
            script.append("point " + " ".join(words[1:]))
        else:
            script.append(line)
    with np.errstate(all="ignore"):
        out = transformation_model.run(script)
    result = []
    for mark in marks:
        position = np.array([float(w) for w in script[mark].split()[1:]])
        p = np.array([float(w) for w in out[mark].split()[3:6]])
        finite = np.all(np.isfinite(position)) and np.all(np.isfinite(p))
        if not finite or np.any(np.abs(p) > np.finfo(np.float32).max):
            result.append("-")
        else:
            result.append(transformation_model.fmt(segments(p)))
    return result


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as handle:
        print("\n".join(run(handle.read().splitlines())))
