"""Eye records of the OpenVR device, modelled with numpy from the device's
description: P = (T x head) x E, with T taking tracking space (x, y, z) to
room space (x, -z, y), head and E the runtime's row-major 3x4 matrices (or,
for Windows Mixed Reality, E the identity moved sideways by half the eye
separation). Prints the eye position (3 values) and then the orientation
(16 values, column-major) with the translation column set to (0, 0, 0, 1).

usage: eye_oracle.py head(12) eye_to_head(12) wmr(0|1) eye(0|1) separation
"""
import sys

import numpy as np


def mat34(values):
    m = np.eye(4)
    m[:3, :4] = np.array(values, dtype=np.float64).reshape(3, 4)
    return m


def main():
    args = [float(a) for a in sys.argv[1:]]
    head = mat34(args[0:12])
    eye_to_head = mat34(args[12:24])
    wmr, eye, separation = int(args[24]), int(args[25]), args[26]
    if wmr:
        eye_to_head = np.eye(4)
        eye_to_head[0, 3] = (-0.5 if eye == 0 else 0.5) * separation
    t = np.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=np.float64)
    p = t @ head @ eye_to_head
    position = p[:3, 3]
    orientation = p.copy()
    orientation[:, 3] = [0, 0, 0, 1]
    print(" ".join(repr(v) for v in position))
    print(" ".join(repr(v) for v in orientation.T.reshape(-1)))


if __name__ == "__main__":
    main()
