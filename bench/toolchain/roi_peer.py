#!/usr/bin/python3
"""The Python peer of roi_bench's paint frame: prints the median
milliseconds of

  roi_peer.py paint RADIUS
      one painted ball as numpy would paint it: skimage.draw.ellipsoid of
      RADIUS voxels and the assignment of its voxels to label 3 in a
      128^3 uint16 array at a fresh centre each frame (1,000 centres),
      the median of 5 passes divided by the number of frames. First checks
      that the ball holds the voxels within RADIUS of its centre; prints 0
      (and exits 1) when it does not.
"""
import statistics
import sys
import time

import numpy as np
from skimage.draw import ellipsoid

SIZE = 128
FRAMES = 1000


def main(argv):
    radius = float(argv[2])
    ball = ellipsoid(radius, radius, radius)
    r = np.arange(ball.shape[0]) - (ball.shape[0] - 1) / 2
    z, y, x = np.meshgrid(r, r, r, indexing="ij")
    if not np.array_equal(ball, (x / radius) ** 2 + (y / radius) ** 2 + (z / radius) ** 2 <= 1.0):
        print(0)
        return 1
    extent = ball.shape[0]
    rng = np.random.default_rng(2161)
    corners = rng.integers(0, SIZE - extent, size=(FRAMES, 3))
    mask = np.zeros((SIZE, SIZE, SIZE), dtype=np.uint16)

    def frames():
        for c in corners:
            ball_now = ellipsoid(radius, radius, radius)
            view = mask[c[0]:c[0] + extent, c[1]:c[1] + extent, c[2]:c[2] + extent]
            view[ball_now] = 3

    times = []
    for _ in range(5):
        start = time.perf_counter()
        frames()
        times.append((time.perf_counter() - start) * 1000)
    print(statistics.median(times) / FRAMES)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
