#!/usr/bin/python3
"""The scipy peer of autocount_bench: the whole automatic count of a volume
as docs/autocounting.md describes it, tile by tile (bricks of BLOCK voxels):
threshold and box smoothing (scipy.ndimage.correlate1d, rounded to 8 bits
after each axis), the objects' distance map (distance_transform_edt with
the voxel size), peaks by scipy.ndimage.maximum_filter over the climbers'
window (plateaus reduced to their centre by ndimage.label and
center_of_mass), then the merge of all tiles' candidates with a cKDTree
and the spheres' overlap weight. Prints the median milliseconds of REPEATS
runs and, with --points, the merged points' count on a second line.

  autocount_peer.py RAW EDGE BLOCK VX VY VZ KERNEL THRESHOLD REPEATS [--points]
      RAW: EDGE^3 uint8 voxels, x fastest. KERNEL: the object size,
      physical. THRESHOLD: normalised.
"""
import math
import statistics
import sys
import time

import numpy
from scipy import ndimage
from scipy.spatial import cKDTree


def overlap_weight(d, h):
    d = numpy.asarray(d, dtype=numpy.float64)
    shared = (4 * h + d) * (math.pi / 12) * (2 * h - d) ** 2
    w = shared / (h * (4 * math.pi / 3) * h * 2 * h - shared)
    return numpy.where(d >= 2 * h, 0.0, numpy.where(d == 0, 1.0, w))


def tile_candidates(tile, voxel, kernel_voxels, threshold):
    """Candidate points of one tile, in its voxels (x, y, z), voxel centres."""
    taps = [int(max(k, 1.0)) // 2 * 2 + 1 for k in kernel_voxels]
    stride = [max(1, int(max(k, 1.0))) for k in kernel_voxels]
    f = tile.astype(numpy.float32) / numpy.float32(255.0)
    f[f < threshold] = 0
    p = f
    # Arrays are z, y, x: x is axis 2.
    for axis, k in ((2, taps[0]), (1, taps[1]), (0, taps[2])):
        p = numpy.floor(255.0 * ndimage.correlate1d(p, numpy.ones(k) / k, axis=axis, mode="nearest") + 0.5) / 255.0
    smoothed = numpy.rint(p * 255.0)
    objects = smoothed >= max(1, round(255 * threshold))
    if not objects.any():
        return numpy.zeros((0, 3))
    if objects.all():
        distance = numpy.full(objects.shape, 255, dtype=numpy.int32)
    else:
        d = ndimage.distance_transform_edt(objects, sampling=(voxel[2], voxel[1], voxel[0]))
        code = numpy.minimum(254, numpy.rint(d / min(voxel)))
        distance = numpy.where(objects, 128 + numpy.minimum(127, code), 0).astype(numpy.int32)
    window = (2 * stride[2] + 1, 2 * stride[1] + 1, 2 * stride[0] + 1)
    peaks = (distance == ndimage.maximum_filter(distance, size=window, mode="nearest")) & (distance >= 128)
    labels, count = ndimage.label(peaks)
    if count == 0:
        return numpy.zeros((0, 3))
    centres = numpy.array(ndimage.center_of_mass(peaks, labels, range(1, count + 1)))
    return numpy.rint(centres[:, ::-1]) + 0.5


def merge(points, h):
    if len(points) == 0:
        return points
    tree = cKDTree(points)
    neighbours = tree.query_ball_point(points, 2 * h)
    scores = numpy.ones(len(points))
    for i, near in enumerate(neighbours):
        near = numpy.array([j for j in near if j != i], dtype=int)
        if near.size:
            w = overlap_weight(numpy.linalg.norm(points[near] - points[i], axis=1), h)
            scores[i] += w[w > 0.1].sum()
    taken = numpy.zeros(len(points), dtype=bool)
    merged = []
    for i in numpy.argsort(-scores, kind="stable"):
        if taken[i]:
            continue
        near = numpy.array(neighbours[i], dtype=int)
        d = numpy.linalg.norm(points[near] - points[i], axis=1)
        members = near[(d == 0) | (overlap_weight(d, h) > 0.1)]
        taken[members] = True
        merged.append(points[members].mean(axis=0))
    return numpy.array(merged)


def count(volume, block, voxel, kernel, threshold):
    kernel_voxels = [max(kernel / v, 1.0) for v in voxel]
    edge = volume.shape[0]
    dims = numpy.array(voxel) * edge
    found = []
    for z in range(0, edge, block):
        for y in range(0, edge, block):
            for x in range(0, edge, block):
                tile = volume[z:z + block, y:y + block, x:x + block]
                c = tile_candidates(tile, voxel, kernel_voxels, threshold)
                if len(c):
                    found.append((c + numpy.array([x, y, z])) * numpy.array(voxel) - dims / 2)
    points = numpy.concatenate(found) if found else numpy.zeros((0, 3))
    return merge(points, kernel)


def main(argv):
    if len(argv) < 10:
        print(__doc__)
        return 2
    edge, block = int(argv[2]), int(argv[3])
    voxel = [float(argv[4]), float(argv[5]), float(argv[6])]
    kernel, threshold, repeats = float(argv[7]), float(argv[8]), int(argv[9])
    volume = numpy.fromfile(argv[1], dtype=numpy.uint8).reshape(edge, edge, edge)
    times = []
    merged = None
    for _ in range(repeats):
        start = time.perf_counter()
        merged = count(volume, block, voxel, kernel, threshold)
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    if "--points" in argv:
        print(len(merged))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
