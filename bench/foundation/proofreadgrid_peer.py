#!/usr/bin/python3
"""The numpy peer of proofreadgrid_bench: the median milliseconds of
numpy.histogramdd of the bench's points over the grid the engine built
(the regions' corners along each axis and the box's upper face as edges).

  proofreadgrid_peer.py POINTS EDGES
      POINTS: float32 x, y, z per point; EDGES: JSON, three lists of edges
"""
import json
import statistics
import sys
import time

import numpy


def main(argv):
    points = numpy.fromfile(argv[1], dtype="<f4").reshape(-1, 3)
    with open(argv[2]) as f:
        edges = [numpy.array(axis, dtype=numpy.float64) for axis in json.load(f)]
    times = []
    for _ in range(9):
        start = time.perf_counter()
        counts, _ = numpy.histogramdd(points, bins=edges)
        times.append((time.perf_counter() - start) * 1000)
    if int(counts.sum()) != len(points):
        print("0")
        return 1
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
