#!/usr/bin/python3
"""numpy model of reading and writing boxes of a mask file (.vxk) made by
vxk_oracle.py, checked against the engine's answers.

  mask_box_model.py read CASES.json
  mask_box_model.py put CASES.json

CASES: {"file", "block": [x,y,z], "frames", "levels", "k", "blocks": the
FRAME:NODE[:outdated] list given to vxk_oracle.py, and
  read: "boxes": [{"frame", "level", "pos", "size", "got": raw R16 file}]
  put:  "frame", "level", "pos", "raster": raw R16 file, "rsize": [x,y,z],
        "changed": [nodes the engine reported]}

Model. A voxel v of a box at level L stands for the full-resolution corner
q = pos + v * scale(L). It takes the value stored for q by the node of level
L holding q or, while that node's entry is marked outdated, by its nearest
ancestor; 0 where that node has no record or q lies outside the volume. A
put overwrites, in each up-to-date stored node of level L that the box
overlaps, the voxels the box covers; nothing else in the file changes.
Prints "ok ..." or "FAIL: ...".
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vxk_oracle  # noqa: E402


def setup(c):
    g = vxk_oracle.geometry([*c["block"], c["frames"], c["levels"], c["k"]])
    stored = {}
    for b in c["blocks"]:
        parts = b.split(":")
        stored[(int(parts[0]), int(parts[1]))] = len(parts) > 2
    return g, stored


def scale(c, level):
    d = c["levels"] - level
    return np.array([2 ** d, 2 ** d, (c["k"] // 4) ** d], dtype=np.float64)


def node_of(c, level, q):
    """The node of `level` holding full-resolution point q."""
    ext = np.array(c["block"], dtype=np.float64) * scale(c, level)
    cell = np.floor(q / ext).astype(int)
    k = c["k"]
    bits = 3 if k == 8 else 2
    code = 0
    for digit_level in range(level):
        shift = level - 1 - digit_level
        digit = 0
        for axis in range(bits):
            if (cell[axis] >> shift) & 1:
                digit |= 1 << axis
        code = code * k + digit
    first = (k ** level - 1) // (k - 1)
    origin = cell * ext
    return first + code, origin


def parent(c, node):
    return (node - 1) // c["k"]


def stored_value(c, g, stored, frame, level, q):
    dims = np.array(c["block"], dtype=np.float64) * scale(c, 0)
    if np.any(q >= dims) or np.any(q < 0):
        return 0
    lvl = level
    node, origin = node_of(c, lvl, q)
    while stored.get((frame, node)) is True and lvl > 0:
        lvl -= 1
        node, origin = node_of(c, lvl, q)
    if (frame, node) not in stored or stored[(frame, node)]:
        return 0
    local = np.floor((q - origin) / scale(c, lvl)).astype(int)
    return vxk_oracle.pattern(frame, node, *local)


def read_raw(path, size):
    x, y, z = size
    row = (2 * x + 3) // 4 * 4
    raw = np.frombuffer(open(path, "rb").read(), dtype=np.uint8)
    if raw.size != row * y * z:
        return None
    return np.ascontiguousarray(raw.reshape(z, y, row)[:, :, :2 * x]).view("<u2").reshape(z, y, x)


def read_cases(c):
    g, stored = setup(c)
    for i, box in enumerate(c["boxes"]):
        s = scale(c, box["level"])
        size = [int(a / b) for a, b in zip(box["size"], s)]
        got = read_raw(box["got"], size)
        if got is None:
            print("FAIL: box %d: the answer is not %s voxels" % (i, size))
            return 1
        want = np.zeros((size[2], size[1], size[0]), dtype=np.uint16)
        pos = np.array(box["pos"], dtype=np.float64)
        for z in range(size[2]):
            for y in range(size[1]):
                for x in range(size[0]):
                    q = pos + np.array([x, y, z]) * s
                    want[z, y, x] = stored_value(c, g, stored, box["frame"], box["level"], q)
        if not np.array_equal(got, want):
            where = tuple(np.argwhere(got != want)[0])
            print("FAIL: box %d %s at (z, y, x) %s: %d, model %d" % (i, box, where, got[where], want[where]))
            return 1
    print("ok %d" % len(c["boxes"]))
    return 0


def bodies(path, g):
    data = open(path, "rb").read()
    (offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    capacity, per_frame, count = struct.unpack_from("<iii", data, offset)
    entries = struct.unpack_from("<%dQ" % count, data, offset + 12)
    out = {}
    for i, value in enumerate(entries):
        if value < 2:
            continue
        at = value & ~1
        out[(i // per_frame, i % per_frame)] = data[at + 20:at + 20 + g["body"]]
    return out


def put_case(c):
    g, stored = setup(c)
    mx, my, mz = g["mask"]
    level, frame = c["level"], c["frame"]
    s = scale(c, level)
    raster = read_raw(c["raster"], c["rsize"])
    pos = np.array(c["pos"], dtype=np.float64)
    end = pos + np.array(c["rsize"]) * s
    bx, by, bz = c["block"]
    got = bodies(c["file"], g)
    changed = set()
    for (f, node), outdated in sorted(stored.items()):
        body = bytearray(vxk_oracle.body_bytes(g, f, node))
        first = (c["k"] ** level - 1) // (c["k"] - 1)
        on_level = first <= node < first + c["k"] ** level
        if f == frame and on_level and not outdated:
            # The node's origin: the model's own numbering, found by search.
            origin = None
            count = c["k"] ** level
            ext = np.array(c["block"], dtype=np.float64) * s
            cells = [int(2 ** level)] * 2 + [int(2 ** level) if c["k"] == 8 else 1]
            for cz in range(cells[2]):
                for cy in range(cells[1]):
                    for cx in range(cells[0]):
                        o = np.array([cx, cy, cz]) * ext
                        if node_of(c, level, o)[0] == node:
                            origin = o
            lo = np.maximum(origin, pos)
            hi = np.minimum(origin + ext, end)
            if np.all(hi > lo):
                changed.add(node)
                for z in range(bz):
                    for y in range(by):
                        for x in range(bx):
                            q = origin + np.array([x, y, z]) * s
                            if np.all(q >= pos) and np.all(q < end):
                                r = ((q - pos) / s).astype(int)
                                at = (z * my + y) * g["row"] + 2 * x
                                body[at:at + 2] = struct.pack("<H", int(raster[r[2], r[1], r[0]]))
        if got.get((f, node)) != bytes(body):
            print("FAIL: the body of frame %d node %d is not the model's" % (f, node))
            return 1
    if changed != set(c["changed"]):
        print("FAIL: changed %s, model %s" % (sorted(c["changed"]), sorted(changed)))
        return 1
    print("ok %d changed" % len(changed))
    return 0


def main():
    with open(sys.argv[2]) as f:
        c = json.load(f)
    return read_cases(c) if sys.argv[1] == "read" else put_case(c)


if __name__ == "__main__":
    sys.exit(main())
