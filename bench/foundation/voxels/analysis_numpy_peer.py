#!/usr/bin/python3
"""The numpy peer of analysispasses_bench: the median milliseconds of
numpy.histogram (256 bins) or numpy.bincount (mask-sized, 65,536 counters)
over a raw uint16 file of the view's voxels.

  analysis_numpy_peer.py histogram|bincount RAW
"""
import statistics
import sys
import time

import numpy


def main(argv):
    voxels = numpy.fromfile(argv[2], dtype="<u2")
    times = []
    for _ in range(7):
        start = time.perf_counter()
        if argv[1] == "histogram":
            numpy.histogram(voxels, bins=256, range=(0, 65536))
        else:
            numpy.bincount(voxels, minlength=65536)
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
