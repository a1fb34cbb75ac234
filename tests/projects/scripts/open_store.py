"""The stored records a voxel project reads and writes when it opens, seen
from outside the engine: LevelDB through plyvel, values built and parsed here
with struct, and the volume file read with the independent container parser
of tests/projectfileio/scripts/volume_oracle.py.

Value forms: an int32 counter is its four raw little-endian bytes; a list is
its little-endian uint32 count followed by the entries (int32, or four
float32 for a plane); a grey estimate is eight little-endian bytes. Keys are
"<experiment>::<key>"; the grey estimates are full keys.

  open_store.py put DB EXP KEY KIND VALUES...  store one key; KIND is "floats" (float32s as they are), "int"
                                               (a counter), "ints" (a list)
                                               or "planes" (VALUES are
                                               groups of four floats)
  open_store.py cut DB KEY                     cut the value under the full
                                               KEY to its first half (one
                                               byte, 0x05, when it holds
                                               nothing): a record cut short
  open_store.py grey VXG                       print the four sums of the
                                               root block's channels times
                                               8^h, h the octree height
  open_store.py stored DB                      print the four stored grey
                                               estimates ("-" when absent)
  open_store.py has DB EXP KEY                 print "yes" or "no"
  open_store.py putmap DB EXP N SHAPE          store mask colour map N:
                                               "custom" (256 x 256 RGBA,
                                               id i = (i & 255, i >> 8, 7,
                                               200)), "small" (16 x 16
                                               RGBA) or "grey" (256 x 256
                                               of one byte per texel)
  open_store.py checkmap DB EXP N FILE SHAPE   compare the stored map N and
                                               the 262144 texel bytes read
                                               back from the GPU (FILE) with
                                               SHAPE: "default" (the 24
                                               colour palette, alpha 255,
                                               0 for id 0) or
                                               "custom"
"""
import os
import struct
import sys

import numpy as np
import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "projectfileio", "scripts"))
import volume_oracle  # noqa: E402

# Sample types of the volume header: numpy type and bytes.
TYPES = {0: "<u1", 1: "<u2", 2: "<u4", 3: "<f2", 4: "<f4"}


def key(experiment, word):
    return (experiment + "::" + word).encode()


