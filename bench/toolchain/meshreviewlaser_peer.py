#!/usr/bin/python3
"""The Python peer of meshreviewlaser_bench: prints the median microseconds of

  meshreviewlaser_peer.py laser POINTS TRIANGLES RAYS HITS
      one vtkCellLocator.IntersectWithLine per frame of the segment from a
      ray's origin to origin + 100 x direction, over the triangles of
      POINTS (little-endian float32 x, y, z) and TRIANGLES (uint32 i, j,
      k), the locator built once beforehand (not timed), every ray of RAYS
      (float32 ox, oy, oz, dx, dy, dz) in turn; the median of 5 passes
      divided by the number of rays. First checks that VTK meets each ray
      where the engine did (HITS: float32 x, y, z, NaN for a miss) within
      1e-4; prints 0 (and exits 1) when it does not.
"""
import statistics
import sys
import time

import numpy as np
import vtk
from vtk.util.numpy_support import numpy_to_vtk, numpy_to_vtkIdTypeArray

REACH = 100.0


def locator_of(points, triangles):
    cloud = vtk.vtkPoints()
    cloud.SetData(numpy_to_vtk(points.astype(np.float64), deep=True))
    count = len(triangles)
    connectivity = np.hstack([np.full((count, 1), 3, dtype=np.int64), triangles.astype(np.int64)]).ravel()
    cells = vtk.vtkCellArray()
    cells.SetCells(count, numpy_to_vtkIdTypeArray(connectivity, deep=True))
    surface = vtk.vtkPolyData()
    surface.SetPoints(cloud)
    surface.SetPolys(cells)
    locator = vtk.vtkCellLocator()
    locator.SetDataSet(surface)
    locator.BuildLocator()
    return locator


def laser(points_path, triangles_path, rays_path, hits_path):
    points = np.fromfile(points_path, dtype="<f4").reshape(-1, 3)
    triangles = np.fromfile(triangles_path, dtype="<u4").reshape(-1, 3)
    rays = np.fromfile(rays_path, dtype="<f4").reshape(-1, 6).astype(np.float64)
    hits = np.fromfile(hits_path, dtype="<f4").reshape(-1, 3).astype(np.float64)
    locator = locator_of(points, triangles)
    segments = [(tuple(r[:3]), tuple(r[:3] + REACH * r[3:])) for r in rays]
    t = vtk.reference(0.0)
    x = [0.0, 0.0, 0.0]
    pcoords = [0.0, 0.0, 0.0]
    sub = vtk.reference(0)

    for (start, end), ours in zip(segments, hits):
        found = locator.IntersectWithLine(start, end, 0.0, t, x, pcoords, sub)
        if bool(found) == bool(np.isnan(ours).any()):
            print("0")
            return 1
        if found and np.linalg.norm(np.asarray(x) - ours) > 1e-4:
            print("0")
            return 1

    def frames():
        for start, end in segments:
            locator.IntersectWithLine(start, end, 0.0, t, x, pcoords, sub)

    times = []
    for _ in range(5):
        begin = time.perf_counter()
        frames()
        times.append((time.perf_counter() - begin) * 1e6 / len(segments))
    print("%.6f" % statistics.median(times))
    return 0


def main(argv):
    if len(argv) == 6 and argv[1] == "laser":
        return laser(*argv[2:])
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
