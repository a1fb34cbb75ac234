#!/usr/bin/python3
"""numpy model of what the decorator tool's controller scene draws and how
its thickness dial turns.

  decoratorscene_model.py wheel REQUEST.json
  decoratorscene_model.py draw REQUEST.json
  decoratorscene_model.py colours REQUEST.json

wheel: REQUEST {"frames": [{"touch": bool, "axis": [x, y], "dt": s}, ...]}.
  Each frame is one update of the scene: when "touch" begins the touchpad
  was touched before the update (the touch is armed, its clock at 0), when
  it ends it was untouched (the dial lets go). An armed touch adds dt to
  its clock (float32); once the clock exceeds 0.3 s (strictly) the dial
  takes the touch with the finger's position of that frame and the clock
  stops. Then one update of the two-wheel dial of wheel_oracle.py with
  the scene's configuration: wheel 0 of 4 notches with inertia, wheel 1
  (the thickness) of 50 notches without, starting in the middle of notch
  25, no wrap, wheel 1 requested.
  Prints {"initial": STATE, "updates": [STATE, ...]}, a STATE being value,
  notch (per wheel), flip, active, requested, engaged, touching, pulses
  (clicks in that update), thickness ((notch of wheel 1 + 1) x 0.0004),
  and "trackpad", "arrow": the model nodes' local matrices (16 numbers,
  column-major) the scene sets when it draws after that update:
  Rx(flip) Rz(v) and Rx(flip), v the active wheel's value, negated for
  wheel 1.

draw: REQUEST
  world        {"angle", "translation"}: a tracking point q is at
               Rz(angle) q + translation in the world
  voxelSize, isotropic   the voxel scale evens the voxel size out when
               isotropic (weights 1 / v^2 over their mean, square-rooted)
  placement    position, axis, angle, scale: the project's data point d
               is at translate(position) rotate(axis, angle)
               scale(scale) voxelScale d
  press        {"position", "orientation" (16 numbers, column-major)}:
               the controller when the placement began, with
  pressPlacement   the placement then (default: placement)
  pose         the controller now (same form)
  state        placingArrow, placingBox, showIndicator, showSelection
  colour       the colour index (0 to 6)
  notch        the thickness wheel's notch
  pressScale   the scale given at the press
  The pointer tip lies at position + orientation's translation - 0.07 x
  its z axis. Prints {"vertices": [[x, y, z, size, r, g, b, a]],
  "lines", "cylinders", "points": index lists as the renderer keeps them
  (a strip of k vertices gives the pairs (i, i + 1)), "tightest": over the
  dashed lines drawn, the least distance of a line's length from an even
  number (2 or more) of dashes, in dashes (1 when none; a small value is a
  case whose dash count float rounding may decide), "c": the radius used, and "tip" (the
  world tip)}.
  What is drawn, the first that applies: the arrow being placed (a dashed
  line of 0.02 dashes and width 0.001 in the colour from the tip W to the
  start S; then the cylinder strip S (0.001 s), Q (1.75 c), Q (c), W (c)
  with Q = S + 0.33 (W - S), in the colour at alpha 100); the box being
  placed (the twelve edges of the box between the tip in data
  coordinates and the start, corners moved by the model matrix, dashed
  with dashes of 5 c and width 0.5 c, alpha 100); the indicator (one point
  of size 0.003 at W, alpha 100); the selection cross (three strips from
  W - 0.01 e to W + 0.01 e along x, y, z, size 0.001, (255, 0, 0, 100)).
  c = (notch + 1) x 0.0004 / pressScale x s, s the placement's scale.
  A dashed line from a to b of dash d: dashes [k d, min((k + 1) d, L)]
  for k = 0, 2, 4, ... while k d < L.

colours: prints {"colours": [[r, g, b], ...]} for indices 0 to 6.
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wheel_oracle  # noqa: E402

F = np.float32
POINTER_OFFSET = 0.07
ENGAGE = F(0.3)
STEP = F(0.0004)
COLOURS = [(240, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255), (139, 0, 139)]
GUIDE_DASH = 0.02
GUIDE_WIDTH = 0.001
TRANSLUCENT = 100
CROSS = (255, 0, 0, 100)


def rotation(angle, axis):
    axis = np.asarray(axis, float)
    x, y, z = axis / np.linalg.norm(axis)
    c, s = math.cos(angle), math.sin(angle)
    C = 1 - c
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * C, x * y * C - z * s, x * z * C + y * s],
                 [y * x * C + z * s, c + y * y * C, y * z * C - x * s],
                 [z * x * C - y * s, z * y * C + x * s, c + z * z * C]]
    return m


def flat(m):
    return [float(v) for v in np.asarray(m, float).T.reshape(-1)]


# ---- the dial ---------------------------------------------------------------

def dial():
    case = {"wheels": 2, "notches": [4, 50], "inertia": [True, False], "wrap": False,
            "start": {"value": [0.0, float(F(F(160.22124) / F(50)))], "velocity": [0.0, 0.0], "notch": [0, 25]}}
    d = wheel_oracle.Dial(case)
    d.requested = 1
    return d


def state(d, engaged, pulses):
    v = float(d.value[d.active])
    if d.active % 2 != 0:
        v = -v
    flip = float(d.flip)
    return {"value": [float(x) for x in d.value], "notch": list(d.notch), "flip": flip, "active": d.active,
            "requested": d.requested, "engaged": engaged, "touching": d.touching, "pulses": pulses,
            "thickness": float(F(F(d.notch[1] + 1) * STEP)),
            "trackpad": flat(rotation(flip, (1, 0, 0)) @ rotation(v, (0, 0, 1))),
            "arrow": flat(rotation(flip, (1, 0, 0)))}


def wheel(request):
    d = dial()
    armed, engaged, clock = False, False, F(0)
    touched = False
    initial = state(d, False, 0)
    updates = []
    for frame in request["frames"]:
        touch = bool(frame["touch"])
        axis = (F(frame["axis"][0]), F(frame["axis"][1]))
        dt = F(frame["dt"])
        if touch and not touched:
            armed, engaged, clock = True, False, F(0)
        elif not touch and touched:
            armed, engaged, clock = False, False, F(0)
            d.touching = False
        touched = touch
        if armed and not engaged:
            clock = F(clock + dt)
            if clock > ENGAGE:
                d.touch(*axis)
                engaged, clock = True, F(0)
        events = d.update(True, axis, dt)
        updates.append(state(d, engaged, sum(1 for e in events if e == "pulse")))
    return {"initial": initial, "updates": updates}


# ---- the drawing ------------------------------------------------------------

def voxel_scale(voxel, isotropic):
    voxel = np.asarray(voxel, float)
    if not isotropic:
        return np.ones(3)
    weights = 1.0 / (voxel * voxel)
    return np.sqrt(weights / weights.mean())


def model_matrix(placement, voxel, isotropic):
    m = np.eye(4)
    m[:3, 3] = placement["position"]
    scale = np.diag([placement["scale"]] * 3 + [1.0])
    s3 = np.diag(list(voxel_scale(voxel, isotropic)) + [1.0])
    return m @ rotation(placement["angle"], placement["axis"]) @ scale @ s3


def world_tip(world, pose):
    o = np.array(pose["orientation"], float).reshape(4, 4).T
    q = np.array(pose["position"], float) + o[:3, 3] - POINTER_OFFSET * o[:3, 2]
    return (rotation(world["angle"], (0, 0, 1)) @ np.r_[q, 1.0])[:3] + np.array(world["translation"], float)


class Drawing:
    def __init__(self):
        self.vertices, self.lines, self.cylinders, self.points = [], [], [], []
        self.start = 0
        self.tightest = 1.0

    def add(self, p, size, colour):
        self.vertices.append([float(v) for v in p] + [float(size)] + [int(c) for c in colour])

    def strip(self, into):
        for i in range(self.start, len(self.vertices) - 1):
            into += [i, i + 1]
        self.start = len(self.vertices)

    def point_like(self, into):
        into += list(range(self.start, len(self.vertices)))
        self.start = len(self.vertices)

    def dashed(self, a, b, dash, width, colour):
        a, b = np.asarray(a, float), np.asarray(b, float)
        length = float(np.linalg.norm(b - a))
        u = (b - a) / length
        # The count of dashes changes where the length passes an even
        # number of dashes; float rounding decides a length just there.
        even = 2.0 * round(length / dash / 2.0)
        if even >= 2.0:
            self.tightest = min(self.tightest, abs(length / dash - even))
        k = 0
        while k * dash < length:
            self.add(a + u * (k * dash), width, colour)
            self.add(a + u * min((k + 1) * dash, length), width, colour)
            self.strip(self.lines)
            k += 2


def draw(request):
    voxel, iso = request["voxelSize"], bool(request.get("isotropic", False))
    placement = request["placement"]
    m_now = model_matrix(placement, voxel, iso)
    m_press = model_matrix(request.get("pressPlacement", placement), voxel, iso)
    s = float(placement["scale"])
    w = world_tip(request["world"], request["pose"])
    start = np.linalg.solve(m_press, np.r_[world_tip(request["world"], request["press"]), 1.0])
    rgb = COLOURS[int(request["colour"])]
    colour, translucent = rgb + (255,), rgb + (TRANSLUCENT,)
    thickness = (int(request["notch"]) + 1) * 0.0004
    c = thickness / float(request["pressScale"]) * s
    st = request["state"]
    out = Drawing()
    if st.get("placingArrow"):
        S = (m_now @ start)[:3]
        out.dashed(w, S, GUIDE_DASH, GUIDE_WIDTH, colour)
        q = S + 0.33 * (w - S)
        for p, size in ((S, 0.001 * s), (q, 1.75 * c), (q, c), (w, c)):
            out.add(p, size, translucent)
        out.strip(out.cylinders)
    elif st.get("placingBox"):
        lo = np.linalg.solve(m_now, np.r_[w, 1.0])[:3]
        hi = start[:3]
        corners = [(lo[0], lo[1], lo[2]), (hi[0], lo[1], lo[2]), (hi[0], hi[1], lo[2]), (lo[0], hi[1], lo[2]),
                   (lo[0], lo[1], hi[2]), (hi[0], lo[1], hi[2]), (hi[0], hi[1], hi[2]), (lo[0], hi[1], hi[2])]
        corners = [(m_now @ np.r_[p, 1.0])[:3] for p in corners]
        for a, b in ((0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)):
            out.dashed(corners[a], corners[b], 5.0 * c, 0.5 * c, translucent)
    elif st.get("showIndicator"):
        out.add(w, 0.003, translucent)
        out.point_like(out.points)
    elif st.get("showSelection"):
        for axis in range(3):
            e = np.zeros(3)
            e[axis] = 0.01
            out.add(w - e, 0.001, CROSS)
            out.add(w + e, 0.001, CROSS)
            out.strip(out.lines)
    return {"vertices": out.vertices, "lines": out.lines, "cylinders": out.cylinders, "points": out.points,
            "tightest": out.tightest, "c": c, "tip": [float(v) for v in w]}


def main(argv):
    command = argv[1]
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    if command == "wheel":
        with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
            answer = wheel(request)
    elif command == "draw":
        answer = draw(request)
    elif command == "colours":
        answer = {"colours": [list(c) for c in COLOURS]}
    else:
        sys.exit("unknown command %r" % command)
    json.dump(answer, sys.stdout)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main(sys.argv)
