#!/usr/bin/python3
"""Checks a surface erased with the brush and exported as OBJ.

Request: {"positions": [x, y, z, ...] (the surface's own frame), "triangles":
[a, b, c, ...], "world": 16 floats (the surface's world matrix, columns
first), "spheres": [[cx, cy, cz, r], ...] (the brush's world spheres),
"obj": the exported file}. A vertex is erased when its world position lies
within a sphere; a triangle stays when none of its vertices is erased.
Answers {"problems": [...], "erased": n, "kept": n}: an empty problem list
is a pass. The file is read by vtkOBJReader; vertices are matched by
position (the export writes six decimals), triangles by their vertices in
order up to rotation, so the winding counts.
"""
import json
import sys

import numpy as np
import vtk
from vtk.util.numpy_support import vtk_to_numpy


def rotations(triangle):
    a, b, c = triangle
    return min((a, b, c), (b, c, a), (c, a, b))


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    problems = []
    positions = np.array(request["positions"], dtype=np.float64).reshape(-1, 3)
    triangles = np.array(request["triangles"], dtype=np.int64).reshape(-1, 3)
    world = np.array(request["world"], dtype=np.float64).reshape(4, 4).T
    spheres = np.array(request["spheres"], dtype=np.float64).reshape(-1, 4)
    placed = (world @ np.hstack([positions, np.ones((len(positions), 1))]).T).T[:, :3]
    distance = np.linalg.norm(placed[:, None, :] - spheres[None, :, :3], axis=2)
    radius = np.abs(spheres[:, 3])[None, :]
    margin = np.min(np.abs(distance - radius)) / np.max(radius)
    if margin < 1e-3:
        problems.append("a vertex lies on a sphere's surface (margin %g): the case is ambiguous" % margin)
    erased = np.any(distance <= radius, axis=1)
    kept_triangles = triangles[~np.any(erased[triangles], axis=1)]

    reader = vtk.vtkOBJReader()
    reader.SetFileName(request["obj"])
    reader.Update()
    data = reader.GetOutput()
    if data.GetNumberOfPoints() == 0:
        problems.append("%s holds no vertex" % request["obj"])
        print(json.dumps({"problems": problems, "erased": int(erased.sum()), "kept": 0}))
        return
    points = vtk_to_numpy(data.GetPoints().GetData()).astype(np.float64)
    polys = vtk_to_numpy(data.GetPolys().GetConnectivityArray()).astype(np.int64).reshape(-1, 3)

    kept = np.flatnonzero(~erased)
    if len(points) != len(kept):
        problems.append("the file holds %d vertices, the model keeps %d" % (len(points), len(kept)))
    # Each file vertex is the nearest kept source vertex.
    gap = np.linalg.norm(points[:, None, :] - positions[kept][None, :, :], axis=2)
    nearest = kept[np.argmin(gap, axis=1)]
    if len(points) and np.max(np.min(gap, axis=1)) > 1e-4:
        problems.append("a file vertex is %g from every kept vertex" % np.max(np.min(gap, axis=1)))
    if len(set(nearest.tolist())) != len(nearest):
        problems.append("two file vertices match one source vertex")
    found = sorted(rotations(tuple(int(nearest[i]) for i in t)) for t in polys)
    expected = sorted(rotations(tuple(int(i) for i in t)) for t in kept_triangles)
    if found != expected:
        problems.append("the file's %d triangles differ from the model's %d" % (len(found), len(expected)))
    print(json.dumps({"problems": problems, "erased": int(erased.sum()), "kept": int(len(kept))}))


if __name__ == "__main__":
    main()
