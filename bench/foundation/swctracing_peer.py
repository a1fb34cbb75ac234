#!/usr/bin/python3
"""The assisted-tracing bench's peer, timed in the same run.

usage: swctracing_peer.py pairs POINTS.raw RADIUS
       swctracing_peer.py path POINTS.raw RADIUS SOURCE TARGET
POINTS.raw holds float64 triples. "pairs" times scipy's cKDTree.query_pairs
over the points (the tree built each time, as the engine's recalculation
builds its own); "path" times scipy.sparse.csgraph.dijkstra from SOURCE
over the graph of those pairs weighted by distance (the graph built once),
its answer read at TARGET. Prints the median milliseconds of 7 runs.
"""
import statistics
import sys
import time

import numpy as np
from scipy.sparse import coo_matrix
from scipy.sparse.csgraph import dijkstra
from scipy.spatial import cKDTree


def median_ms(work, runs=7):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    points = np.fromfile(argv[2], dtype="<f8").reshape(-1, 3)
    radius = float(argv[3])
    if argv[1] == "pairs":
        print("%.3f" % median_ms(lambda: cKDTree(points).query_pairs(radius, output_type="ndarray")))
    elif argv[1] == "path":
        pairs = cKDTree(points).query_pairs(radius, output_type="ndarray")
        weights = np.linalg.norm(points[pairs[:, 0]] - points[pairs[:, 1]], axis=1)
        n = len(points)
        graph = coo_matrix((weights, (pairs[:, 0], pairs[:, 1])), shape=(n, n)).tocsr()
        source, target = int(argv[4]), int(argv[5])
        print("%.3f" % median_ms(lambda: dijkstra(graph, directed=False, indices=source)[target]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
