#!/usr/bin/python3
"""Checks surfaces cut in two by a plane against numpy and VTK.

Request: {"cases": [{"name", "stride", "plane": [px, py, pz, nx, ny, nz],
"closed": bool, "source": prefix, "positive": prefix, "negative": prefix}]};
each prefix names two files, prefix + ".f32" (stride floats per vertex) and
prefix + ".u32" (three indices per triangle). Answers {"cases": [{"name",
"problems": [...], "areas": {...}}]}: an empty problem list is a pass.

The plane's sides are taken in float64 as (position - p) . n > 0 for the
positive part; the areas come from vtkMassProperties and the positive side's
from vtkClipPolyData over the same plane.
"""
import json
import sys

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray


def load(prefix, stride):
    vertices = np.fromfile(prefix + ".f32", dtype=np.float32).reshape(-1, stride)
    indices = np.fromfile(prefix + ".u32", dtype=np.uint32).reshape(-1, 3)
    return vertices, indices


def polydata(points, triangles):
    data = vtk.vtkPolyData()
    vtk_points = vtk.vtkPoints()
    vtk_points.SetData(numpy_to_vtk(np.ascontiguousarray(points, dtype=np.float64), deep=True))
    data.SetPoints(vtk_points)
    cells = np.hstack([np.full((len(triangles), 1), 3, dtype=np.int64), triangles.astype(np.int64)]).ravel()
    cell_array = vtk.vtkCellArray()
    cell_array.SetCells(len(triangles), numpy_to_vtkIdTypeArray(cells, deep=True))
    data.SetPolys(cell_array)
    return data


def area(points, triangles):
    if len(triangles) == 0:
        return 0.0
    mass = vtk.vtkMassProperties()
    mass.SetInputData(polydata(points, triangles))
    mass.Update()
    return mass.GetSurfaceArea()


def clipped_area(points, triangles, plane):
    implicit = vtk.vtkPlane()
    implicit.SetOrigin(*plane[:3])
    implicit.SetNormal(*plane[3:])
    clip = vtk.vtkClipPolyData()
    clip.SetInputData(polydata(points, triangles))
    clip.SetClipFunction(implicit)
    clip.Update()
    out = vtk.vtkTriangleFilter()
    out.SetInputConnection(clip.GetOutputPort())
    out.Update()
    if out.GetOutput().GetNumberOfCells() == 0:
        return 0.0
    mass = vtk.vtkMassProperties()
    mass.SetInputConnection(out.GetOutputPort())
    mass.Update()
    return mass.GetSurfaceArea()


def normals(points, triangles):
    p = points[triangles].astype(np.float64)
    return np.cross(p[:, 1] - p[:, 0], p[:, 2] - p[:, 0])


def colour_bytes(words):
    return np.ascontiguousarray(words, dtype=np.float32).view(np.uint8).reshape(-1, 4)


