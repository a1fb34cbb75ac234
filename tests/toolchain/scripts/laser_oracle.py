#!/usr/bin/python3
"""Where a ray first meets a surface of triangles, by VTK: a vtkPolyData of
the triangles, one vtkCellLocator built over it, and
vtkCellLocator.IntersectWithLine of the segment from each ray's origin to
origin + length x direction (numpy, float64).

  laser_oracle.py hits REQUEST.json

REQUEST: {"points": [x, y, z, ...], "triangles": [i, j, k, ...],
          "rays": [{"origin": [x, y, z], "direction": [x, y, z],
                    "length": L}, ...]}
or, for the rays of a hand controller worked out here rather than taken
from the engine, "rays": [{"controller": {"position": [x, y, z],
"orientation": [16 numbers, column by column]}, "length": L}, ...] with
  "room": {"angle": radians about z, "shift": [x, y, z]},
  "placement": {"position": [x, y, z], "axis": [x, y, z], "angle": radians,
                "scale": s},
  "meshSet": [16 numbers, column by column: the set's own matrix, its
              transform times its centring]
beside them: the ray leaves the pointer's tip (5 cm along the pointer's
forward axis, the pose tilted by -30 degrees about its x axis) along the
negated third axis of that tilted pose, both turned and moved into the room
(the room turns about z, then shifts), then taken into mesh-set coordinates
by the inverse of placement x meshSet (placement: translate x rotate about
the normalised axis x uniform scale); the direction keeps its length in
those coordinates, as the tool's hit distance is a ray parameter along it.

Prints {"hits": [{"hit": bool, "point": [x, y, z], "t": distance along
the direction in its own units, "origin": [x, y, z], "direction": [x, y,
z]}, ...]} in the rays' order, origin and direction being the ray given
to VTK; a miss has "point" null and "t" null.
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


# The controller's pointer: its pose tilted by -30 degrees about x, the tip
# 5 cm along the tilted forward axis (-z).
POINTER_TILT = np.array([[1.0, 0.0, 0.0],
                         [0.0, np.cos(np.radians(-30.0)), -np.sin(np.radians(-30.0))],
                         [0.0, np.sin(np.radians(-30.0)), np.cos(np.radians(-30.0))]])
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])


def rotation(axis, angle):
    """The right-handed turn by angle about axis (Rodrigues), 3 x 3."""
    a = np.asarray(axis, dtype=np.float64)
    a = a / np.linalg.norm(a)
    k = np.array([[0.0, -a[2], a[1]], [a[2], 0.0, -a[0]], [-a[1], a[0], 0.0]])
    return np.eye(3) + np.sin(angle) * k + (1.0 - np.cos(angle)) * (k @ k)


def column_major(values):
    m = np.asarray(values, dtype=np.float64)
    if m.size != 16:
        raise ValueError("a 4 x 4 matrix needs 16 numbers, not %d" % m.size)
    return m.reshape(4, 4).T


def controller_ray(controller, request):
    """Origin and direction (mesh-set coordinates) of a controller's ray."""
    pose = column_major(controller["orientation"])[:3, :3]
    position = np.asarray(controller["position"], dtype=np.float64)
    pointer = pose @ POINTER_TILT
    tip = position + pointer @ POINTER_OFFSET
    forward = -pointer[:, 2]

    room = request["room"]
    turn = rotation([0.0, 0.0, 1.0], float(room["angle"]))
    world_origin = turn @ tip + np.asarray(room["shift"], dtype=np.float64)
    world_direction = turn @ forward

    place = request["placement"]
    placement = np.eye(4)
    placement[:3, :3] = rotation(place["axis"], float(place["angle"])) * float(place["scale"])
    placement[:3, 3] = np.asarray(place["position"], dtype=np.float64)
    to_set = np.linalg.inv(placement @ column_major(request["meshSet"]))
    origin = (to_set @ np.append(world_origin, 1.0))[:3]
    direction = to_set[:3, :3] @ world_direction
    return origin, direction


def hits(request):
    locator = locator_of(request["points"], request["triangles"])
    answers = []
    for ray in request["rays"]:
        if "controller" in ray:
            origin, direction = controller_ray(ray["controller"], request)
        else:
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
        given = {"origin": [float(v) for v in origin], "direction": [float(v) for v in direction]}
        if found:
            answers.append({"hit": True, "point": [float(v) for v in x], "t": float(t) * length, **given})
        else:
            answers.append({"hit": False, "point": None, "t": None, **given})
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
