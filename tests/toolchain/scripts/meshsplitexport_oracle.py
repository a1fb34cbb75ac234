#!/usr/bin/python3
"""Checks the two stored parts of a cut surface, as exported OBJ files.

Request: {"positions": [x, y, z, ...], "triangles": [a, b, c, ...] (the
source), or "source": the source's OBJ file, and "positive": OBJ file,
"negative": OBJ file}. The files are read by vtkOBJReader. Each part's vertices lie on the source (vtkCellLocator's
closest point within 1e-4); the vertices that are not the source's (the cut
ones) lie on one plane, fitted by numpy; every positive vertex lies on the
plane's side the positive part's vertices choose and every negative one on
the other; the parts' areas sum to the source's (vtkMassProperties) and the
positive one's equals vtkClipPolyData's of the source over the fitted plane.
Answers {"problems": [...], "cut": number of cut vertices}.
"""
import json
import sys

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray, vtk_to_numpy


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


def area(data):
    triangles = vtk.vtkTriangleFilter()
    triangles.SetInputData(data)
    mass = vtk.vtkMassProperties()
    mass.SetInputConnection(triangles.GetOutputPort())
    mass.Update()
    return mass.GetSurfaceArea()


def read(path):
    reader = vtk.vtkOBJReader()
    reader.SetFileName(path)
    reader.Update()
    data = vtk.vtkPolyData()
    data.DeepCopy(reader.GetOutput())
    return data


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    problems = []
    if "source" in request:
        source = read(request["source"])
        positions = vtk_to_numpy(source.GetPoints().GetData()).astype(np.float64)
        if len(positions) == 0:
            print(json.dumps({"problems": ["%s holds no surface" % request["source"]], "cut": 0}))
            return
    else:
        positions = np.array(request["positions"], dtype=np.float64).reshape(-1, 3)
        triangles = np.array(request["triangles"], dtype=np.int64).reshape(-1, 3)
        source = polydata(positions, triangles)
    locator = vtk.vtkCellLocator()
    locator.SetDataSet(source)
    locator.BuildLocator()
    scale = float(np.max(np.ptp(positions, axis=0)))
    parts = {}
    for side in ("positive", "negative"):
        data = read(request[side])
        if data.GetNumberOfPoints() == 0 or data.GetNumberOfCells() == 0:
            problems.append("%s holds no surface" % request[side])
            print(json.dumps({"problems": problems, "cut": 0}))
            return
        parts[side] = (data, vtk_to_numpy(data.GetPoints().GetData()).astype(np.float64))
    # The source's nearest vertex by VTK's point locator: a cut vertex is one
    # that is none of the source's.
    vertices = vtk.vtkPolyData()
    vertex_points = vtk.vtkPoints()
    vertex_points.SetData(numpy_to_vtk(np.ascontiguousarray(positions, dtype=np.float64), deep=True))
    vertices.SetPoints(vertex_points)
    nearest = vtk.vtkPointLocator()
    nearest.SetDataSet(vertices)
    nearest.BuildLocator()
    cut = []
    for side, (data, points) in parts.items():
        for p in points:
            closest = [0.0, 0.0, 0.0]
            cell, sub, dist2 = vtk.mutable(0), vtk.mutable(0), vtk.mutable(0.0)
            locator.FindClosestPoint(p.tolist(), closest, cell, sub, dist2)
            if np.sqrt(float(dist2)) > 1e-4 * scale:
                problems.append("a %s vertex is %g off the source" % (side, np.sqrt(float(dist2))))
            if np.linalg.norm(positions[nearest.FindClosestPoint(p.tolist())] - p) > 1e-4 * scale:
                cut.append(p)
    cut = np.unique(np.round(np.array(cut), 5), axis=0)
    if len(cut) < 3:
        problems.append("only %d cut vertices" % len(cut))
        print(json.dumps({"problems": problems, "cut": int(len(cut))}))
        return
    centre = cut.mean(axis=0)
    normal = np.linalg.svd(cut - centre)[2][2]
    off_plane = np.max(np.abs((cut - centre) @ normal))
    if off_plane > 1e-4 * scale:
        problems.append("the cut vertices are %g off one plane" % off_plane)
    positive = (parts["positive"][1] - centre) @ normal
    if np.mean(positive) < 0:
        normal = -normal
        positive = -positive
    negative = (parts["negative"][1] - centre) @ normal
    if np.min(positive) < -1e-4 * scale:
        problems.append("a positive vertex lies %g on the negative side" % -np.min(positive))
    if np.max(negative) > 1e-4 * scale:
        problems.append("a negative vertex lies %g on the positive side" % np.max(negative))
    whole = area(source)
    sum_parts = area(parts["positive"][0]) + area(parts["negative"][0])
    if abs(sum_parts - whole) > 1e-5 * whole:
        problems.append("the parts' areas sum to %.9g, the source's is %.9g" % (sum_parts, whole))
    plane = vtk.vtkPlane()
    plane.SetOrigin(centre.tolist())
    plane.SetNormal(normal.tolist())
    clip = vtk.vtkClipPolyData()
    clip.SetInputData(source)
    clip.SetClipFunction(plane)
    clip.Update()
    clipped = area(clip.GetOutput())
    mine = area(parts["positive"][0])
    if abs(clipped - mine) > 1e-4 * whole:
        problems.append("the positive part's area is %.9g, vtkClipPolyData's %.9g" % (mine, clipped))
    print(json.dumps({"problems": problems, "cut": int(len(cut))}))


if __name__ == "__main__":
    main()
