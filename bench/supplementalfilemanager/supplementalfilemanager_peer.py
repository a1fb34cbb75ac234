#!/usr/bin/python3
"""The Python peer of supplementalfilemanager_bench.

  supplementalfilemanager_peer.py make FILE
      writes a 1920 x 1080 RGB PNG of pseudo-random blocks with PIL.
  supplementalfilemanager_peer.py show FILE RUNS
      each run: PIL opens and decodes FILE, numpy flips its rows and pads it
      with zero bands to the 3:2 canvas the room display shows.

Prints the median milliseconds of a run (show) or "ok" (make).
"""
import statistics
import sys
import time

import numpy as np
from PIL import Image


def make(path):
    rng = np.random.default_rng(5)
    blocks = rng.integers(0, 256, size=(135, 240, 3), dtype=np.uint8)
    # Blocks of 8 x 8 pixels with some noise: a slide compresses like this.
    image = np.repeat(np.repeat(blocks, 8, axis=0), 8, axis=1)
    image ^= rng.integers(0, 8, size=image.shape, dtype=np.uint8)
    Image.fromarray(image, "RGB").save(path)
    print("ok")


def show_once(path):
    pixels = np.asarray(Image.open(path).convert("RGB"))
    h, w, c = pixels.shape
    if np.float32(w) / np.float32(h) >= np.float32(1.5):
        cw, ch = w, int(np.float32(w) * np.float32(0.6666667))
    else:
        cw, ch = int(np.float32(h) * np.float32(1.5)), h
    canvas = np.zeros((ch, cw, c), dtype=np.uint8)
    x = (cw - w) // 2
    y = int(np.float32(ch - h) * np.float32(0.5))
    canvas[y:y + h, x:x + w] = pixels[::-1]
    return canvas


def show(path, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        show_once(path)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.4f" % statistics.median(times))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        show(sys.argv[2], int(sys.argv[3]))
