#!/usr/bin/python3
"""The desktop mouse's turn of a project, written from its description.

A cursor (x, y) in a window of w x h pixels (y from the top) goes onto a
virtual sphere: x' = 2x/w - 1, y' = 2(h - y)/h - 1; the shorter side's
coordinate is stretched by the longer over the shorter (y' by h/w when
w < h, else x' by w/h); both are clamped to -1 ... 1; with r = x'^2 + y'^2
a point outside the unit circle goes to the rim, (x', y')/sqrt(r) with
z = 0, one inside to z = -sqrt(1 - r). The turn from sphere point a to b:
both through the inverse projection, divided by w, then through the
inverse of (view x corrected) as directions, normalised; the rotation by
acos(min(1, a.b)) about a x b, the identity when the angle or the axis is
zero or not finite. The first move of a drag only records its point; each
later one turns the project (rotation = rotation x turn, the corrected
transform of transformation_model.py following) or, with Shift held, the
plane normal (turn x (normal, 1)).

Usage: arcball_model.py CASE.json, with
  pose: transformation_model.py operations (the project's pose);
  projection, view: sixteen numbers each, column after column;
  width, height: the window; moves: [[x, y], ...] of one drag;
  shift: true to turn the plane normal (starting at "normal") instead.
Prints the sixteen numbers of the rotation the project reports (room terms)
and the three of the plane normal."""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "projects", "scripts"))
import transformation_model as tm  # noqa: E402


def sphere_point(x, y, width, height):
    sx = 2.0 * x / width - 1.0
    sy = 2.0 * (height - y) / height - 1.0
    if width < height:
        sy *= height / width
    else:
        sx *= width / height
    sx = min(max(sx, -1.0), 1.0)
    sy = min(max(sy, -1.0), 1.0)
    r = sx * sx + sy * sy
    if r > 1.0:
        return np.array([sx / math.sqrt(r), sy / math.sqrt(r), 0.0, 1.0])
    return np.array([sx, sy, -math.sqrt(1.0 - r), 1.0])


def rotation_about(angle, axis):
    axis = axis / np.linalg.norm(axis)
    x, y, z = axis
    c, s = math.cos(angle), math.sin(angle)
    k = np.array([[0.0, -z, y], [z, 0.0, -x], [-y, x, 0.0]])
    m = np.identity(4)
    m[0:3, 0:3] = c * np.identity(3) + s * k + (1.0 - c) * np.outer(axis, axis)
    return m


def turn(a, b, projection, view, corrected):
    if np.array_equal(a, b):
        return np.identity(4)
    inverse_projection = np.linalg.inv(projection)
    inverse_model_view = np.linalg.inv(view @ corrected)[0:3, 0:3]
    directions = []
    for p in (a, b):
        v = inverse_projection @ p
        v = inverse_model_view @ (v[0:3] / v[3])
        directions.append(v / np.linalg.norm(v))
    da, db = directions
    with np.errstate(all="ignore"):
        angle = math.acos(min(1.0, float(np.dot(da, db))))
    axis = np.cross(da, db)
    if not math.isfinite(angle) or angle == 0.0 or not np.all(np.isfinite(axis)) or not np.any(axis):
        return np.identity(4)
    return rotation_about(angle, axis)


def run(case):
    t = tm.Transformation()
    tm.run_on(t, case.get("pose", []))
    projection = tm.from_columns(case["projection"])
    view = tm.from_columns(case["view"])
    normal = np.array(case.get("normal", [-1.0, 0.0, 0.0]))
    previous = None
    for x, y in case["moves"]:
        point = sphere_point(x, y, case["width"], case["height"])
        if previous is not None:
            q = turn(previous, point, projection, view, t.corrected())
            if case.get("shift"):
                normal = (q @ np.append(normal, 1.0))[0:3]
            else:
                t.rotation = t.rotation @ q
        previous = point
    rotation = t.room_rotation @ t.rotation
    return tm.fmt(tm.columns(rotation)) + "\n" + tm.fmt(list(normal))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as handle:
        print(run(json.load(handle)))
