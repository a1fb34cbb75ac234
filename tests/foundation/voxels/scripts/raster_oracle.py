#!/usr/bin/python3
"""Independent references for the raster tests.

  exportbody FILE...        decode each raster export file with python3-lz4
                            (or take its raw -1 form) and write the voxel
                            bytes to FILE.body; prints one header line each.
  downsample IN OUT TYPE X Y Z EX EY EZ MODE
                            2x down-sampling of a raster buffer (rows padded
                            to 4 bytes) with numpy; MODE mean or majority.
  halftable OUT             float32 bits of all 65536 half values, then
                            the half bits of a fixed list of float32 values.
"""
import struct
import sys

import lz4.block
import numpy as np

# (numpy sample type, channels) of each raster type code.
TYPES = {}
for code in range(12):
    TYPES[code] = ([np.uint8, np.uint16, np.uint32][code % 3], code // 3 + 1)
for code in range(12, 16):
    TYPES[code] = (np.float32, code - 11)
for code in range(16, 20):
    TYPES[code] = (np.float16, code - 15)


def stride(x, sample, channels):
    return (x * np.dtype(sample).itemsize * channels + 3) & ~3


def load(path, code, x, y, z):
    sample, channels = TYPES[code]
    s = stride(x, sample, channels)
    raw = np.frombuffer(open(path, "rb").read(), dtype=np.uint8)
    assert raw.size == s * y * z, (raw.size, s, y, z)
    rows = raw.reshape(z, y, s)[:, :, : x * np.dtype(sample).itemsize * channels]
    return np.ascontiguousarray(rows).view(sample).reshape(z, y, x, channels)


def save(path, array):
    z, y, x, channels = array.shape
    sample = array.dtype
    s = stride(x, sample, channels)
    out = np.zeros((z, y, s), dtype=np.uint8)
    body = np.ascontiguousarray(array).view(np.uint8).reshape(z, y, -1)
    out[:, :, : body.shape[2]] = body
    open(path, "wb").write(out.tobytes())


def octants(array, edge):
    """The eight source arrays of every result voxel in octant order."""
    z, y, x, _ = array.shape
    half = (z // 2, y // 2, x // 2)
    edge_zyx = (edge[2], edge[1], edge[0])
    even, odd = [], []
    for axis in range(3):
        n = half[axis]
        k = np.arange(n)
        even.append(2 * k)
        odd.append(np.where(k < n - edge_zyx[axis], 2 * k + 1, 2 * k))
    result = []
    for o in range(8):
        ix = odd[2] if o & 1 else even[2]
        iy = odd[1] if o & 2 else even[1]
        iz = odd[0] if o & 4 else even[0]
        result.append(array[iz][:, iy][:, :, ix])
    return result


def downsample(args):
    src, dst, code, x, y, z, ex, ey, ez, mode = args
    code, x, y, z, ex, ey, ez = map(int, (code, x, y, z, ex, ey, ez))
    sample, channels = TYPES[code]
    array = load(src, code, x, y, z)
    parts = octants(array, (ex, ey, ez))
    if mode == "mean":
        if sample in (np.uint8, np.uint16, np.uint32):
            total = sum(p.astype(np.int64) for p in parts)
            result = ((total + 4) >> 3).astype(sample)
        else:
            # Single-precision sum in octant order, then the mean.
            total = parts[0].astype(np.float32)
            for p in parts[1:]:
                total = (total + p.astype(np.float32)).astype(np.float32)
            result = (total * np.float32(0.125)).astype(sample)
    else:
        # Whole voxels compared; the first value to reach the highest count
        # wins, which is the first octant whose running count is highest.
        voxels = [np.ascontiguousarray(p).view(np.dtype((np.void, p.dtype.itemsize * channels))) for p in parts]
        counts = []
        for o in range(8):
            c = np.zeros(voxels[o].shape, dtype=np.int32)
            for p in range(o + 1):
                c += voxels[p] == voxels[o]
            counts.append(c)
        # Each void view keeps a trailing axis of length 1.
        winner = np.argmax(np.stack(counts), axis=0)[..., 0]
        stacked = np.stack(parts)
        index = np.repeat(winner[None, ..., None], channels, axis=-1)
        result = np.take_along_axis(stacked, index, axis=0)[0]
    save(dst, result)


def exportbody(paths):
    for path in paths:
        data = open(path, "rb").read()
        code, x, y, z, length = struct.unpack_from("<iiiiI", data, 0)
        (stored,) = struct.unpack_from("<i", data, 20)
        if stored > 0:
            block = data[24 : 24 + stored]
            assert len(block) == stored and 24 + stored == len(data)
            body = lz4.block.decompress(block, uncompressed_size=length)
            form = "lz4"
        else:
            body = data[24:]
            form = "raw"
        assert len(body) == length, (len(body), length)
        open(path + ".body", "wb").write(body)
        print(code, x, y, z, length, form)


def halftable(out):
    halves = np.arange(65536, dtype=np.uint32).astype(np.uint16).view(np.float16)
    to_float = halves.astype(np.float32).view(np.uint32)
    rng = np.random.default_rng(7)
    specials = np.array(
        [0.0, -0.0, 1.0, -1.0, 65504.0, 65519.99, 65520.0, 1e10, -1e10, np.inf, -np.inf,
         2.0**-24, 2.0**-25, 2.0**-25 * 1.0001, 3 * 2.0**-26, 2.0**-14, 2.0**-14 - 2.0**-25, 0.1, 0.3, 1.0 + 2.0**-11,
         1.0 + 3 * 2.0**-11, 5.9604645e-08, 6.1035156e-05], dtype=np.float32)
    floats = np.concatenate([specials, rng.integers(0, 2**32, 200000, dtype=np.uint64).astype(np.uint32).view(np.float32)])
    # Also every float near the half range, where the rounding matters.
    near = (rng.uniform(-70000, 70000, 100000)).astype(np.float32)
    tiny = (rng.uniform(-2.0**-13, 2.0**-13, 100000)).astype(np.float32)
    floats = np.concatenate([floats, near, tiny])
    with np.errstate(over="ignore", invalid="ignore"):
        to_half = floats.astype(np.float16).view(np.uint16)
    with open(out, "wb") as f:
        f.write(to_float.astype("<u4").tobytes())
        f.write(struct.pack("<I", floats.size))
        f.write(floats.view(np.uint32).astype("<u4").tobytes())
        f.write(to_half.astype("<u2").tobytes())


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "exportbody":
        exportbody(sys.argv[2:])
    elif command == "downsample":
        downsample(sys.argv[2:])
    elif command == "halftable":
        halftable(sys.argv[2])
    else:
        sys.exit("unknown command " + command)
