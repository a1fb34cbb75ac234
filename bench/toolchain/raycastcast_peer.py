#!/usr/bin/python3
"""The scipy peer of raycastcast_bench: the median milliseconds of sampling
a grid of rays through the bench's volume with scipy.ndimage.map_coordinates
(trilinear), each ray's samples summed as the volume pass sums them.

  raycastcast_peer.py VOLUME EDGE VOXEL TRANSFORM GRID STEPS
      VOLUME: EDGE^3 uint16 voxels (z, y, x); VOXEL: the voxel side in the
      project's units; TRANSFORM: the caster's 16 numbers column by column
      (the box the pass cast through); GRID rays per side, STEPS per ray.

Ray (i, j) enters at x = (i + 0.5) / GRID * 2 - 1, z = (j + 0.5) / GRID * 2 - 1
of the box; step k lies at depth 1 - (2k + 1) / STEPS along its y. A point p
of the project lies at voxel p / VOXEL + EDGE / 2 - 0.5 (voxel centres at
(index + 0.5 - EDGE / 2) VOXEL); outside the volume a sample is 0.
"""
import os
import sys

import numpy as np
from scipy import ndimage

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    path, edge, voxel = argv[1], int(argv[2]), float(argv[3])
    transform = np.array([float(v) for v in argv[4].split(",")], dtype=np.float64).reshape(4, 4).T
    grid, steps = int(argv[5]), int(argv[6])
    volume = np.fromfile(path, dtype=np.uint16).reshape(edge, edge, edge).astype(np.float32)
    if volume.max() == 0:
        print("0")
        return 1

    def sample():
        across = (np.arange(grid) + 0.5) / grid * 2 - 1
        depth = 1 - (2 * np.arange(steps) + 1) / steps
        x, z, d = np.meshgrid(across, across, depth, indexing="ij")
        box = np.stack([x.ravel(), d.ravel(), z.ravel(), np.ones(x.size)])
        p = (transform @ box)[:3] / voxel + edge / 2 - 0.5
        values = ndimage.map_coordinates(volume, p[::-1], order=1, mode="constant", cval=0.0)
        sums = values.reshape(grid * grid, steps)
        # The slab crosses the box: most rays find it.
        return np.count_nonzero(sums.max(axis=1) > 0) > grid * grid // 2

    return print_median_ms(sample)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
