#!/usr/bin/python3
"""The Python peer of similaritytransform_bench: prints the median
milliseconds of one skimage SimilarityTransform(dimensionality=3).estimate
over the pairs of PAIRS (little-endian float32 x, y, z of the first and of
the second point of each pair), over 200 calls. First checks that the
estimate carries the first points onto the second ones within 0.1; prints
0 (and exits 1) when it does not.

  similaritytransform_peer.py PAIRS
"""
import statistics
import sys
import time

import numpy as np
from skimage.transform import SimilarityTransform


def main():
    data = np.fromfile(sys.argv[1], "<f4").reshape(-1, 6).astype(np.float64)
    a, b = data[:, :3], data[:, 3:]
    t = SimilarityTransform(dimensionality=3)
    if not t.estimate(a, b) or np.abs(t(a) - b).max() > 0.1:
        print(0)
        sys.exit(1)
    times = []
    for _ in range(200):
        start = time.perf_counter()
        SimilarityTransform(dimensionality=3).estimate(a, b)
        times.append(time.perf_counter() - start)
    print(1000.0 * statistics.median(times))


if __name__ == "__main__":
    main()
