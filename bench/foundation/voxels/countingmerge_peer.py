#!/usr/bin/python3
"""The Python peer of countingmerge_bench: prints the median milliseconds of

  countingmerge_peer.py merge CANDIDATES H
      the candidate merge of automatic counting in numpy, its radius queries
      answered by scipy.spatial.cKDTree: duplicates counted with
      numpy.unique, neighbours within 2h by one query_ball_point call,
      overlap weights and votes vectorised, groups opened in descending
      score order (the one loop in Python), vote-weighted means;
  countingmerge_peer.py queries POINTS RADIUS
      cKDTree.query_ball_point of every point at RADIUS in one call, the
      tree built beforehand (not timed);

over float32 (x, y, z) triples (merge) or float64 triples (queries) in a
little-endian file.
"""
import statistics
import sys
import time

import numpy as np
from scipy.spatial import cKDTree


def weight(d, h):
    shared = (4 * h + d) * (np.pi / 12) * (2 * h - d) ** 2
    w = shared / (h * (4 * np.pi / 3) * h * (2 * h) - shared)
    return np.where(d >= 2 * h, 0.0, np.where(d == 0, 1.0, w))


def merge(candidates, h):
    finite = candidates[np.all(np.isfinite(candidates), axis=1)]
    positions, counts = np.unique(finite, axis=0, return_counts=True)
    positions = positions.astype(np.float64)
    counts = counts.astype(np.float64)
    tree = cKDTree(positions)
    neighbours = tree.query_ball_point(positions, 2 * h)
    sizes = np.fromiter((len(n) for n in neighbours), dtype=np.int64, count=len(neighbours))
    i = np.repeat(np.arange(len(positions)), sizes)
    j = np.concatenate([np.asarray(n, dtype=np.int64) for n in neighbours]) if len(neighbours) else i
    d = np.linalg.norm(positions[i] - positions[j], axis=1)
    w = weight(d, h)
    edge = (i != j) & (w > 0.1)
    scores = counts.copy()
    np.add.at(scores, i[edge], counts[j[edge]] * w[edge])
    np.add.at(scores, j[edge], counts[i[edge]] * w[edge])
    order = np.argsort(-scores, kind="stable")
    member = (d < 2 * h) & ((d == 0) | (w > 0.1))
    starts = np.concatenate([[0], np.cumsum(sizes)])
    taken = np.zeros(len(positions), dtype=bool)
    merged = []
    for k in order:
        if taken[k]:
            continue
        lo, hi = starts[k], starts[k + 1]
        members = j[lo:hi][member[lo:hi]]
        taken[members] = True
        c = counts[members]
        merged.append((c[:, None] * positions[members]).sum(axis=0) / c.sum())
    return np.array(merged)


def median_ms(work, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main(argv):
    if argv[1] == "merge":
        candidates = np.fromfile(argv[2], dtype="<f4").reshape(-1, 3)
        h = float(argv[3])
        print("%.4f" % median_ms(lambda: merge(candidates, h), 3))
    else:
        points = np.fromfile(argv[2], dtype="<f8").reshape(-1, 3)
        radius = float(argv[3])
        tree = cKDTree(points)
        print("%.4f" % median_ms(lambda: tree.query_ball_point(points, radius), 5))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
