#!/usr/bin/python3
"""Boxes of a native volume file cut out with numpy, as a model of reading a
box of one level and frame from the octree blocks it overlaps.

  block_box_oracle.py CASES.json

CASES: {"file": volume file, "boxes": [{"frame", "level", "pos": [x,y,z],
"size": [x,y,z], "got": raw file of the engine's answer (packed rows)}]}.
The volume is parsed by the project-store tests' independent parser. Each
level is assembled from its blocks: block index = (8^L - 1) / 7 + code,
the code's most significant octal digit being the child taken at level 1
(bit 0 upper x, bit 1 upper y, bit 2 upper z). Prints "ok N" or the first
"FAIL: ..." line.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "projectfileio", "scripts"))
import volume_oracle  # noqa: E402

DTYPES = {0: np.uint8, 1: np.uint16, 2: np.uint32, 3: np.float16, 4: np.float32}


def block_origin(level, code):
    """Origin in blocks of the block with `code` at `level`."""
    o = [0, 0, 0]
    for digit_level in range(level):
        digit = (code >> (3 * (level - 1 - digit_level))) & 7
        for axis in range(3):
            if digit & (1 << axis):
                o[axis] += 1 << (level - 1 - digit_level)
    return o


def levels_of(path):
    with open(path, "rb") as f:
        data = f.read()
    p = volume_oracle.parse(data, packed=False)
    bx, by, bz, frames, height, channels, dtype = p["main"]
    kind = DTYPES[dtype]
    bpf = volume_oracle.blocks_per_frame(height)
    by_offset = p["records"]
    vols = {}
    for frame in range(frames):
        for level in range(height + 1):
            n = 1 << level
            vol = np.zeros((n * bz, n * by, n * bx, channels), dtype=kind)
            first = (8 ** level - 1) // 7
            for code in range(8 ** level):
                offset = p["offsets"][frame * bpf + first + code]
                if offset == 0:
                    continue
                _, _, _, body = by_offset[offset]
                raw, _ = volume_oracle.decode_volume_body(body)
                row = bx * channels * np.dtype(kind).itemsize
                padded = (row + 3) // 4 * 4
                rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, padded)[:, :, :row]
                block = np.ascontiguousarray(rows).view(kind).reshape(bz, by, bx, channels)
                ox, oy, oz = block_origin(level, code)
                vol[oz * bz:(oz + 1) * bz, oy * by:(oy + 1) * by, ox * bx:(ox + 1) * bx] = block
            vols[(frame, level)] = vol
    return vols, kind, channels


def crop(vol, pos, size):
    """vol[pos:pos+size] with zeros outside the level."""
    out = np.zeros((size[2], size[1], size[0]) + vol.shape[3:], dtype=vol.dtype)
    src = [slice(max(p, 0), min(p + s, n)) for p, s, n in zip(pos[::-1], size[::-1], vol.shape[:3])]
    dst = [slice(a.start - p, a.stop - p) for a, p in zip(src, pos[::-1])]
    if all(a.stop > a.start for a in src):
        out[tuple(dst)] = vol[tuple(src)]
    return out


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    vols, kind, channels = levels_of(cases["file"])
    for i, box in enumerate(cases["boxes"]):
        want = crop(vols[(box["frame"], box["level"])], box["pos"], box["size"])
        with open(box["got"], "rb") as f:
            got = np.frombuffer(f.read(), dtype=kind)
        if got.size != want.size:
            print("FAIL: box %d has %d samples, numpy %d" % (i, got.size, want.size))
            return 1
        if want.size == 0:
            continue
        got = got.reshape(want.shape)
        # Compared as bytes: random float samples include NaNs.
        same = got.view(np.uint8).reshape(want.shape[:3] + (-1,)) == want.view(np.uint8).reshape(want.shape[:3] + (-1,))
        if not same.all():
            where = np.argwhere(~same)[0][:3]
            print("FAIL: box %d %s differs first at (z, y, x, c) %s: %s != %s" %
                  (i, box, list(where), got[tuple(where)], want[tuple(where)]))
            return 1
    print("ok %d" % len(cases["boxes"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
