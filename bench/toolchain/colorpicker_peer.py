#!/usr/bin/python3
"""The numpy peer of colorpicker_bench: the median milliseconds of the
picker's colour formula, vectorised, over the bench's cursor positions
(clamped to the square, saturation (x + 1) / 2, darkness 0.5 - y, the
smoothstep over 0.05 to 0.95) for the hue of slider position HUE, in
float32 as the engine computes it.

  colorpicker_peer.py PATH HUE
      PATH: float32 x, y per position
"""
import statistics
import sys
import time

import numpy as np


def hue_colour(h):
    a = np.float32(6.0 * h)
    k = np.array([0.0, 4.0, 2.0], dtype=np.float32)
    return np.clip(np.abs(np.mod(a + k, 6.0) - 3.0) - 1.0, 0.0, 1.0).astype(np.float32)


def edge_step(t):
    u = np.clip((t - np.float32(0.05)) * np.float32(1.1111112), 0.0, 1.0)
    return u * u * (np.float32(3.0) - np.float32(2.0) * u)


def main(argv):
    xy = np.fromfile(argv[1], dtype="<f4").reshape(-1, 2)
    hue = hue_colour(float(argv[2]))
    times = []
    for _ in range(9):
        start = time.perf_counter()
        x = np.clip(xy[:, 0], -1.0, 1.0)
        y = np.clip(xy[:, 1], -0.5, 0.5)
        s = edge_step((x + np.float32(1.0)) * np.float32(0.5))[:, None]
        keep = (np.float32(1.0) - edge_step(np.float32(0.5) - y))[:, None]
        picked = (np.float32(1.0) + s * (hue - np.float32(1.0))) * keep
        times.append((time.perf_counter() - start) * 1000)
    if picked.shape != (len(xy), 3) or not np.isfinite(picked).all():
        print("0")
        return 1
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
