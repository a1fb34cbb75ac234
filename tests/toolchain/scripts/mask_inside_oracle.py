#!/usr/bin/python3
"""Which points of a voxel grid lie inside a closed surface, by VTK's
vtkSelectEnclosedPoints, and how near the nearest of them comes to the
surface by open3d's RaycastingScene.compute_distance, so that a caller can
tell its grid holds no point the two sides could round differently.
(Debian's open3d 0.16.1 finds no ray hits at all, so its compute_occupancy
calls every point outside; its closest-point queries are sound.)

  mask_inside_oracle.py inside REQUEST.json

REQUEST: {"points": [x, y, z, ...], "triangles": [i, j, k, ...],
          "size": [nx, ny, nz],
          "grid": [16 numbers, column by column: voxel index to surface],
          "out": path}
Voxel (x, y, z) stands for column 3 + x column 0 + y column 1 + z column 2
of the grid matrix, summed in float32. OUT gets one byte per voxel, x
fastest, then y, then z: 1 inside, 0 outside, 2 for a point nearer to the
surface than 1e-5 of its largest side (either answer holds there). Prints
{"inside": count of 1, "near": count of 2, "nearest": the smallest distance
of a voxel's point to the surface, "extent": that largest side}.
"""
import json
import sys

import numpy as np
import open3d as o3d
import vtk
from vtk.util import numpy_support


def inside(request):
    points = np.asarray(request["points"], dtype=np.float32).reshape(-1, 3)
    triangles = np.asarray(request["triangles"], dtype=np.uint32).reshape(-1, 3)
    nx, ny, nz = (int(v) for v in request["size"])
    m = np.asarray(request["grid"], dtype=np.float32).reshape(4, 4)  # rows are columns
    zz, yy, xx = np.meshgrid(np.arange(nz, dtype=np.float32), np.arange(ny, dtype=np.float32),
                             np.arange(nx, dtype=np.float32), indexing="ij")
    voxels = (m[3, :3] + xx[..., None] * m[0, :3] + yy[..., None] * m[1, :3] + zz[..., None] * m[2, :3])
    voxels = voxels.astype(np.float32).reshape(-1, 3)

    scene = o3d.t.geometry.RaycastingScene()
    mesh = o3d.t.geometry.TriangleMesh()
    mesh.vertex.positions = o3d.core.Tensor(points)
    mesh.triangle.indices = o3d.core.Tensor(triangles.astype(np.int32))
    scene.add_triangles(mesh)
    query = o3d.core.Tensor(voxels)
    distance = scene.compute_distance(query).numpy()

    surface = vtk.vtkPolyData()
    vertices = vtk.vtkPoints()
    vertices.SetData(numpy_support.numpy_to_vtk(points.astype(np.float64), deep=True))
    surface.SetPoints(vertices)
    cells = vtk.vtkCellArray()
    for a, b, c in triangles:
        cells.InsertNextCell(3)
        cells.InsertCellPoint(int(a))
        cells.InsertCellPoint(int(b))
        cells.InsertCellPoint(int(c))
    surface.SetPolys(cells)
    grid = vtk.vtkPolyData()
    gridPoints = vtk.vtkPoints()
    gridPoints.SetData(numpy_support.numpy_to_vtk(voxels.astype(np.float64), deep=True))
    grid.SetPoints(gridPoints)
    enclosed = vtk.vtkSelectEnclosedPoints()
    enclosed.SetInputData(grid)
    enclosed.SetSurfaceData(surface)
    enclosed.CheckSurfaceOn()
    enclosed.SetTolerance(1e-9)
    enclosed.Update()
    if not enclosed.GetCheckSurface() or enclosed.IsSurfaceClosed(surface) == 0:
        sys.exit("the surface is not closed")
    occupancy = numpy_support.vtk_to_numpy(
        enclosed.GetOutput().GetPointData().GetArray("SelectedPoints")).astype(np.uint8)
    # A point this near the surface may fall either side in float32: the
    # caller cannot hold an answer to it.
    extent = float(np.max(points.max(axis=0) - points.min(axis=0)))
    near = distance < 1e-5 * extent
    answer = np.where(near, 2, occupancy).astype(np.uint8)
    answer.tofile(request["out"])
    print(json.dumps({"inside": int((answer == 1).sum()), "near": int(near.sum()),
                      "nearest": float(distance.min()), "extent": extent}))


def main():
    if len(sys.argv) != 3 or sys.argv[1] != "inside":
        sys.exit("usage: mask_inside_oracle.py inside REQUEST.json")
    with open(sys.argv[2], encoding="utf-8") as f:
        inside(json.load(f))


if __name__ == "__main__":
    main()
