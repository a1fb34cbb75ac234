#!/usr/bin/python3
"""Where a ray first meets a surface of triangles, by VTK: a vtkPolyData of
the triangles, one vtkCellLocator built over it, and
vtkCellLocator.IntersectWithLine of the segment from each ray's origin to
origin + length x direction (numpy, float64).

  laser_oracle.py hits REQUEST.json

REQUEST: {"points": [x, y, z, ...], "triangles": [i, j, k, ...],
          "rays": [{"origin": [x, y, z], "direction": [x, y, z],
                    "length": L}, ...]}
Prints {"hits": [{"hit": bool, "point": [x, y, z], "t": distance along
the direction in its own units}, ...]} in the rays' order; a miss has
"point" null and "t" null.
"""
import json
import sys

import numpy as np
import vtk


def locator_of(points, triangles):
    cloud = vtk.vtkPoints()
    xyz = np.asarray(points, dtype=np.float64).reshape(-1, 3)
    for p in xyz:
        cloud.InsertNextPoint(float(p[0]), float(p[1]), float(p[2]))
    cells = vtk.vtkCellArray()
    for tri in np.asarray(triangles, dtype=np.int64).reshape(-1, 3):
        cells.InsertNextCell(3)
        for index in tri:
            if not 0 <= index < len(xyz):
                raise ValueError("triangle index %d outside %d points" % (index, len(xyz)))
            cells.InsertCellPoint(int(index))
    surface = vtk.vtkPolyData()
    surface.SetPoints(cloud)
    surface.SetPolys(cells)
    locator = vtk.vtkCellLocator()
    locator.SetDataSet(surface)
    locator.BuildLocator()
    return locator


def hits(request):
    locator = locator_of(request["points"], request["triangles"])
    answers = []
    for ray in request["rays"]:
        origin = np.asarray(ray["origin"], dtype=np.float64)
        direction = np.asarray(ray["direction"], dtype=np.float64)
        length = float(ray["length"])
        end = origin + length * direction
        t = vtk.reference(0.0)
        x = [0.0, 0.0, 0.0]
        pcoords = [0.0, 0.0, 0.0]
        sub = vtk.reference(0)
        cell = vtk.reference(0)
        found = locator.IntersectWithLine(tuple(origin), tuple(end), 0.0, t, x, pcoords, sub, cell)
        if found:
            answers.append({"hit": True, "point": [float(v) for v in x], "t": float(t) * length})
        else:
            answers.append({"hit": False, "point": None, "t": None})
    return {"hits": answers}


COMMANDS = {"hits": hits}


def main(argv):
    if len(argv) != 3 or argv[1] not in COMMANDS:
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
