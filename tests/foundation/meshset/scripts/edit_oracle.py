#!/usr/bin/python3
"""numpy model of erasing the painted vertices of a surface.

  edit_oracle.py check BEFORE AFTER
      BEFORE and AFTER: int32 stride, vertex count, index count and index
      width (2, 4, or 0 for none), the vertices (float32 words), the
      indices; AFTER then holds the six floats of the box. AFTER must be
      BEFORE without the vertices whose bit 31 of word 3 is set (the rest
      whole, in order), without every triangle that uses one, indices
      renumbered, 16-bit unless 65536 vertices or more stay of a 32-bit
      surface, and the box of the kept positions (largest float to its
      negative when none is left).
Exit status 0 when everything matches; the differences are printed.
"""
import struct
import sys

import numpy as np


def read(path, with_box):
    data = open(path, "rb").read()
    stride, n, m, width = struct.unpack_from("<4i", data, 0)
    at = 16
    words = np.frombuffer(data, "<f4", n * stride, at).reshape(n, stride)
    raw = np.frombuffer(data, "<u4", n * stride, at).reshape(n, stride)
    at += 4 * n * stride
    dtype = {2: "<u2", 4: "<u4"}.get(width)
    indices = np.frombuffer(data, dtype, m, at).astype(np.int64) if dtype else np.zeros(0, np.int64)
    at += (width or 0) * m
    box = np.frombuffer(data, "<f4", 6, at) if with_box else None
    return stride, raw, words, indices, width, box


def main():
    stride, raw, words, indices, width, _ = read(sys.argv[2], False)
    ostride, oraw, owords, oindices, owidth, box = read(sys.argv[3], True)
    painted = (raw[:, 3] & 0x80000000) != 0
    keep = ~painted
    renumber = np.cumsum(keep) - 1
    want_raw = raw[keep]
    tris = indices.reshape(-1, 3) if width else np.zeros((0, 3), np.int64)
    alive = keep[tris].all(axis=1) if len(tris) else np.zeros(0, bool)
    want_idx = renumber[tris[alive]].reshape(-1)
    want_width = 0 if not width else (4 if width == 4 and keep.sum() >= 65536 else 2)
    problems = []
    if ostride != stride:
        problems.append("stride %d, not %d" % (ostride, stride))
    if not np.array_equal(oraw, want_raw):
        problems.append("kept vertices differ: %d, expected %d" % (len(oraw), len(want_raw)))
    if not np.array_equal(oindices, want_idx):
        problems.append("indices differ: %d, expected %d" % (len(oindices), len(want_idx)))
    if owidth != want_width:
        problems.append("index width %d, expected %d" % (owidth, want_width))
    big = np.float32(np.finfo(np.float32).max)
    if keep.any():
        want_box = np.concatenate([words[keep, :3].min(axis=0), words[keep, :3].max(axis=0)])
    else:
        want_box = np.array([big, big, big, -big, -big, -big], np.float32)
    if not np.array_equal(box, want_box.astype(np.float32)):
        problems.append("box %r, expected %r" % (box, want_box))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
