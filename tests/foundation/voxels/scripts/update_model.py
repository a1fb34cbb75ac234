#!/usr/bin/python3
"""numpy model of changing an existing project: one more time frame, and
fragments pasted into a frame.

  update_model.py timepoint CASE.json
  update_model.py fragment CASE.json

Blocks are given as raw files of every block of one frame in path order
(rows packed, one channel). The 2 x 2 x 2 reduction and the source reader
are the conversion oracle's (means rounded half up, or the most frequent
label in mask mode, with its padding rule).

timepoint: {"blocks", "source" (conversion oracle source text), "frame"
(the source frame that must have been read), "block": [x,y,z], "height",
"mask"}: leaves are the source's boxes, zero beyond it, parents the
reductions of their children with the conversion's padding.

fragment: {"before", "after", "block", "height", "dtype", "mask",
"pastes": [{"raw", "size": [x,y,z], "matrix": 16 floats, column-major}],
"adds": {"PATH": count}}: the level-h volume of "before" with each
fragment pasted in turn (a translation as it is; any other placement by the
nearest fragment voxel under the inverse, inside the box of the clamped,
truncated corners); leaves are that volume's boxes, the ancestors of the
leaves a paste met are rebuilt without padding, every other block keeps its
bytes; "adds" must name each block a paste wrote, once per paste.
Prints "ok ..." or "FAIL: ...".
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conversion_oracle as co  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def load_blocks(path, b, count, dtype):
    raw = np.fromfile(path, dtype=dtype)
    if raw.size != count * b[0] * b[1] * b[2]:
        fail("%s holds %d samples for %d blocks" % (path, raw.size, count))
    return raw.reshape(count, b[2], b[1], b[0], 1)


def reduce_children(blocks, path, b, pad, mask):
    double = np.zeros((2 * b[2], 2 * b[1], 2 * b[0], 1), dtype=blocks.dtype)
    for c in range(8):
        ox, oy, oz = (c & 1) * b[0], ((c >> 1) & 1) * b[1], ((c >> 2) & 1) * b[2]
        double[oz:oz + b[2], oy:oy + b[1], ox:ox + b[0]] = blocks[8 * path + c + 1]
    return co.reduce(double, pad, mask)


def timepoint(c):
    source = co.load_source(c["source"])[c["frame"]]
    sz, sy, sx, _ = source.shape
    size = [sx, sy, sz]
    b, h = c["block"], c["height"]
    padded = [v << h for v in b]
    bpf = (8 ** (h + 1) - 1) // 7
    first = (8 ** h - 1) // 7
    blocks = load_blocks(c["blocks"], b, bpf, source.dtype)
    entry, padding = {}, {}
    for path in range(first, bpf):
        q = co.voxel_position(path, padded, h)
        entry[path] = [max(0, b[a] + q[a] - size[a]) for a in range(3)]
        want = np.zeros((b[2], b[1], b[0], 1), dtype=source.dtype)
        box = source[q[2]:q[2] + b[2], q[1]:q[1] + b[1], q[0]:q[0] + b[0]]
        want[:box.shape[0], :box.shape[1], :box.shape[2]] = box
        if not np.array_equal(blocks[path], want):
            where = tuple(np.argwhere(blocks[path] != want)[0])
            fail("leaf %d at %s differs at %s: %s != %s" % (path, q, where, blocks[path][where], want[where]))
    for path in range(first - 1, -1, -1):
        padding[path] = [max(entry[8 * path + k + 1][a] for k in range(8)) for a in range(3)]
        entry[path] = [v // 2 for v in padding[path]]
        want = reduce_children(blocks, path, b, padding[path], c["mask"])
        if not np.array_equal(blocks[path], want):
            where = tuple(np.argwhere(blocks[path] != want)[0])
            fail("parent %d differs at %s: %s != %s" % (path, where, blocks[path][where], want[where]))
    print("ok %d blocks" % bpf)


def fragment(c):
    dtype = np.dtype(c["dtype"])
    b, h = c["block"], c["height"]
    padded = [v << h for v in b]
    bpf = (8 ** (h + 1) - 1) // 7
    first = (8 ** h - 1) // 7
    before = load_blocks(c["before"], b, bpf, dtype)
    after = load_blocks(c["after"], b, bpf, dtype)
    volume = np.zeros((padded[2], padded[1], padded[0], 1), dtype=dtype)
    origin = {}
    for path in range(first, bpf):
        q = co.voxel_position(path, padded, h)
        origin[path] = q
        volume[q[2]:q[2] + b[2], q[1]:q[1] + b[1], q[0]:q[0] + b[0]] = before[path]
    expected_adds = {}
    touched = set()
    for paste in c["pastes"]:
        size = paste["size"]
        frag = np.fromfile(paste["raw"], dtype=dtype).reshape(size[2], size[1], size[0], 1)
        m = np.array(paste["matrix"], dtype=np.float64).reshape(4, 4).T  # column-major in
        linear, t = m[:3, :3], m[:3, 3]
        if np.array_equal(linear, np.eye(3)) and np.array_equal(m[3], [0, 0, 0, 1]):
            lo = t.astype(int)
            hi = lo + np.array(size)
            src_lo = np.maximum(0, -lo)
            dst_lo = np.maximum(lo, 0)
            dst_hi = np.minimum(hi, padded)
            if np.all(dst_hi > dst_lo):
                n = dst_hi - dst_lo
                volume[dst_lo[2]:dst_hi[2], dst_lo[1]:dst_hi[1], dst_lo[0]:dst_hi[0]] = \
                    frag[src_lo[2]:src_lo[2] + n[2], src_lo[1]:src_lo[1] + n[1], src_lo[0]:src_lo[0] + n[0]]
            fmin, fmax = lo.astype(float), hi.astype(float)
        else:
            corners = []
            for k in range(8):
                p = np.array([size[0] if k & 1 else 0, size[1] if k & 2 else 0, size[2] if k & 4 else 0, 1.0])
                moved = (m @ p)[:3]
                corners.append(np.clip(np.trunc(moved).astype(int), 0, padded))
            lo = np.min(corners, axis=0)
            hi = np.max(corners, axis=0)
            if np.any(hi <= lo):
                continue
            inv = np.linalg.inv(m)
            for z in range(lo[2], hi[2]):
                for y in range(lo[1], hi[1]):
                    for x in range(lo[0], hi[0]):
                        s = (inv @ np.array([x, y, z, 1.0]))[:3]
                        if np.all(s >= 0) and np.all(s < size):
                            si = np.trunc(s).astype(int)
                            volume[z, y, x] = frag[si[2], si[1], si[0]]
            fmin, fmax = lo.astype(float), hi.astype(float)
        met = set()
        for path in range(first, bpf):
            o = np.array(origin[path], dtype=float)
            if np.any(fmax < o) or np.any(fmin > o + np.array(b)):
                continue
            met.add(path)
        ancestors = set()
        for path in met:
            p = path
            while p != 0:
                p = (p - 1) // 8
                ancestors.add(p)
        for path in met | ancestors:
            expected_adds[path] = expected_adds.get(path, 0) + 1
        touched |= met | ancestors
    want = before.copy()
    for path in range(first, bpf):
        q = origin[path]
        want[path] = volume[q[2]:q[2] + b[2], q[1]:q[1] + b[1], q[0]:q[0] + b[0]]
    for path in range(first - 1, -1, -1):
        if path in touched:
            want[path] = reduce_children(want, path, b, [0, 0, 0], c["mask"])
    for path in range(bpf):
        if not np.array_equal(after[path], want[path]):
            where = tuple(np.argwhere(after[path] != want[path])[0])
            fail("block %d differs at %s: %s != %s" % (path, where, after[path][where], want[path][where]))
    adds = {int(k): v for k, v in c["adds"].items()}
    if adds != expected_adds:
        fail("blocks written %s, model %s" % (sorted(adds.items()), sorted(expected_adds.items())))
    print("ok %d written" % sum(adds.values()))


def main():
    with open(sys.argv[2]) as f:
        c = json.load(f)
    if sys.argv[1] == "timepoint":
        timepoint(c)
    else:
        fragment(c)


if __name__ == "__main__":
    main()
