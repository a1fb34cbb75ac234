#!/usr/bin/python3
"""numpy's vectorised ray test of the tablet's screen over the rays in a
file of float32 records (origin 3, direction 3), against one tablet pose
(rotation columns 9, position 3, scale 1) at the file's start. Prints the
seconds one pass over all rays took (the median of `passes`).

Usage: tablet_intersect_numpy.py RAYS_FILE PASSES
"""
import sys
import time

import numpy as np


def main():
    data = np.fromfile(sys.argv[1], dtype=np.float32)
    passes = int(sys.argv[2])
    pose, rays = data[:13].astype(np.float64), data[13:].reshape(-1, 6).astype(np.float64)
    r = pose[:9].reshape(3, 3).T
    p, s = pose[9:12], pose[12]
    times = []
    for _ in range(passes):
        start = time.perf_counter()
        o, d = rays[:, :3], rays[:, 3:]
        d = d / np.linalg.norm(d, axis=1, keepdims=True)
        a, n, b = r[:, 0], r[:, 1], r[:, 2]
        origin = p + s * (0.0225 * a + 0.01 * b)
        width, height, margin = s * 0.415, s * 0.30, s * 0.01125
        den = d @ n
        t = ((origin - o) @ n) / np.where(den > 1e-5, den, 1.0)
        q = o + t[:, None] * d - origin
        along, up = q @ a, q @ b
        hit = (den > 1e-5) & (t >= 0) & (along > -margin) & (along < width + margin) & (up > 0) & (up < height)
        u = np.where(hit, 2 * along / width - 1, 0.0)
        v = np.where(hit, 2 * up / height - 1, 0.0)
        times.append(time.perf_counter() - start)
        assert u.shape == v.shape
    print(sorted(times)[len(times) // 2])


if __name__ == '__main__':
    main()
