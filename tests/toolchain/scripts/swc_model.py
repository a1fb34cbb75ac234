#!/usr/bin/env python3
"""Oracles of the skeleton tracing tool's tests.

Usage: swc_model.py COMMAND REQUEST.json

cutplane: {"orientation": 16 numbers (column by column), "position": [3],
  "worldAngle": radians about z, "worldShift": [3], "inverseModel": 16
  numbers (column by column), "voxelScale": [3]} -> {"plane": [4]}: the
  controller's -y turned into the room, taken through the inverse model
  matrix as a direction, times the voxel scale, normalised; offset -n . p
  with p the room position of the controller in project coordinates.
pairs: {"points": [[x, y, z], ...], "radius": r} -> {"pairs": count of the
  pairs within r (scipy's cKDTree.query_pairs)}.
"""
import json
import sys

import numpy as np


def matrix(numbers):
    return np.array(numbers, dtype=np.float64).reshape(4, 4).T


def cutplane(request):
    a = request["worldAngle"]
    turn = np.array([[np.cos(a), -np.sin(a), 0.0], [np.sin(a), np.cos(a), 0.0], [0.0, 0.0, 1.0]])
    orientation = matrix(request["orientation"])[:3, :3]
    m = turn @ orientation
    c = turn @ np.array(request["position"], dtype=np.float64) + np.array(request["worldShift"], dtype=np.float64)
    inverse = matrix(request["inverseModel"])
    n = (inverse @ np.append(-m[:, 1], 0.0))[:3] * np.array(request["voxelScale"], dtype=np.float64)
    n = n / np.linalg.norm(n)
    p = (inverse @ np.append(c, 1.0))[:3]
    return {"plane": [float(v) for v in n] + [float(-n @ p)]}


def pairs(request):
    from scipy.spatial import cKDTree
    points = np.array(request["points"], dtype=np.float64).reshape(-1, 3)
    return {"pairs": len(cKDTree(points).query_pairs(float(request["radius"])))}


def main():
    command = sys.argv[1]
    with open(sys.argv[2]) as f:
        request = json.load(f)
    print(json.dumps({"cutplane": cutplane, "pairs": pairs}[command](request)))


if __name__ == "__main__":
    main()
