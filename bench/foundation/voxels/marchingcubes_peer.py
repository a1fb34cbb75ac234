#!/usr/bin/python3
"""Peers of marchingcubes_bench.

  marchingcubes_peer.py march SIZE RADIUS
      the median milliseconds of skimage.measure.marching_cubes (Lorensen's
      tables) over the bench's ball: SIZE^3 voxels, inside within RADIUS of
      the volume's centre
  marchingcubes_peer.py hausdorff DIR NAME...
      for each NAME, the symmetric Hausdorff distance of DIR/NAME_* to the
      input DIR/input_* (surfaces sampled every half voxel), one per line
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(here)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(here)), "..", "tests", "foundation", "voxels",
                                "marchingcubes", "scripts"))
from benchcommon import print_median_ms  # noqa: E402


def ball(size, radius):
    c = (size - 1) / 2.0
    z, y, x = np.ogrid[:size, :size, :size]
    return ((x - c) ** 2 + (y - c) ** 2 + (z - c) ** 2 <= radius * radius).astype(np.float32)


def main(argv):
    if argv[1] == "march":
        from skimage import measure
        volume = ball(int(argv[2]), float(argv[3]))
        return print_median_ms(lambda: len(measure.marching_cubes(volume, 0.5, method="lorensen")[1]) > 0, runs=3)
    if argv[1] == "hausdorff":
        from mc_oracle import load
        from simplifier_port import surface_samples
        from scipy.spatial import cKDTree
        folder = argv[2]
        source = surface_samples(load(folder, "input_vertices").astype(np.float64), load(folder, "input_triangles"),
                                 0.5)
        source_tree = cKDTree(source)
        for name in argv[3:]:
            ours = surface_samples(load(folder, name + "_vertices").astype(np.float64),
                                   load(folder, name + "_triangles"), 0.5)
            distance = max(source_tree.query(ours)[0].max(), cKDTree(ours).query(source)[0].max())
            print("%.4f" % distance)
        return 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