def put(path, experiment, word, kind, values):
    if kind == "int":
        value = struct.pack("<i", int(values[0]))
    elif kind == "ints":
        value = struct.pack("<I", len(values)) + struct.pack("<%di" % len(values), *[int(v) for v in values])
    elif kind == "floats":
        value = struct.pack("<%df" % len(values), *[float(v) for v in values])
    elif kind == "planes":
        if len(values) % 4:
            sys.exit("planes need groups of four")
        value = struct.pack("<I", len(values) // 4) + struct.pack("<%df" % len(values), *[float(v) for v in values])
    else:
        sys.exit("unknown kind " + kind)
    db = plyvel.DB(path, create_if_missing=False)
    db.put(key(experiment, word), value)
    db.close()


def grey(vxg):
    with open(vxg, "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    bx, by, bz, _frames, levels, channels, data_type = parsed["main"]
    dtype = np.dtype(TYPES[data_type])
    width = dtype.itemsize * channels
    row = (bx * width + 3) // 4 * 4
    root = [r for r in parsed["records"].values() if r[0] == 0 and r[1] == 0]
    if len(root) != 1:
        sys.exit("%d root records" % len(root))
    raw, _ = volume_oracle.decode_volume_body(root[0][3])
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)[:, :, :bx * width]
    samples = np.ascontiguousarray(rows).view(dtype).reshape(bz, by, bx, channels)
    sums = [0, 0, 0, 0]
    for c in range(channels):
        channel = samples[..., c]
        if dtype.kind == "f":
            # Each sample truncated to an unsigned integer; nothing below 0.
            channel = np.trunc(np.clip(channel.astype(np.float64), 0, None)).astype(np.uint64)
        sums[c] = int(channel.astype(np.uint64).sum(dtype=np.uint64))
    print(" ".join(str(s * 8 ** levels) for s in sums))


def stored(path):
    db = plyvel.DB(path, create_if_missing=False)
    out = []
    for i in range(1, 5):
        value = db.get(("estimatedGrayLevelCh%d" % i).encode())
        out.append("-" if value is None else str(struct.unpack("<Q", value)[0]))
    db.close()
    print(" ".join(out))


def has(path, experiment, word):
    db = plyvel.DB(path, create_if_missing=False)
    print("yes" if db.get(key(experiment, word)) is not None else "no")
    db.close()


# The default colours of mask ids: id i takes entry i % 24, opaque but for
# id 0 (no mask), which stays clear.
PALETTE = [(255, 0, 0), (128, 255, 0), (0, 255, 255), (128, 0, 255), (255, 112, 64), (112, 255, 64),
           (64, 208, 255), (208, 64, 255), (255, 192, 128), (128, 255, 128), (128, 192, 255), (255, 128, 255),
           (255, 192, 0), (0, 255, 64), (0, 64, 255), (255, 0, 192), (255, 255, 64), (64, 255, 160),
           (64, 64, 255), (255, 64, 160), (224, 255, 128), (128, 255, 224), (160, 128, 255), (255, 128, 160)]


def expected_texels(shape):
    ids = np.arange(65536)
    texels = np.zeros((65536, 4), dtype=np.uint8)
    if shape == "default":
        texels[:, :3] = np.array(PALETTE, dtype=np.uint8)[ids % 24]
        texels[1:, 3] = 255
    else:
        texels[:, 0] = ids & 255
        texels[:, 1] = ids >> 8
        texels[:, 2] = 7
        texels[:, 3] = 200
    return texels.tobytes()


def raster(data_type, width, height, body):
    return struct.pack("<4i", data_type, width, height, 1) + body


def putmap(path, experiment, number, shape):
    if shape == "custom":
        value = raster(9, 256, 256, expected_texels("custom"))
    elif shape == "small":
        value = raster(9, 16, 16, bytes(16 * 16 * 4))
    elif shape == "grey":
        value = raster(0, 256, 256, bytes(256 * 256))
    else:
        sys.exit("unknown shape " + shape)
    db = plyvel.DB(path, create_if_missing=False)
    db.put(key(experiment, "maskColorMap::" + number), value)
    db.close()


def checkmap(path, experiment, number, read_back, shape):
    db = plyvel.DB(path, create_if_missing=False)
    value = db.get(key(experiment, "maskColorMap::" + number))
    db.close()
    want = expected_texels(shape)
    problems = []
    if value is None:
        problems.append("no map stored")
    elif value[:16] != struct.pack("<4i", 9, 256, 256, 1) or value[16:] != want:
        problems.append("the stored map is not the %s map (header %r)" % (shape, value[:16]))
    with open(read_back, "rb") as handle:
        texels = handle.read()
    if texels != want:
        first = next((i for i in range(0, min(len(texels), len(want)), 4) if texels[i:i + 4] != want[i:i + 4]), None)
        problems.append("the texture differs from the %s map, first at id %s" % (shape, None if first is None else first // 4))
    if problems:
        sys.exit("\n".join(problems))


def cut(path, full_key):
    db = plyvel.DB(path, create_if_missing=False)
    value = db.get(full_key.encode())
    db.put(full_key.encode(), b"\x05" if value is None else value[:len(value) // 2])
    db.close()


def main():
    args = sys.argv[1:]
    if len(args) >= 5 and args[0] == "put":
        put(args[1], args[2], args[3], args[4], args[5:])
    elif len(args) == 3 and args[0] == "cut":
        cut(args[1], args[2])
    elif len(args) == 2 and args[0] == "grey":
        grey(args[1])
    elif len(args) == 2 and args[0] == "stored":
        stored(args[1])
    elif len(args) == 5 and args[0] == "putmap":
        putmap(args[1], args[2], args[3], args[4])
    elif len(args) == 6 and args[0] == "checkmap":
        checkmap(args[1], args[2], args[3], args[4], args[5])
    elif len(args) == 4 and args[0] == "has":
        has(args[1], args[2], args[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
