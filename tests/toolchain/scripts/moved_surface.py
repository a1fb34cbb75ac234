#!/usr/bin/python3
"""Where a dragged surface must show in a picture, from its transform as
the project's store holds it (LevelDB's Python binding), and where it does.

  moved_surface.py REQUEST.json

REQUEST: {"db": store folder (closed), "key": the surface's
          "<experiment>::meshTransform::<name>" key,
          "placement": P, "centring": Z, "viewProjection": VP (16 numbers
          each, column by column), "corners": [[x, y, z], ...] of the
          surface in its own coordinates, "image": RGBA file, "size": N,
          "background": [r, g, b]}
The surface's world matrix is P . T . Z with T the stored sixteen
float32; each corner goes through VP . world to pixels (x right from the
left edge, y up from the bottom row, as GL reads them back). Prints
{"expected": [x0, y0, x1, y1] the corners' bounding box in pixels,
"drawn": the same of the pixels more than 8 levels from the background
(null when none), "stored": T column by column}.
"""
import json
import struct
import sys

import numpy as np
import plyvel


def matrix(numbers):
    return np.asarray(numbers, dtype=np.float64).reshape(4, 4).T


def main(path):
    with open(path) as f:
        request = json.load(f)
    db = plyvel.DB(request["db"], create_if_missing=False)
    try:
        raw = db.get(request["key"].encode("utf-8"))
    finally:
        db.close()
    if raw is None or len(raw) != 64:
        raise SystemExit("%r holds %r, not sixteen float32" % (request["key"], None if raw is None else len(raw)))
    stored = struct.unpack("<16f", raw)
    world = matrix(request["placement"]) @ matrix(stored) @ matrix(request["centring"])
    vp = matrix(request["viewProjection"])
    n = int(request["size"])
    xs, ys = [], []
    for corner in request["corners"]:
        clip = vp @ world @ np.append(np.asarray(corner, dtype=np.float64), 1.0)
        ndc = clip[:3] / clip[3]
        xs.append((ndc[0] * 0.5 + 0.5) * n)
        ys.append((ndc[1] * 0.5 + 0.5) * n)
    image = np.fromfile(request["image"], dtype=np.uint8).reshape(n, n, 4)[:, :, :3].astype(np.float64)
    background = np.asarray(request["background"], dtype=np.float64).reshape(1, 1, 3)
    covered = np.any(np.abs(image - background) > 8.0, axis=2)
    rows, columns = np.nonzero(covered)
    drawn = None
    if rows.size:
        drawn = [float(columns.min()), float(rows.min()), float(columns.max() + 1), float(rows.max() + 1)]
    print(json.dumps({"expected": [min(xs), min(ys), max(xs), max(ys)], "drawn": drawn, "stored": list(stored)}))


if __name__ == "__main__":
    main(sys.argv[1])