def check(case):
    stride = case["stride"]
    plane = np.array(case["plane"], dtype=np.float64)
    point, normal = plane[:3], plane[3:]
    source, triangles = load(case["source"], stride)
    parts = {"positive": load(case["positive"], stride), "negative": load(case["negative"], stride)}
    problems = []
    positions = source[:, :3].astype(np.float64)
    distance_to_plane = (positions - point) @ normal
    side = distance_to_plane > 0.0
    on_plane = bool(np.any(distance_to_plane == 0.0))
    count = len(source)
    order = {"positive": np.flatnonzero(side), "negative": np.flatnonzero(~side)}
    new_index = {}
    for name, members in order.items():
        vertices, _ = parts[name]
        # Source vertices first, in order, every float as it was.
        if len(vertices) < len(members) or not np.array_equal(
                vertices[:len(members)].view(np.uint32), source[members].view(np.uint32)):
            problems.append(f"{name}: the source vertices of that side are not its first vertices, in order")
        mapping = np.full(count, -1, dtype=np.int64)
        mapping[members] = np.arange(len(members))
        new_index[name] = mapping

    flags = side[triangles]
    sides = flags.sum(axis=1)
    # Whole triangles: once each, in order, in their own part.
    for name, wanted in (("positive", 3), ("negative", 0)):
        _, part_triangles = parts[name]
        whole = new_index[name][triangles[sides == wanted]]
        as_rows = {tuple(t) for t in part_triangles.tolist()}
        listed = [tuple(t) for t in part_triangles.tolist()]
        for t in whole.tolist():
            if tuple(t) not in as_rows:
                problems.append(f"{name}: the whole triangle {t} is missing")
                break
        if len(listed) != len(set(listed)) and len(whole):
            problems.append(f"{name}: a triangle appears twice")

    crossing = triangles[(sides != 0) & (sides != 3)]
    # Crossing edges and where each cut vertex must be; the first triangle
    # (in index order, turned so that its lone vertex is last) to meet an edge
    # gives the cut vertex's fourth value.
    expected = {}
    for t in crossing.tolist():
        f = [bool(side[v]) for v in t]
        if f[0] == f[1]:
            a, b, c = t
        elif f[1] == f[2]:
            a, b, c = t[1], t[2], t[0]
        else:
            a, b, c = t[2], t[0], t[1]
        for near in (a, b):
            key = (min(near, c), max(near, c))
            if key not in expected:
                pa, pc = positions[near], positions[c]
                s = np.dot(point - pa, normal) / np.dot(pc - pa, normal)
                expected[key] = (near, c, s)

    unit = normal / np.linalg.norm(normal)
    scale = max(1.0, float(np.abs(positions).max()))
    cut_positions = {}
    for name in ("positive", "negative"):
        vertices, part_triangles = parts[name]
        cuts = vertices[len(order[name]):]
        if len(cuts) != len(expected):
            problems.append(f"{name}: {len(cuts)} cut vertices for {len(expected)} cut edges")
            continue
        cut_positions[name] = cuts[:, :3].astype(np.float64)
        if len(cuts):
            distance = np.abs((cut_positions[name] - point) @ unit)
            if distance.max() > 1e-5 * scale:
                problems.append(f"{name}: a cut vertex lies {distance.max()} off the plane")
        # Cut vertices are made in triangle order, edge (a, c) before (b, c),
        # one per edge: the k-th belongs to the k-th edge met.
        for at, (key, (near, far, s)) in enumerate(expected.items()):
            want = positions[near] + s * (positions[far] - positions[near])
            gap = np.linalg.norm(cut_positions[name][at] - want)
            if gap > 1e-5 * scale:
                problems.append(f"{name}: cut vertex {at} is {gap} off its edge {key}")
                break
            vertex = cuts[at]
            if vertex[3:4].view(np.uint32)[0] != source[near, 3:4].view(np.uint32)[0]:
                problems.append(f"{name}: cut vertex of edge {key} does not keep its first vertex's fourth value")
                break
            if stride >= 7:
                uv = source[near, 5:7] + s * (source[far, 5:7].astype(np.float64) - source[near, 5:7])
                if np.abs(vertex[5:7] - uv).max() > 1e-5:
                    problems.append(f"{name}: cut vertex of edge {key} has uv {vertex[5:7]} for {uv}")
                    break
                ca = colour_bytes(source[near, 4:5])[0].astype(np.float64)
                cc = colour_bytes(source[far, 4:5])[0].astype(np.float64)
                mixed = colour_bytes(vertex[4:5])[0]
                if np.abs(mixed[:3] - (ca[:3] + s * (cc[:3] - ca[:3]))).max() > 0.5 + 1e-9 or mixed[3] != ca[3]:
                    problems.append(f"{name}: cut vertex of edge {key} has colour {mixed.tolist()}")
                    break

        # Winding: every triangle of the part faces the way its source did.
        part_normals = normals(vertices[:, :3], part_triangles)
        lengths = np.linalg.norm(part_normals, axis=1)
        if len(part_triangles) and np.any(lengths > 0):
            # Each part triangle lies inside one source triangle: the source
            # normal at its centroid is the source surface's; compare with
            # the nearest source triangle by centroid.
            src_normals = normals(positions, triangles)
            src_centroids = positions[triangles].mean(axis=1)
            part_centroids = vertices[part_triangles][:, :, :3].astype(np.float64).mean(axis=1)
            for i in np.flatnonzero(lengths > 1e-12 * scale * scale):
                nearest = int(np.argmin(np.linalg.norm(src_centroids - part_centroids[i], axis=1)))
                if np.dot(src_normals[nearest], part_normals[i]) <= 0.0:
                    problems.append(f"{name}: triangle {i} is turned against its source")
                    break

        if case["closed"] and len(part_triangles):
            edges = np.sort(np.vstack([part_triangles[:, [0, 1]], part_triangles[:, [1, 2]],
                                       part_triangles[:, [2, 0]]]), axis=1)
            unique, uses = np.unique(edges, axis=0, return_counts=True)
            rim = unique[uses == 1]
            if np.any(uses > 2):
                problems.append(f"{name}: an edge is used by more than two triangles")
            if np.any(rim < len(order[name])):
                problems.append(f"{name}: a rim edge has a source vertex: the cut left a crack")
            degree = np.bincount(rim.ravel(), minlength=len(vertices))
            if np.any(degree % 2):
                problems.append(f"{name}: the rim is not closed")
            # Where no vertex lies on the plane, no two cut vertices meet.
            if len(cut_positions.get(name, [])) and not on_plane:
                rounded = np.unique(np.round(cut_positions[name], 7), axis=0)
                if len(rounded) != len(cut_positions[name]):
                    problems.append(f"{name}: the rim has duplicate vertices")

    source_area = area(positions, triangles)
    positive_area = area(parts["positive"][0][:, :3], parts["positive"][1])
    negative_area = area(parts["negative"][0][:, :3], parts["negative"][1])
    clip_area = clipped_area(positions, triangles, plane)
    if abs(positive_area + negative_area - source_area) > 1e-6 * max(source_area, 1.0):
        problems.append(f"the parts' areas {positive_area} + {negative_area} are not the source's {source_area}")
    if abs(positive_area - clip_area) > 1e-5 * max(source_area, 1.0):
        problems.append(f"the positive part's area {positive_area} is not vtkClipPolyData's {clip_area}")
    return {"name": case["name"], "problems": problems,
            "areas": {"source": source_area, "positive": positive_area, "negative": negative_area,
                      "clip": clip_area}}


def main():
    with open(sys.argv[-1]) as stream:
        request = json.load(stream)
    print(json.dumps({"cases": [check(case) for case in request["cases"]]}))


if __name__ == "__main__":
    main()
