#!/usr/bin/python3
"""Where the transformation tool's registration points must land, in numpy.

`tovoxel`: {"cases": [{"model": 16 numbers column by column (a project's
  voxel-to-room matrix with its voxel scale), "tip": [x, y, z] in the
  room}]} -> {"cases": [[x, y, z] in the project's voxel coordinates]},
  by numpy.linalg.solve of the model matrix.

`landmarks`: {"seed": int, "count": n, "size": [x, y, z]} -> {"landmarks":
  [[x, y, z], ...]}: n whole voxels inside the volume, a margin of an eighth
  of each side off its faces, in general position (the smallest singular
  value of the centred points at least a fifth of the largest).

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
    if command == "landmarks":
        rng = np.random.default_rng(request["seed"])
        size = np.asarray(request["size"], np.float64)
        while True:
            points = np.floor(rng.uniform(size / 8, size - size / 8, size=(request["count"], 3)))
            s = np.linalg.svd(points - points.mean(axis=0), compute_uv=False)
            if s[-1] >= 0.2 * s[0]:
                break
        json.dump({"landmarks": points.tolist()}, sys.stdout)
        return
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
