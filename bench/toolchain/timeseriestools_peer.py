#!/usr/bin/python3
"""The Python peer of timeseriestools_bench: prints the median milliseconds
per position of

  timeseriestools_peer.py nearest POINTS QUERIES EXPECTED
      scipy.spatial.cKDTree.query of each position of QUERIES in turn over a
      tree of POINTS built beforehand; first checks that the nearest
      distance at each position is the distance to the engine's answer in
      EXPECTED.
  timeseriestools_peer.py ball POINTS QUERIES PICKED RADIUS
      cKDTree.query_ball_point of each position with RADIUS; first checks
      that the ball is empty exactly where the engine picked nothing
      (PICKED holds 1e30 there) and holds the engine's pick otherwise.

over little-endian float32 (x, y, z) triples. Prints 0 and exits 1 when the
answers differ.
"""
import statistics
import sys
import time

import numpy as np
from scipy.spatial import cKDTree


def triples(path):
    return np.fromfile(path, dtype="<f4").reshape(-1, 3).astype(np.float64)


def median_ms(work, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main(argv):
    if len(argv) == 5 and argv[1] == "nearest":
        points, queries, expected = triples(argv[2]), triples(argv[3]), triples(argv[4])
        tree = cKDTree(points)
        distances, _ = tree.query(queries)
        theirs = np.linalg.norm(expected - queries, axis=1)
        if len(expected) != len(queries) or not np.allclose(distances, theirs, rtol=1e-5, atol=1e-5):
            print("0")
            return 1
        print("%.6f" % (median_ms(lambda: [tree.query(q) for q in queries]) / len(queries)))
        return 0
    if len(argv) == 6 and argv[1] == "ball":
        points, queries, picked = triples(argv[2]), triples(argv[3]), triples(argv[4])
        radius = float(argv[5])
        tree = cKDTree(points)
        for q, p in zip(queries, picked):
            ball = tree.query_ball_point(q, radius)
            if p[0] > 1e29:
                # Near the rim float32 and float64 may differ.
                if ball and np.min(np.linalg.norm(points[ball] - q, axis=1)) < radius * (1 - 1e-5):
                    print("0")
                    return 1
            elif not any(np.allclose(points[i], p, atol=1e-4) for i in ball):
                print("0")
                return 1
        print("%.6f" % (median_ms(lambda: [tree.query_ball_point(q, radius) for q in queries]) / len(queries)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
