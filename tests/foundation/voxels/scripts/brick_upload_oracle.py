"""Oracle for brick texture uploads.

write DIR: random rasters of every raster type, in the raster's layout
(rows padded to 4 bytes), listed in DIR/cases.txt as "type x y z".
check DIR: compares each DIR/<type>.read (the texture read back with pack
alignment 1) with what numpy expects the GPU to hold; prints every mismatch
and exits 1 when there is one.
"""
import os
import sys

import numpy as np

# type id: (numpy sample type of the raster, channels)
TYPES = {
    0: (np.uint8, 1), 1: (np.uint16, 1), 2: (np.uint32, 1),
    3: (np.uint8, 2), 4: (np.uint16, 2), 5: (np.uint32, 2),
    6: (np.uint8, 3), 7: (np.uint16, 3), 8: (np.uint32, 3),
    9: (np.uint8, 4), 10: (np.uint16, 4), 11: (np.uint32, 4),
    12: (np.float32, 1), 13: (np.float32, 2), 14: (np.float32, 3), 15: (np.float32, 4),
    16: (np.float16, 1), 17: (np.float16, 2), 18: (np.float16, 3), 19: (np.float16, 4),
}
# Odd sizes, so that most row lengths need padding.
SIZE = (5, 3, 2)


def random_samples(rng, dtype, count):
    if dtype == np.float32:
        return rng.uniform(-1000.0, 1000.0, count).astype(np.float32)
    if dtype == np.float16:
        bits = rng.integers(0, 1 << 16, count, dtype=np.uint32).astype(np.uint16)
        values = bits.view(np.float16)
        # NaN payloads need not survive the driver; infinities and
        # subnormals must.
        values[np.isnan(values)] = np.float16(0.5)
        return values
    info = np.iinfo(dtype)
    return rng.integers(0, int(info.max) + 1, count, dtype=np.uint64).astype(dtype)


def padded(samples, dtype, channels):
    x, y, z = SIZE
    row = samples.reshape(z * y, x * channels).view(np.uint8).reshape(z * y, -1)
    pad = (-row.shape[1]) % 4
    return np.hstack([row, np.zeros((z * y, pad), np.uint8)]).tobytes()


def write(folder):
    rng = np.random.default_rng(20261217)
    with open(os.path.join(folder, "cases.txt"), "w") as cases:
        for type_id, (dtype, channels) in TYPES.items():
            samples = random_samples(rng, dtype, SIZE[0] * SIZE[1] * SIZE[2] * channels)
            np.save(os.path.join(folder, "%d.npy" % type_id), samples)
            with open(os.path.join(folder, "%d.raw" % type_id), "wb") as raw:
                raw.write(padded(samples, dtype, channels))
            cases.write("%d %d %d %d\n" % ((type_id,) + SIZE))


def check(folder):
    failures = 0
    for type_id, (dtype, channels) in TYPES.items():
        samples = np.load(os.path.join(folder, "%d.npy" % type_id))
        with open(os.path.join(folder, "%d.read" % type_id), "rb") as read:
            data = read.read()
        if type_id == 5:
            # Two 32-bit channels are stored as 16-bit normalised ones.
            got = np.frombuffer(data, np.uint16).astype(np.int64)
            want = np.rint(samples.astype(np.float64) * 65535.0 / 4294967295.0).astype(np.int64)
            bad = np.abs(got - want) > 1 if got.shape == want.shape else True
        else:
            got = np.frombuffer(data, np.uint8)
            want = samples.view(np.uint8)
            bad = got != want if got.shape == want.shape else True
        if np.any(bad):
            failures += 1
            print("type %d: read back %d bytes, %s" % (type_id, len(data),
                  "differs at %d samples" % int(np.count_nonzero(bad)) if not isinstance(bad, bool) else "wrong length"))
    return 1 if failures else 0


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
        sys.exit(0)
    sys.exit(check(sys.argv[2]))
