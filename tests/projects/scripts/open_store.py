"""The stored records a voxel project reads and writes when it opens, seen
from outside the engine: LevelDB through plyvel, values built and parsed here
with struct, and the volume file read with the independent container parser
of tests/projectfileio/scripts/volume_oracle.py.

Value forms: an int32 counter is its four raw little-endian bytes; a list is
its little-endian uint32 count followed by the entries (int32, or four
float32 for a plane); a grey estimate is eight little-endian bytes. Keys are
"<experiment>::<key>"; the grey estimates are full keys.

  open_store.py put DB EXP KEY KIND VALUES...  store one key; KIND is "int"
                                               (a counter), "ints" (a list)
                                               or "planes" (VALUES are
                                               groups of four floats)
  open_store.py grey VXG                       print the four sums of the
                                               root block's channels times
                                               8^h, h the octree height
  open_store.py stored DB                      print the four stored grey
                                               estimates ("-" when absent)
  open_store.py has DB EXP KEY                 print "yes" or "no"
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


def main():
    args = sys.argv[1:]
    if len(args) >= 5 and args[0] == "put":
        put(args[1], args[2], args[3], args[4], args[5:])
    elif len(args) == 2 and args[0] == "grey":
        grey(args[1])
    elif len(args) == 2 and args[0] == "stored":
        stored(args[1])
    elif len(args) == 4 and args[0] == "has":
        has(args[1], args[2], args[3])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
