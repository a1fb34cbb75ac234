#!/usr/bin/python3
"""The project viewer's turn of a held key, modelled with numpy.

  turn_model.py JSON

JSON: {"matrix": [16 numbers, column after column], "held": [x, y, z],
"dts": [seconds, ...]}; each "held" entry is a hold mask: 1 turns by -dt,
2 by +dt, 3 both, about the project's own axis (the matrix is multiplied on
the right), x, then y, then z, once per dt. Prints the resulting matrix as
16 numbers, column after column.
"""
import json
import sys

import numpy as np


def rotation(axis, angle):
    """Rodrigues' formula for a unit axis."""
    k = np.asarray(axis, dtype=np.float64)
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    r = np.eye(4)
    r[:3, :3] = np.eye(3) + np.sin(angle) * cross + (1.0 - np.cos(angle)) * cross @ cross
    return r


def main():
    case = json.loads(sys.argv[1])
    m = np.array(case["matrix"], dtype=np.float64).reshape(4, 4).T
    axes = np.eye(3)
    for dt in case["dts"]:
        for axis, held in zip(axes, case["held"]):
            if held & 1:
                m = m @ rotation(axis, -dt)
            if held & 2:
                m = m @ rotation(axis, dt)
    print(" ".join("%.9g" % v for v in m.T.reshape(-1)))


if __name__ == "__main__":
    main()
