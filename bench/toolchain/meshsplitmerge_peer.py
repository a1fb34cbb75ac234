#!/usr/bin/python3
"""The VTK peer of meshsplitmerge_bench: prints the median milliseconds of

  meshsplitmerge_peer.py split PREFIX PX PY PZ NX NY NZ
      vtkClipPolyData of the surface by the plane, the clipped output
      generated too (both halves), median of 5 passes; 0 when a half is
      empty.
  meshsplitmerge_peer.py merge PREFIX
      vtkAppendPolyData of the surface with itself, median of 5 passes.
  meshsplitmerge_peer.py mergelocator PREFIX
      the same followed by vtkCellLocator.BuildLocator on the result (the
      merge's own collider has its counterpart here).

PREFIX.f32 holds four little-endian float32 per vertex (x, y, z, a fourth
value), PREFIX.u32 three uint32 per triangle. Building the polydata is not
timed.
"""
import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray


def load(prefix):
    vertices = np.fromfile(prefix + ".f32", dtype="<f4").reshape(-1, 4)
    triangles = np.fromfile(prefix + ".u32", dtype="<u4").reshape(-1, 3)
    data = vtk.vtkPolyData()
    points = vtk.vtkPoints()
    points.SetData(numpy_to_vtk(np.ascontiguousarray(vertices[:, :3]), deep=True))
    data.SetPoints(points)
    cells = np.hstack([np.full((len(triangles), 1), 3, dtype=np.int64), triangles.astype(np.int64)]).ravel()
    polys = vtk.vtkCellArray()
    polys.SetCells(len(triangles), numpy_to_vtkIdTypeArray(cells, deep=True))
    data.SetPolys(polys)
    return data


def median_ms(work, repeats=5):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    data = load(sys.argv[2])
    if sys.argv[1] == "split":
        values = [float(v) for v in sys.argv[3:9]]
        plane = vtk.vtkPlane()
        plane.SetOrigin(*values[:3])
        plane.SetNormal(*values[3:])
        halves = []

        def clip():
            cut = vtk.vtkClipPolyData()
            cut.SetInputData(data)
            cut.SetClipFunction(plane)
            cut.GenerateClippedOutputOn()
            cut.Update()
            halves[:] = [cut.GetOutput().GetNumberOfCells(), cut.GetClippedOutput().GetNumberOfCells()]

        ms = median_ms(clip)
        print(ms if min(halves) > 0 else 0)
    else:
        def append():
            both = vtk.vtkAppendPolyData()
            both.AddInputData(data)
            both.AddInputData(data)
            both.Update()
            if sys.argv[1] == "mergelocator":
                locator = vtk.vtkCellLocator()
                locator.SetDataSet(both.GetOutput())
                locator.BuildLocator()

        print(median_ms(append))


if __name__ == "__main__":
    main()
