#!/usr/bin/python3
"""The Sholl bench's peer, timed in the same run.

usage: sholl_peer.py POINTS.raw EDGES.raw SPACING SPHERES
POINTS.raw holds float64 triples (vertex positions by index, the origin at
index 0); EDGES.raw int64 pairs (child index, parent index), one tree. Times
a numpy-vectorised count of the same edges in float32: every edge's length,
the ceilings of both ends' distances times the reciprocal of the spacing,
the crossings per sphere through a difference array, and the total. Prints
the median milliseconds of 7 runs.
"""
import statistics
import sys
import time

import numpy as np


def count(points, edges, spacing, spheres):
    p = points.astype(np.float32)
    a, b = p[edges[:, 0]], p[edges[:, 1]]
    length = float(np.sqrt(((a - b) ** 2).sum(axis=1, dtype=np.float32)).astype(np.float64).sum())
    inv = np.float32(1) / np.float32(spacing)
    da = np.ceil(np.sqrt(((a - p[0]) ** 2).sum(axis=1, dtype=np.float32)) * inv)
    db = np.ceil(np.sqrt(((b - p[0]) ** 2).sum(axis=1, dtype=np.float32)) * inv)
    lo = np.maximum(np.minimum(da, db), 1).astype(np.int64)
    hi = np.maximum(da, db).astype(np.int64)
    keep = hi > lo
    total = int((hi - lo)[keep].sum())
    diff = np.zeros(int(hi.max()) + 2, dtype=np.int64)
    np.add.at(diff, lo[keep], 1)
    np.add.at(diff, hi[keep], -1)
    rows = np.cumsum(diff)[1:spheres + 1]
    return length, total, rows


def main(argv):
    if len(argv) < 5:
        sys.exit(__doc__)
    points = np.fromfile(argv[1], dtype="<f8").reshape(-1, 3)
    edges = np.fromfile(argv[2], dtype="<i8").reshape(-1, 2)
    spacing, spheres = float(argv[3]), int(argv[4])
    times = []
    for _ in range(7):
        start = time.perf_counter()
        count(points, edges, spacing, spheres)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main(sys.argv)
