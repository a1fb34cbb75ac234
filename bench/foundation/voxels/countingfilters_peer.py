#!/usr/bin/python3
"""The scipy peer of countingfilters_bench: the median milliseconds of one
counting tile's filter done with scipy.ndimage on the same voxels.

  countingfilters_peer.py smooth RAW NX NY NZ TAPS THRESHOLD
      threshold, a box of TAPS along x, y and z (three correlate1d, each
      result rounded to 8 bits as the GPU stores it)
  countingfilters_peer.py distance RAW NX NY NZ THRESHOLD
      objects at or above the threshold, distance_transform_edt and the
      8-bit mapping of the distance map

RAW holds uint8 voxels, x fastest.
"""
import statistics
import sys
import time

import numpy
from scipy import ndimage


def to_byte(values):
    return numpy.clip(numpy.floor(255.0 * values + 0.5), 0, 255).astype(numpy.uint8)


def smooth(image, taps, threshold):
    f = image.astype(numpy.float32) / numpy.float32(255.0)
    f[f < numpy.float32(threshold)] = 0.0
    weights = numpy.full(taps, 1.0 / taps, dtype=numpy.float32)
    for axis in (2, 1, 0):
        f = to_byte(ndimage.correlate1d(f, weights, axis=axis, mode="nearest")).astype(numpy.float32) / 255.0
    return f


def distance(image, threshold):
    objects = image >= max(1, int(numpy.floor(255.0 * threshold + 0.5)))
    d = ndimage.distance_transform_edt(objects)
    code = numpy.minimum(254, numpy.floor(d + 0.5))
    return numpy.where(objects, 128 + numpy.minimum(127, code), 0).astype(numpy.uint8)


def main(argv):
    if len(argv) < 7 or argv[1] not in ("smooth", "distance"):
        sys.stderr.write(__doc__)
        return 2
    size = [int(v) for v in argv[3:6]]
    image = numpy.fromfile(argv[2], dtype=numpy.uint8).reshape(size[2], size[1], size[0])
    if argv[1] == "smooth":
        work = lambda: smooth(image, int(argv[6]), float(argv[7]))
    else:
        work = lambda: distance(image, float(argv[6]))
    times = []
    for _ in range(7):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
