#!/usr/bin/python3
"""numpy model of labels written over a box into a mask octree's bricks.

  mask_labels_model.py compare VXK BX BY BZ FRAMES LEVELS K LABELS LX LY LZ
                       EX EY EZ MINX MINY MINZ MAXX MAXY MAXZ
                       NODE:X0,Y0,Z0,X1,Y1,Z1:RAW ...

LABELS is a 16-bit raster of LX x LY x LZ voxels (x fastest, rows padded to
four bytes); its first EX x EY x EZ voxels span the box MIN..MAX. Each node's
mask brick (RAW, its read-back, x fastest, no padding at a mask size that is
a multiple of 4) spans the brick box X0..Z1: a voxel (i, j, k) lies at
box min + (index + 0.5) / mask size x box size. Inside the box (the ends
included) it holds the label of the cell floor(fraction x E); outside it
keeps what vxk_oracle.py's writer stored, pattern(0, node, x, y, z). One
JSON line a node: how many voxels lie inside, how many are wrong inside and
outside, how many lie so near a cell's edge that float32 could round them
either way, and whether the node's record in VXK (frame 0) now holds RAW.
"""
import json
import struct
import sys

import numpy as np

from vxk_oracle import END, START, geometry, pattern


def records(path):
    data = open(path, "rb").read()
    (offset,) = struct.unpack_from("<Q", data, len(data) - 12)
    capacity, _per_frame, count = struct.unpack_from("<iii", data, offset)
    entries = struct.unpack_from("<%dQ" % count, data, offset + 12)
    return data, entries


def record_body(data, entries, index):
    value = entries[index] if index < len(entries) else 0
    if value < 2 or value & 1:
        return None
    at = value & ~1
    start, length, _frame, _node, _kind = struct.unpack_from("<Iiiii", data, at)
    if start != START or struct.unpack_from("<I", data, at + 20 + length)[0] != END:
        return None
    return data[at + 20:at + 20 + length]


def main(argv):
    if argv[1] != "compare":
        print("unknown command " + argv[1])
        return 2
    vxk = argv[2]
    g = geometry(argv[3:9])
    labels_path = argv[9]
    lsize = [int(v) for v in argv[10:13]]
    extent = np.array([int(v) for v in argv[13:16]], dtype=np.int64)
    box_min = np.array([float(v) for v in argv[16:19]])
    box_max = np.array([float(v) for v in argv[19:22]])
    row = (2 * lsize[0] + 3) // 4 * 4
    raw = np.frombuffer(open(labels_path, "rb").read(), dtype=np.uint8).reshape(lsize[2], lsize[1], row)
    labels = raw[:, :, :2 * lsize[0]].copy().view("<u2")  # [z, y, x]
    mask = np.array(g["mask"], dtype=np.int64)
    data, entries = records(vxk)
    for item in argv[22:]:
        node_text, box_text, brick_path = item.split(":", 2)
        node = int(node_text)
        corners = np.array([float(v) for v in box_text.split(",")])
        b_min, b_max = corners[:3], corners[3:]
        got = np.frombuffer(open(brick_path, "rb").read(), dtype="<u2").reshape(mask[2], mask[1], mask[0])
        z, y, x = np.meshgrid(np.arange(mask[2]), np.arange(mask[1]), np.arange(mask[0]), indexing="ij")
        index = np.stack([x, y, z], axis=-1).astype(np.float64)
        at = b_min + (index + 0.5) / mask * (b_max - b_min)
        fraction = (at - box_min) / (box_max - box_min)
        inside = np.all((fraction >= 0.0) & (fraction <= 1.0), axis=-1)
        scaled = fraction * extent
        edge = np.any(np.abs(scaled - np.round(scaled)) < 1e-4, axis=-1) & np.all(
            (fraction > -1e-4) & (fraction < 1.0 + 1e-4), axis=-1)
        cell = np.clip(np.floor(scaled).astype(np.int64), 0, extent - 1)
        stored = np.vectorize(lambda i, j, k: pattern(0, node, i, j, k))(x, y, z).astype(np.uint16)
        want = np.where(inside, labels[cell[..., 2], cell[..., 1], cell[..., 0]], stored)
        clear = ~edge
        body = record_body(data, entries, node)
        print(json.dumps({
            "node": node,
            "inside": int(inside.sum()),
            "wrongInside": int(((got != want) & inside & clear).sum()),
            "wrongOutside": int(((got != want) & ~inside & clear).sum()),
            "nearEdge": int(edge.sum()),
            "stored": body is not None and body == got.tobytes(),
        }))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
