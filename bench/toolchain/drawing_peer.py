#!/usr/bin/python3
"""The Python peer of drawing_bench: prints the median milliseconds of

  drawing_peer.py ball NODES PER_STROKE RADIUS TIPS EXPECTED
      one scipy.spatial.cKDTree.query_ball_point per frame, as the eraser
      asks once a frame: every position of TIPS in turn with RADIUS, over a
      tree of NODES built beforehand (not timed); the median of 5 passes
      divided by the number of positions. First checks that the strokes of
      the nodes found at each position (node number // PER_STROKE) are just
      the stroke EXPECTED names for it, or none where it holds -1; prints 0
      (and exits 1) when they are not.
  drawing_peer.py build NODES
      building the cKDTree of NODES (median of 5).

over little-endian float32 (x, y, z) triples and int32 stroke numbers.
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


def frames(tree, tips, radius):
    for tip in tips:
        tree.query_ball_point(tip, radius)


def main(argv):
    if len(argv) == 7 and argv[1] == "ball":
        nodes, per_stroke, radius = triples(argv[2]), int(argv[3]), float(argv[4])
        tips, expected = triples(argv[5]), np.fromfile(argv[6], dtype="<i4")
        tree = cKDTree(nodes)
        if len(expected) != len(tips) or len(tips) == 0:
            print("0")
            return 1
        for tip, stroke in zip(tips, expected):
            found = {i // per_stroke for i in tree.query_ball_point(tip, radius)}
            if found != ({int(stroke)} if stroke >= 0 else set()):
                print("0")
                return 1
        print("%.6f" % (median_ms(lambda: frames(tree, tips, radius)) / len(tips)))
        return 0
    if len(argv) == 3 and argv[1] == "build":
        nodes = triples(argv[2])
        print("%.6f" % median_ms(lambda: cKDTree(nodes)))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
