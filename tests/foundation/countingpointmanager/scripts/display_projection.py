#!/usr/bin/python3
"""Where counting points land in a picture, by numpy.

Usage:
  display_projection.py SIZE EYE TARGET UP FOVY NEAR FAR P1 [P2 ...]
      (vectors as x,y,z) prints "x y" per point: the pixel (column, row,
      bottom row first, rounded to the nearest pixel centre) where the point
      lands in a SIZE x SIZE view of a symmetric perspective camera looking
      from EYE at TARGET.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "vfframework",
                                "scripts"))
from scene_oracle import look_at, perspective  # noqa: E402


def vec(text):
    return np.array([float(v) for v in text.split(',')])


def main(argv):
    size = int(argv[1])
    eye, target, up = vec(argv[2]), vec(argv[3]), vec(argv[4])
    fovy, near, far = float(argv[5]), float(argv[6]), float(argv[7])
    matrix = perspective(fovy, 1.0, near, far) @ look_at(eye, target, up)
    for text in argv[8:]:
        clip = matrix @ np.append(vec(text), 1.0)
        ndc = clip[:3] / clip[3]
        x = (ndc[0] + 1.0) * size / 2.0 - 0.5
        y = (ndc[1] + 1.0) * size / 2.0 - 0.5
        print("%d %d" % (int(np.rint(x)), int(np.rint(y))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
