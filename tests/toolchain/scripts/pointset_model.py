#!/usr/bin/python3
"""Where the transformation tool's registration points must land, in numpy.

`tovoxel`: {"cases": [{"model": 16 numbers column by column (a project's
  voxel-to-room matrix with its voxel scale), "tip": [x, y, z] in the
  room}]} -> {"cases": [[x, y, z] in the project's voxel coordinates]},
  by numpy.linalg.solve of the model matrix.

`toroom`: {"cases": [{"model": 16 numbers, "point": [x, y, z]}]} ->
  {"cases": [[x, y, z] in the room]}.
"""
import json
import sys

import numpy as np


def matrix(numbers):
    return np.asarray(numbers, dtype=np.float64).reshape(4, 4).T


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    out = []
    for case in request["cases"]:
        m = matrix(case["model"])
        if command == "tovoxel":
            out.append(np.linalg.solve(m, np.append(np.asarray(case["tip"], np.float64), 1.0))[:3].tolist())
        elif command == "toroom":
            out.append((m @ np.append(np.asarray(case["point"], np.float64), 1.0))[:3].tolist())
        else:
            raise SystemExit("unknown command " + command)
    json.dump({"cases": out}, sys.stdout)


if __name__ == "__main__":
    main()
