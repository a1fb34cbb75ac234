#!/usr/bin/python3
"""The numpy peer of countingmask_bench: the median milliseconds of writing
the points strictly inside a box into a zero uint16 array of the brick size
(the points' voxels set to 1), selection included.

  display_mask_peer.py POINTS MIN MAX B
      POINTS: float32 x, y, z per point; MIN, MAX the box as x,y,z; B the
      brick size as x,y,z.
"""
import statistics
import sys
import time

import numpy


def vec(text, kind=float):
    return numpy.array([kind(v) for v in text.split(',')])


def scatter(points, lo, hi, block):
    inside = numpy.all((points > lo) & (points < hi), axis=1)
    voxel = numpy.floor((points[inside] - lo) / ((hi - lo) / block)).astype(numpy.int64)
    keep = numpy.all((voxel >= 0) & (voxel < block), axis=1)
    voxel = voxel[keep]
    mask = numpy.zeros((block[2], block[1], block[0]), numpy.uint16)
    mask[voxel[:, 2], voxel[:, 1], voxel[:, 0]] = 1
    return mask


def main(argv):
    points = numpy.fromfile(argv[1], dtype="<f4").reshape(-1, 3)
    lo, hi, block = vec(argv[2]).astype(numpy.float32), vec(argv[3]).astype(numpy.float32), vec(argv[4], int)
    times = []
    for _ in range(9):
        start = time.perf_counter()
        scatter(points, lo, hi, block)
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
