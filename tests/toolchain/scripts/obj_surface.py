#!/usr/bin/python3
"""An OBJ file as vtkOBJReader (python3-vtk9) reads it: its points, rounded
to 1e-5 and sorted, and its triangle count.

  obj_surface.py FILE.obj
      prints {"vertices": [[x, y, z]...], "triangles": T, "other_cells": N}
      (N counts the cells that are not triangles).
"""
import json
import sys

import vtk
from vtk.util.numpy_support import vtk_to_numpy


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    reader = vtk.vtkOBJReader()
    reader.SetFileName(sys.argv[1])
    reader.Update()
    data = reader.GetOutput()
    points = vtk_to_numpy(data.GetPoints().GetData()) if data.GetNumberOfPoints() > 0 else []
    vertices = sorted([round(float(c) * 1e5) / 1e5 for c in p] for p in points)
    triangles = 0
    other = 0
    for i in range(data.GetNumberOfCells()):
        if data.GetCellType(i) == vtk.VTK_TRIANGLE:
            triangles += 1
        else:
            other += 1
    print(json.dumps({"vertices": vertices, "triangles": triangles, "other_cells": other}))


if __name__ == "__main__":
    main()
