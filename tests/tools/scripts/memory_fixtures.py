#!/usr/bin/python3
"""Larger 16-bit series for the conversion's memory tests, written one
plane at a time so that the writer holds no more than a plane.

  memory_fixtures.py tiff FILE X Y Z   one multi-page TIFF (tifffile)
  memory_fixtures.py png DIR X Y Z     one PNG per plane, plane_000.png ...

The voxels are noise: LZ4 cannot shrink them, so every compressed block is
as large as the store allows for, the worst case for the budget.
"""
import os
import sys

import numpy as np


def planes(x, y, z):
    rng = np.random.default_rng(5)
    for _ in range(z):
        yield rng.integers(0, 65535, size=(y, x), dtype=np.uint16)


def main():
    mode, target = sys.argv[1], sys.argv[2]
    x, y, z = (int(v) for v in sys.argv[3:6])
    if mode == "tiff":
        import tifffile

        with tifffile.TiffWriter(target, bigtiff=x * y * z * 2 > 3_900_000_000) as writer:
            for plane in planes(x, y, z):
                writer.write(plane, contiguous=True, photometric="minisblack")
    elif mode == "png":
        from PIL import Image

        os.makedirs(target, exist_ok=True)
        for index, plane in enumerate(planes(x, y, z)):
            Image.fromarray(plane.astype("<u2"), mode="I;16").save(
                os.path.join(target, "plane_%03d.png" % index), compress_level=1)
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
