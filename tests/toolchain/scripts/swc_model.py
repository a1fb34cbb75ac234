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
stored: {"store": a copy of the project's LevelDB store folder, "experiment",
  "transform": the skeleton manager's transform (16 numbers column by
  column, skeleton space to the project's data coordinates), "nodes": [[x, y,
  z], ...] the data points the nodes were placed at, in order, "worldRadius",
  "scale": the placement's scale, "voxelSize", "type", "edges": [[parent,
  child], ...], "tolerance"} -> {"problems": [...]}: the experiment's
  skeleton records, read with plyvel and decoded with struct as the
  annotation records are stored (vertex: int64 id, three doubles, float
  radius, uint8 visited flag, int32 type; edge: two int64), must be exactly
  one vertex per node, id i at inverse(transform) . node i in the store's
  voxel units (divided by the voxel size), radius worldRadius / scale / (the
  length of transform . (1, 1, 1) / sqrt 3) over the mean voxel size
  (float32), marked visited (a node the user placed), of the type, and the
  edges.
"""
import struct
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


def stored(request):
    import plyvel
    prefix = (request["experiment"] + "::").encode()
    db = plyvel.DB(request["store"], create_if_missing=False)
    records = dict(db.iterator(prefix=prefix))
    db.close()
    transform = matrix(request["transform"])
    inverse = np.linalg.inv(transform)
    swc_scale = np.linalg.norm(transform[:3, :3] @ (np.ones(3) / np.sqrt(3.0)))
    voxel = np.array(request["voxelSize"], dtype=np.float32)
    mean = np.float32(np.float32(np.float32(voxel[0] + voxel[1]) + voxel[2]) * np.float32(0.33333334))
    radius = float(np.float32(np.float32(request["worldRadius"] / request["scale"] / swc_scale) / mean))
    tolerance = request["tolerance"]
    problems = []
    vertices = {int(k[len(prefix) + len(b"swcVertices::"):]): v for k, v in records.items()
                if k.startswith(prefix + b"swcVertices::")}
    if sorted(vertices) != list(range(len(request["nodes"]))):
        problems.append("vertex ids %s, expected 0 to %d" % (sorted(vertices), len(request["nodes"]) - 1))
    for i, node in enumerate(request["nodes"]):
        if i not in vertices:
            continue
        if len(vertices[i]) != struct.calcsize("<q3dfBi"):
            problems.append("vertex %d: %d bytes" % (i, len(vertices[i])))
            continue
        vid, x, y, z, r, flag, kind = struct.unpack("<q3dfBi", vertices[i])
        want = (inverse @ np.append(np.array(node, dtype=np.float64), 1.0))[:3] / voxel
        if vid != i or flag != 1 or kind != request["type"]:
            problems.append("vertex %d: id %d, flag %d, type %d" % (i, vid, flag, kind))
        if np.max(np.abs(np.array([x, y, z]) - want)) > tolerance * max(1.0, np.max(np.abs(want))):
            problems.append("vertex %d at %s, expected %s" % (i, [x, y, z], list(want)))
        if abs(r - radius) > 1e-5 * max(1.0, radius):
            problems.append("vertex %d radius %r, expected %r" % (i, r, radius))
    edges = sorted(struct.unpack("<qq", v) for k, v in records.items() if k.startswith(prefix + b"edge::"))
    keys = sorted(k[len(prefix) + len(b"edge::"):].decode() for k in records if k.startswith(prefix + b"edge::"))
    want_edges = sorted(tuple(e) for e in request["edges"])
    if edges != want_edges:
        problems.append("edges %s, expected %s" % (edges, want_edges))
    if keys != sorted("%d-%d" % e for e in want_edges):
        problems.append("edge keys %s" % keys)
    return {"problems": problems}


def main():
    command = sys.argv[1]
    with open(sys.argv[2]) as f:
        request = json.load(f)
    print(json.dumps({"cutplane": cutplane, "pairs": pairs, "stored": stored}[command](request)))


if __name__ == "__main__":
    main()
