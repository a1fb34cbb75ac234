#!/usr/bin/python3
"""Independent check of a converted volume against its source, with numpy.

  conversion_oracle.py check VOLUME SOURCE [--mask]

VOLUME is a ".vxg" volume file (or, with --mask, a mask-mode volume file).
SOURCE is either
  raw:PATH:X,Y,Z:FRAMES:CHANNELS:DTYPE   samples packed in (frame, z, y, x,
                                         channel) order; DTYPE u1, u2 or u4
  tiff:PATH[,PATH...]                    one multi-page TIFF per frame, read
                                         with tifffile

The file is parsed by the container oracle of the project store tests. The
block layout is derived here from the source size: blocks are halved
(rounding up) while they hold more than 67,108,864 voxels and then rounded
up to multiples of 4. Every leaf must equal its box of the source, zero
beyond the image; every parent must equal the 2 x 2 x 2 reduction of its
stored children: the mean rounded half up ((sum + 4) // 8) or, for masks,
the most frequent value (ties to the value that first reached the winning
count in the sample order x, then y, then z). Along an axis where the parent
coordinate is not below (block size - padding) only the lower sample of a
pair is used; padding is max(0, block + position - size) for a leaf and
the children's maximum halved (rounding down) for a parent, and the
children's maximum (not halved) is what the reduction of a parent uses.

Prints "ok <blocks> blocks, height <h>, blocks of X x Y x Z" or a FAIL line.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "projectfileio",
                                "scripts"))
import volume_oracle  # noqa: E402

MAX_BLOCK_VOXELS = 67108864
DATA_TYPES = {np.dtype("uint8"): 0, np.dtype("uint16"): 1, np.dtype("uint32"): 2}


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def load_source(source):
    """(frames, z, y, x, channels) array."""
    kind, _, rest = source.partition(":")
    if kind == "raw":
        path, size, frames, channels, dtype = rest.rsplit(":", 4)
        x, y, z = (int(v) for v in size.split(","))
        data = np.fromfile(path, dtype=np.dtype("<" + dtype))
        return data.reshape(int(frames), z, y, x, int(channels))
    if kind == "tiff":
        import tifffile
        stacks = []
        for path in rest.split(","):
            with tifffile.TiffFile(path) as tif:
                pages = [page.asarray() for page in tif.pages]
            stack = np.stack(pages)
            if stack.ndim == 3:
                stack = stack[..., np.newaxis]
            stacks.append(stack)
        return np.stack(stacks)
    fail("unknown source " + source)


def layout(size):
    b = list(size)
    h = 0
    while b[0] * b[1] * b[2] > MAX_BLOCK_VOXELS:
        b = [v // 2 + v % 2 for v in b]
        h += 1
    return [(v + 3) & ~3 for v in b], h


def level_of(path):
    level, first = 0, 0
    while path >= first + 8 ** level:
        first += 8 ** level
        level += 1
    return level


def voxel_position(path, padded, h):
    """Full-resolution voxel position (x, y, z) of a block."""
    pos = [0, 0, 0]
    level = level_of(path)
    p = path
    while p > 0:
        child = (p - 1) % 8
        extent = [v >> level for v in padded]
        for axis in range(3):
            if (child >> axis) & 1:
                pos[axis] += extent[axis]
        p = (p - 1) // 8
        level -= 1
    return pos


def reduce(double, pad, mask):
    """The 2 x 2 x 2 reduction of a (2z, 2y, 2x, c) array with the edge rule."""
    out = [double.shape[0] // 2, double.shape[1] // 2, double.shape[2] // 2]
    # pad is (x, y, z); array axes are (z, y, x).
    edge = [pad[2], pad[1], pad[0]]
    indices = []
    for axis in range(3):
        i = np.arange(out[axis])
        upper = np.where(i < out[axis] - edge[axis], 2 * i + 1, 2 * i)
        indices.append((2 * i, upper))
    samples = []
    for dz in range(2):
        for dy in range(2):
            for dx in range(2):
                picked = double.take(indices[0][dz], axis=0).take(indices[1][dy], axis=1)
                samples.append(picked.take(indices[2][dx], axis=2))
    if not mask:
        total = np.zeros(samples[0].shape, dtype=np.uint64)
        for s in samples:
            total += s.astype(np.uint64)
        return ((total + 4) // 8).astype(double.dtype)
    # Whole voxels are compared: as one value each when there is one
    # channel, else channel by channel.
    keys = [s[..., 0] if s.shape[-1] == 1 else s for s in samples]

    def same(a, b):
        return a == b if a.ndim == 3 else np.all(a == b, axis=-1)

    best = samples[0].copy()
    best_count = np.zeros(samples[0].shape[:3], dtype=np.int8)
    for o in range(8):
        count = np.zeros(samples[0].shape[:3], dtype=np.int8)
        for p in range(o + 1):
            count += same(keys[p], keys[o])
        better = count > best_count
        best = np.where(better[..., np.newaxis], samples[o], best)
        best_count = np.where(better, count, best_count)
    return best


def check(volume_path, source_text, mask):
    source = load_source(source_text)
    frames, sz, sy, sx, channels = source.shape
    dtype = source.dtype
    if dtype not in DATA_TYPES:
        fail("unsupported sample type %s" % dtype)
    size = [sx, sy, sz]
    b, h = layout(size)
    padded = [v << h for v in b]
    with open(volume_path, "rb") as f:
        data = f.read()
    parsed = volume_oracle.parse(data, packed=True)
    expected_main = [b[0], b[1], b[2], frames, h, channels, DATA_TYPES[dtype]]
    if parsed["main"] != expected_main:
        fail("main header %s, expected %s" % (parsed["main"], expected_main))
    magic = volume_oracle.IO_MAGIC_INT_MASK if mask else volume_oracle.IO_MAGIC_INT
    if parsed["magic"] != magic:
        fail("magic %x" % parsed["magic"])
    bpf = volume_oracle.blocks_per_frame(h)
    if parsed["bpf"] != bpf:
        fail("blocks per frame %d, expected %d" % (parsed["bpf"], bpf))
    first_leaf = (8 ** h - 1) // 7

    def block(frame, path):
        entry = parsed["offsets"][frame * bpf + path]
        offset = entry & ~1 if mask else entry
        if offset not in parsed["records"]:
            fail("block %d of frame %d is missing" % (path, frame))
        timepoint, rpath, kind, body = parsed["records"][offset]
        if (timepoint, rpath) != (frame, path):
            fail("entry of block %d/%d names record %d/%d" % (frame, path, timepoint, rpath))
        raw = body if mask else volume_oracle.decode_volume_body(body)[0]
        row = (b[0] * dtype.itemsize * channels + 3) & ~3
        if len(raw) != row * b[1] * b[2]:
            fail("block %d/%d holds %d bytes" % (frame, path, len(raw)))
        rows = np.frombuffer(raw, dtype=np.uint8).reshape(b[2], b[1], row)[:, :, :b[0] * dtype.itemsize * channels]
        return np.ascontiguousarray(rows).view(dtype.newbyteorder("<")).reshape(b[2], b[1], b[0], channels)

    # entry: a block's padding in its own voxels; padding: what the
    # reduction of a parent uses (its children's maximum, not halved).
    entry = {}
    padding = {}
    for path in range(first_leaf, bpf):
        q = voxel_position(path, padded, h)
        entry[path] = [max(0, b[a] + q[a] - size[a]) for a in range(3)]
    for path in range(first_leaf - 1, -1, -1):
        children = [entry[8 * path + c + 1] for c in range(8)]
        padding[path] = [max(p[a] for p in children) for a in range(3)]
        entry[path] = [v // 2 for v in padding[path]]

    count = 0
    for frame in range(frames):
        for path in range(first_leaf, bpf):
            q = voxel_position(path, padded, h)
            expected = np.zeros((b[2], b[1], b[0], channels), dtype=dtype)
            box = source[frame, q[2]:q[2] + b[2], q[1]:q[1] + b[1], q[0]:q[0] + b[0]]
            expected[:box.shape[0], :box.shape[1], :box.shape[2]] = box
            got = block(frame, path)
            if not np.array_equal(got, expected):
                where = np.argwhere(got != expected)[0]
                fail("leaf %d of frame %d at %s differs first at (z, y, x, c) %s: %s != %s" %
                     (path, frame, q, list(where), got[tuple(where)], expected[tuple(where)]))
            count += 1
        for path in range(first_leaf - 1, -1, -1):
            double = np.zeros((2 * b[2], 2 * b[1], 2 * b[0], channels), dtype=dtype)
            for c in range(8):
                ox, oy, oz = (c & 1) * b[0], ((c >> 1) & 1) * b[1], ((c >> 2) & 1) * b[2]
                double[oz:oz + b[2], oy:oy + b[1], ox:ox + b[0]] = block(frame, 8 * path + c + 1)
            expected = reduce(double, padding[path], mask)
            got = block(frame, path)
            if not np.array_equal(got, expected):
                where = np.argwhere(got != expected)[0]
                fail("parent %d of frame %d differs first at (z, y, x, c) %s: %s != %s (padding %s)" %
                     (path, frame, list(where), got[tuple(where)], expected[tuple(where)], padding[path]))
            count += 1
    named = sum(1 for entry in parsed["offsets"] if entry > 1)
    if named != frames * bpf:
        fail("the table names %d blocks, expected %d" % (named, frames * bpf))
    print("ok %d blocks, height %d, blocks of %d x %d x %d" % (count, h, b[0], b[1], b[2]))


if __name__ == "__main__":
    if len(sys.argv) < 4 or sys.argv[1] != "check":
        fail("usage: conversion_oracle.py check VOLUME SOURCE [--mask]")
    check(sys.argv[2], sys.argv[3], "--mask" in sys.argv[4:])
