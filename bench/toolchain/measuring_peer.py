#!/usr/bin/python3
"""The Python peer of measuring_bench: prints the median milliseconds of

  measuring_peer.py drag POINTS CUMULATIVE
      one drag frame's re-measuring of a polyline in numpy: the segment
      lengths np.linalg.norm(np.diff(points)) and their running sum
      np.cumsum, in float32, over POINTS (median of 20 passes). First checks
      that the running sum is the engine's CUMULATIVE lengths (float32
      sums of float32 lengths differ by rounding only); prints 0 (and exits
      1) when it is not.
  measuring_peer.py hover ANCHORS QUERIES EXPECTED
      one scipy.spatial.cKDTree.query per frame over the room positions of
      ANCHORS, the tree built beforehand (not timed), every position of
      QUERIES in turn; the median of 5 passes divided by the number of
      positions. First checks that where the engine found an anchor within
      the hover distance (EXPECTED, NaN where none) the tree's nearest is
      at the same distance, and that elsewhere none is within it.

over little-endian float32 (x, y, z) triples (CUMULATIVE: float32 values).
"""
import statistics
import sys
import time

import numpy as np
from scipy.spatial import cKDTree

HOVER_DISTANCE = 0.01


def triples(path, dtype=np.float32):
    return np.fromfile(path, dtype="<f4").reshape(-1, 3).astype(dtype)


def median_ms(work, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def remeasure(points):
    segments = np.linalg.norm(np.diff(points, axis=0), axis=1)
    return np.concatenate(([np.float32(0)], np.cumsum(segments, dtype=np.float32)))


def drag(points_path, cumulative_path):
    points = triples(points_path)
    theirs = np.fromfile(cumulative_path, dtype="<f4")
    ours = remeasure(points)
    if len(ours) != len(theirs) or not np.allclose(ours, theirs, rtol=1e-4, atol=1e-4):
        print("0")
        return 1
    print("%.6f" % median_ms(lambda: remeasure(points), 20))
    return 0


def hover(anchors_path, queries_path, expected_path):
    anchors, queries = triples(anchors_path, np.float64), triples(queries_path, np.float64)
    expected = triples(expected_path, np.float64)
    tree = cKDTree(anchors)
    distances, _ = tree.query(queries)
    found = ~np.isnan(expected[:, 0])
    theirs = np.linalg.norm(expected[found] - queries[found], axis=1)
    within = distances < HOVER_DISTANCE
    # Found by both, at the same distance; a miss is no anchor within reach
    # (rounding at the very edge aside).
    if (not np.allclose(distances[found], theirs, rtol=1e-4, atol=1e-6) or
            np.any(within[~found] & (distances[~found] < HOVER_DISTANCE * 0.999))):
        print("0")
        return 1

    def frames():
        for q in queries:
            tree.query(q)

    print("%.6f" % (median_ms(frames, 5) / len(queries)))
    return 0


def main(argv):
    if len(argv) == 4 and argv[1] == "drag":
        return drag(argv[2], argv[3])
    if len(argv) == 5 and argv[1] == "hover":
        return hover(argv[2], argv[3], argv[4])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
