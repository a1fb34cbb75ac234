#!/usr/bin/python3
"""Counting points written into the mask brick, seen by numpy.

Usage:
  display_mask.py points K SEED MIN MAX B OUT
      (MIN, MAX: the region of interest's corners as x,y,z; B the block size
      as x,y,z) writes float32 x, y, z per point to OUT: K points strictly
      inside the box, each within 0.4 voxel of the centre of a random voxel
      of the B grid over the box (so that every reasonable float arithmetic
      agrees on its voxel), then points on the box's six faces and outside
      it, none of which may be written. Prints the number of points.
  display_mask.py check POINTS MIN MAX B BRICK RAW
      RAW holds the brick read back as uint16, x fastest, of size BRICK
      (x,y,z). Compares it with numpy's scatter of 1 into a zero array of the
      brick size at floor((p - MIN) / ((MAX - MIN) / B)) for the points
      strictly inside the box. Prints "ok N" (N voxels set) or what differs.
"""
import sys

import numpy as np


def vec(text, kind=float):
    return np.array([kind(v) for v in text.split(',')])


def make_points(k, seed, lo, hi, block):
    rng = np.random.default_rng(seed)
    step = (hi - lo) / block
    voxels = rng.integers(0, block, size=(k, 3))
    jitter = rng.uniform(-0.4, 0.4, size=(k, 3))
    inside = (lo + (voxels + 0.5 + jitter) * step).astype(np.float32)
    extras = []
    centre = (lo + hi) / 2.0
    for axis in range(3):
        for face in (lo[axis], hi[axis]):
            p = centre.copy()
            p[axis] = face
            extras.append(p)
            q = lo + (hi - lo) * 0.25
            q[axis] = face
            extras.append(q)
        outside = centre.copy()
        outside[axis] = hi[axis] + step[axis] * 3.0
        extras.append(outside)
        outside = centre.copy()
        outside[axis] = lo[axis] - step[axis] * 0.5
        extras.append(outside)
    points = np.concatenate([inside, np.array(extras, np.float32)]) if k else np.array(extras, np.float32)
    # Interleave the rejected points with the inside ones.
    order = rng.permutation(len(points))
    return points[order]


def scatter(points, lo, hi, block, brick):
    p = points.astype(np.float64)
    lo32, hi32 = lo.astype(np.float32).astype(np.float64), hi.astype(np.float32).astype(np.float64)
    inside = np.all((p > lo32) & (p < hi32), axis=1)
    step = (hi32 - lo32) / block
    voxel = np.floor((p[inside] - lo32) / step).astype(np.int64)
    keep = np.all((voxel >= 0) & (voxel < brick), axis=1)
    voxel = voxel[keep]
    mask = np.zeros((brick[2], brick[1], brick[0]), np.uint16)
    mask[voxel[:, 2], voxel[:, 1], voxel[:, 0]] = 1
    return mask


def main(argv):
    if argv[1] == "points":
        k, seed = int(argv[2]), int(argv[3])
        lo, hi, block = vec(argv[4]), vec(argv[5]), vec(argv[6], int)
        points = make_points(k, seed, lo, hi, block)
        points.astype('<f4').tofile(argv[7])
        print(len(points))
        return 0
    if argv[1] == "check":
        points = np.fromfile(argv[2], '<f4').reshape(-1, 3)
        lo, hi, block, brick = vec(argv[3]), vec(argv[4]), vec(argv[5], int), vec(argv[6], int)
        got = np.fromfile(argv[7], '<u2').reshape(brick[2], brick[1], brick[0])
        want = scatter(points, lo, hi, block, brick)
        if np.array_equal(got, want):
            print("ok %d" % int(want.sum()))
            return 0
        diff = np.argwhere(got != want)
        print("differ at %d voxels; first (z, y, x) %s: got %d, numpy %d; got sum %d, numpy sum %d" %
              (len(diff), tuple(diff[0]), got[tuple(diff[0])], want[tuple(diff[0])], int(got.sum()),
               int(want.sum())))
        return 0
    print("unknown command", argv[1])
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
