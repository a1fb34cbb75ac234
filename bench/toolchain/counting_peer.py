#!/usr/bin/python3
"""The Python peer of counting_bench: prints the median milliseconds of

  counting_peer.py query POINTS QUERIES EXPECTED
      one scipy.spatial.cKDTree.query per frame, as the eraser cursor asks
      once a frame: every position of QUERIES in turn, over a tree of
      POINTS built beforehand (not timed); the median of 5 passes divided
      by the number of positions. First checks that the tree's nearest
      distance at each position is the distance to the engine's answer in
      EXPECTED; prints 0 (and exits 1) when one is not.
  counting_peer.py build POINTS
      building the cKDTree of POINTS (median of 5).

over little-endian float32 (x, y, z) triples.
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


def frames(tree, queries):
    for q in queries:
        tree.query(q)


def main(argv):
    if len(argv) == 5 and argv[1] == "query":
        points, queries, expected = triples(argv[2]), triples(argv[3]), triples(argv[4])
        tree = cKDTree(points)
        distances, _ = tree.query(queries)
        theirs = np.linalg.norm(expected - queries, axis=1)
        # The engine compares float32 distances: equal within their rounding.
        if len(expected) != len(queries) or not np.allclose(distances, theirs, rtol=1e-5, atol=1e-5):
            print("0")
            return 1
        print("%.6f" % (median_ms(lambda: frames(tree, queries)) / len(queries)))
        return 0
    if len(argv) == 3 and argv[1] == "build":
        points = triples(argv[2])
        print("%.6f" % median_ms(lambda: cKDTree(points)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
