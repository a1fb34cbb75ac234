#!/usr/bin/python3
"""The PIL peer of thumbnails_bench.

  thumbnails_peer.py write DIR COUNT
      writes COUNT 135 x 135 RGBA PNGs (a gradient under seeded noise, as
      photographs of a volume compress) as DIR/thumb_NNNN.png.
  thumbnails_peer.py decode DIR COUNT RUNS
      each run: the COUNT files, already in memory, decoded by PIL into
      RGBA pixels. Prints the median milliseconds of a run.
"""
import io
import os
import statistics
import sys
import time

import numpy as np
from PIL import Image

K_EDGE = 135


def name(folder, i):
    return os.path.join(folder, "thumb_%04d.png" % i)


def write(folder, count):
    y, x = np.mgrid[0:K_EDGE, 0:K_EDGE]
    for i in range(count):
        rng = np.random.default_rng(i)
        base = np.stack([x + i, y * 2, (x + y + i) % 256, np.full_like(x, 255)], axis=-1)
        noise = rng.integers(-12, 13, size=base.shape)
        noise[:, :, 3] = 0
        pixels = np.clip(base % 256 + noise, 0, 255).astype(np.uint8)
        Image.fromarray(pixels, "RGBA").save(name(folder, i), format="PNG")


def decode(folder, count, runs):
    files = []
    for i in range(count):
        with open(name(folder, i), "rb") as f:
            files.append(f.read())
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for data in files:
            with Image.open(io.BytesIO(data)) as image:
                pixels = image.convert("RGBA").tobytes()
            if len(pixels) != K_EDGE * K_EDGE * 4:
                raise SystemExit("a thumbnail did not decode")
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))


def main():
    if sys.argv[1] == "write":
        write(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "decode":
        decode(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    else:
        raise SystemExit("unknown mode " + sys.argv[1])


if __name__ == "__main__":
    main()
