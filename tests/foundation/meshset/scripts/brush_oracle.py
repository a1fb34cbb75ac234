#!/usr/bin/python3
"""numpy model of erasing a surface with the room's spherical edit brush.

  brush_oracle.py marks REQUEST.json
      {"positions": [[x, y, z], ...] in the surface's own frame,
       "world": 16 floats column by column (the surface's placement in the
       room), "brush": [cx, cy, cz, r] in the room (numbers or
       texts that float() reads, "nan" and "inf" among them), "premarked": [i, ...]}
      prints {"marks": [...], "count": n, "margin": m}: the vertices whose
      room position lies strictly closer than r to the centre (none when r
      is 0 or below or anything is not finite), together with the premarked
      ones; m is the smallest | |p - c| - r | over all vertices (so that a
      test can keep its fixtures away from the brush's rim).
  brush_oracle.py stored FOLDER NAME EXPECT.json
      EXPECT: {"stride": s, "words": the surface's vertex words before the
      removal as unsigned 32-bit integers, "indices": [...], "width": 2|4,
      "marks": [...], "colour": [r, g, b]}. FOLDER/db is the closed store,
      FOLDER/meshes/default/NAME the record file. The record must hold the
      unmarked vertices whole and in order, the triangles whose three
      corners stay (renumbered; 16-bit unless 65536 vertices or more stay
      of a 32-bit surface), the box of the kept positions; the keys the
      box, (vertices, triangles) and the colour.
      prints {"problems": [...]}
"""
import json
import os
import struct
import sys

import numpy as np
import plyvel

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from surface_oracle import read_record  # noqa: E402  the stored record, decoded once for every oracle


def marks(request):
    positions = np.asarray(request["positions"], np.float64).reshape(-1, 3)
    world = np.asarray(request["world"], np.float64).reshape(4, 4).T
    brush = np.asarray([float(v) for v in request["brush"]], np.float64)
    room = (np.concatenate([positions, np.ones((len(positions), 1))], axis=1) @ world.T)[:, :3]
    distance = np.linalg.norm(room - brush[:3], axis=1)
    marked = np.zeros(len(positions), bool)
    if np.all(np.isfinite(brush)) and brush[3] > 0:
        marked = distance < brush[3]
        margin = float(np.min(np.abs(distance - brush[3]))) if len(positions) else 1e30
    else:
        margin = 1e30
    for i in request.get("premarked", []):
        marked[i] = True
    chosen = np.nonzero(marked)[0].tolist()
    return {"marks": chosen, "count": len(chosen), "margin": margin}


def stored(folder, name, expect_path):
    expect = json.load(open(expect_path))
    stride = expect["stride"]
    words = np.asarray(expect["words"], np.uint32).reshape(-1, stride)
    indices = np.asarray(expect["indices"], np.int64).reshape(-1, 3)
    keep = np.ones(len(words), bool)
    keep[np.asarray(expect["marks"], np.int64)] = False
    renumber = np.cumsum(keep) - 1
    alive = keep[indices].all(axis=1) if len(indices) else np.zeros(0, bool)
    want_indices = renumber[indices[alive]].reshape(-1)
    want_width = 4 if expect["width"] == 4 and keep.sum() >= 65536 else 2
    kept = words[keep]
    positions = kept[:, :3].copy().view("<f4")
    big = np.finfo(np.float32).max
    if len(kept):
        box = np.concatenate([positions.min(axis=0), positions.max(axis=0)]).astype(np.float32)
    else:
        box = np.array([big] * 3 + [-big] * 3, np.float32)

    problems = []
    raw_v, e_stride, raw_i, e_width, e_box = read_record(os.path.join(folder, "meshes", "default", name))
    if e_stride != stride:
        problems.append("stride %d, expected %d" % (e_stride, stride))
    if raw_v != kept.astype("<u4").tobytes():
        problems.append("vertex words differ: %d bytes, expected %d" % (len(raw_v), kept.size * 4))
    if e_width != want_width:
        problems.append("index width %d, expected %d" % (e_width, want_width))
    if raw_i != want_indices.astype("<u4" if want_width == 4 else "<u2").tobytes():
        problems.append("indices differ: %d bytes, expected %d" % (len(raw_i), len(want_indices) * want_width))
    if e_box.tobytes() != box.tobytes():
        problems.append("record box %s, expected %s" % (e_box.tolist(), box.tolist()))

    db = plyvel.DB(os.path.join(folder, "db"), create_if_missing=False)
    keys = dict(db.iterator(prefix=b"default::"))
    db.close()
    key = name.encode()
    want = {b"default::meshBoundingBoxes::" + key: box.tobytes(),
            b"default::meshMeta::" + key: struct.pack("<ii", int(keep.sum()), len(want_indices) // 3),
            b"default::meshColors::" + key: np.asarray(expect["colour"], np.float32).tobytes()}
    for k, v in want.items():
        if keys.get(k) != v:
            problems.append("key %r: %r, expected %r" % (k, keys.get(k, b"<absent>")[:40], v[:40]))
    return {"problems": problems}


def main():
    if sys.argv[1] == "marks":
        print(json.dumps(marks(json.load(open(sys.argv[2])))))
    elif sys.argv[1] == "stored":
        print(json.dumps(stored(sys.argv[2], sys.argv[3], sys.argv[4])))
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
