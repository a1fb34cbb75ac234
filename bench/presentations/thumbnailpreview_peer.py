#!/usr/bin/python3
"""The Python peer of thumbnailpreview_bench.

  thumbnailpreview_peer.py make DIR COUNT
      writes COUNT narration thumbnails as a narration stores them (a
      serialised raster: int32 type 6 (RGB8), int32 x, y, z, then the rows
      bottom first) of 160 x 90 pseudo-random pixels, DIR/thumb<k>.raster.
  thumbnailpreview_peer.py refresh DIR COUNT RUNS
      each run: every thumbnail read, decoded by PIL from its bytes and
      turned upright (its rows flipped), its RGB bytes taken.

Prints the median milliseconds of a run (refresh) or "ok" (make).
"""
import os
import statistics
import struct
import sys
import time

import numpy as np
from PIL import Image

RGB8 = 6
WIDTH, HEIGHT = 160, 90


def make(folder, count):
    rng = np.random.default_rng(7)
    os.makedirs(folder, exist_ok=True)
    for k in range(count):
        pixels = rng.integers(0, 256, size=(HEIGHT, WIDTH, 3), dtype=np.uint8)
        with open(os.path.join(folder, "thumb%d.raster" % k), "wb") as out:
            out.write(struct.pack("<4i", RGB8, WIDTH, HEIGHT, 1) + pixels.tobytes())
    print("ok")


def refresh_once(folder, count):
    pictures = []
    for k in range(count):
        with open(os.path.join(folder, "thumb%d.raster" % k), "rb") as f:
            data = f.read()
        kind, x, y, z = struct.unpack_from("<4i", data)
        if kind != RGB8 or z != 1:
            raise ValueError("thumb%d is not an RGB picture" % k)
        image = Image.frombytes("RGB", (x, y), data[16:16 + x * y * 3])
        pictures.append(image.transpose(Image.Transpose.FLIP_TOP_BOTTOM).tobytes())
    return pictures


def refresh(folder, count, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        refresh_once(folder, count)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.4f" % statistics.median(times))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3]))
    else:
        refresh(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
