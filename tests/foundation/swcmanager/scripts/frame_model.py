#!/usr/bin/python3
"""Where a skeleton point stored in physical units about the volume's centre
lands in an export frame, as numpy float32 arithmetic of the frame rule:
voxel units divide by the voxel size, a bottom-left origin adds half the
volume (its size in voxels, times the voxel size in physical units); a
radius in voxel units is divided by the mean voxel size.

  frame_model.py VX VY VZ SX SY SZ ORIGIN UNITS X Y Z R [X Y Z R ...]
      ORIGIN: center or bottomleft; UNITS: physical or voxels.
Prints one line per point: "x, y, z, d" in %g, d being twice the radius.
"""
import sys

import numpy as np


def main(argv):
    voxel = np.array([float(v) for v in argv[1:4]], dtype=np.float32)
    size = np.array([float(v) for v in argv[4:7]], dtype=np.float32)
    origin, units = argv[7], argv[8]
    values = [float(v) for v in argv[9:]]
    half = size * np.float32(0.5)
    for k in range(0, len(values), 4):
        p = np.array(values[k:k + 3], dtype=np.float32)
        r = np.float32(values[k + 3])
        if units == "voxels":
            p = p / voxel
            r = r * (np.float32(3.0) / (voxel[0] + voxel[1] + voxel[2]))
            if origin == "bottomleft":
                p = p + half
        elif origin == "bottomleft":
            p = p + half * voxel
        print("%g, %g, %g, %g" % (float(p[0]), float(p[1]), float(p[2]), 2.0 * float(r)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
