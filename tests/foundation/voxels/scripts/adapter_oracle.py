"""Computes what a reader adapter must deliver, straight from its sources.

Each sub-folder of the folder given holds case.txt and the source blocks as
packed little-endian samples (z, y, x, channel order). case.txt lines:
    op <name> [params...]
    src <dtype> <channels> <X> <Y> <Z> <file>
The expected block is written to expected.bin (packed) and its sample type
and channel count to expected.txt.
"""
import os
import sys

import numpy as np

F32 = np.float32
INT32_MIN = -(2 ** 31)


def f32_from_bits(bits):
    return np.array([bits], dtype=np.uint32).view(np.float32)[0]


def trunc_int32(values):
    # Truncation toward zero to int32; anything outside the range (and NaN)
    # becomes INT32_MIN, as the hardware conversion gives.
    wide = np.trunc(values.astype(np.float64))
    bad = ~np.isfinite(wide) | (wide < -(2 ** 31)) | (wide > 2 ** 31 - 1)
    wide = np.where(bad, INT32_MIN, wide)
    return wide.astype(np.int64)


def low_bits(values, dtype):
    return (values & np.iinfo(dtype).max).astype(dtype)


def to_8bit(v):
    if v.dtype == np.uint8:
        return v.copy()
    if v.dtype == np.uint16:
        return (v >> 8).astype(np.uint8)
    if v.dtype == np.uint32:
        return (v >> 24).astype(np.uint8)
    return low_bits(trunc_int32(v * F32(255)), np.uint8)


def to_16bit(v):
    if v.dtype == np.uint8:
        return v.astype(np.uint16)
    if v.dtype == np.uint16:
        return v.copy()
    if v.dtype == np.uint32:
        return (v >> 16).astype(np.uint16)
    return low_bits(trunc_int32(v * F32(65535)), np.uint16)


def to_float(v):
    if v.dtype == np.uint8:
        return v.astype(np.float32) * f32_from_bits(0x3B808081)
    if v.dtype == np.uint16:
        return v.astype(np.float32) * f32_from_bits(0x37800080)
    if v.dtype == np.uint32:
        return v.astype(np.float32) * f32_from_bits(0x2F800000)
    return v.copy()


def invert(v):
    if v.dtype == np.float32:
        return F32(1) - v
    return np.invert(v)


def linear(v, a, b):
    p = v.astype(np.float32) * F32(a) + F32(b)
    assert p.dtype == np.float32
    if v.dtype == np.uint8:
        return np.clip(trunc_int32(p), 0, 255).astype(np.uint8)
    if v.dtype == np.uint16:
        return np.clip(trunc_int32(p), 0, 65535).astype(np.uint16)
    if v.dtype == np.uint32:
        return (np.trunc(p.astype(np.float64)).astype(np.int64) & 0xFFFFFFFF).astype(np.uint32)
    return p


def run_case(folder):
    op = None
    sources = []
    with open(os.path.join(folder, "case.txt")) as f:
        for line in f:
            parts = line.split()
            if not parts:
                continue
            if parts[0] == "op":
                op = parts[1:]
            elif parts[0] == "src":
                dtype, channels, x, y, z, name = parts[1:]
                data = np.fromfile(os.path.join(folder, name), dtype=np.dtype(dtype).newbyteorder("<"))
                sources.append(data.reshape(int(z), int(y), int(x), int(channels)))
    name, params = op[0], op[1:]
    first = sources[0]
    if name == "combine":
        out = np.concatenate(sources, axis=-1)
    elif name == "extract":
        c = int(params[0])
        out = first[..., c:c + 1]
    elif name == "invert":
        out = invert(first)
    elif name == "to8":
        out = to_8bit(first)
    elif name == "to16":
        out = to_16bit(first)
    elif name == "tofloat":
        out = to_float(first)
    elif name == "linear":
        out = linear(first, float(params[0]), float(params[1]))
    else:
        raise SystemExit("unknown op " + name)
    out = np.ascontiguousarray(out)
    out.astype(out.dtype.newbyteorder("<")).tofile(os.path.join(folder, "expected.bin"))
    with open(os.path.join(folder, "expected.txt"), "w") as f:
        f.write("%s %d\n" % (out.dtype.str[1:], out.shape[-1]))


def main():
    root = sys.argv[1]
    for entry in sorted(os.listdir(root)):
        folder = os.path.join(root, entry)
        if os.path.isdir(folder):
            run_case(folder)


if __name__ == "__main__":
    main()
