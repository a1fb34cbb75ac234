"""The rotation handle's pivot as the room sends it: the handle's position
and axis (the third column of its transform) taken from the room into the
project's frame by the inverse of the project's model matrix, the axis
normalised.

Request: {"cases": [{"model": [16 floats, column-major], "handle": [16 floats,
column-major]}]}; answer: {"cases": [{"point": [3], "direction": [3]}]}.
"""
import json
import sys

import numpy as np


def pivot(case):
    model = np.array(case["model"], dtype=np.float64).reshape(4, 4).T
    handle = np.array(case["handle"], dtype=np.float64).reshape(4, 4).T
    inverse = np.linalg.inv(model)
    point = inverse @ np.append(handle[:3, 3], 1.0)
    direction = inverse[:3, :3] @ handle[:3, 2]
    direction /= np.linalg.norm(direction)
    return {"point": list(point[:3] / point[3]), "direction": list(direction)}


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    print(json.dumps({"cases": [pivot(c) for c in request["cases"]]}))


if __name__ == "__main__":
    main()
