#!/usr/bin/python3
"""Peer of meshcreation_bench.

  meshcreation_peer.py march EDGE
      the median milliseconds of skimage.measure.marching_cubes (Lorensen's
      tables, level 0.5) of each of the three labels of the bench's volume
      (mesh_creation_model.py's ellipsoids 3, 7 and 12 in EDGE^3 voxels),
      one after the other, each on the whole volume padded by one zero voxel
      on the upper faces as the rasters are; prints "0" when a label gives
      no surface
"""
import os
import sys

import numpy as np

here = os.path.dirname(os.path.abspath(__file__))
root = os.path.dirname(os.path.dirname(os.path.dirname(here)))
sys.path.insert(0, os.path.join(root, "bench"))
sys.path.insert(0, os.path.join(root, "tests", "projects", "scripts"))
from benchcommon import print_median_ms  # noqa: E402
import mesh_creation_model  # noqa: E402


def main(argv):
    if len(argv) == 3 and argv[1] == "march":
        from skimage import measure
        labels = mesh_creation_model.labels(int(argv[2]))
        inside = [np.pad((labels == label).astype(np.float32), ((0, 1), (0, 1), (0, 1)))
                  for label in mesh_creation_model.IDS]

        def march():
            return all(len(measure.marching_cubes(volume, 0.5, method="lorensen")[1]) > 0 for volume in inside)

        return print_median_ms(march, runs=3)
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
