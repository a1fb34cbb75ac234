#!/usr/bin/python3
"""Where the ray caster tool's box hangs, and what its panel reads, from
the numbers alone (numpy, float64).

  raycaster_model.py box REQUEST
  raycaster_model.py snap REQUEST
  raycaster_model.py texts REQUEST

box: REQUEST holds "placement" and "world" as placed_room.py reads them,
"fit" (the scale at which the data box's largest side is one room unit:
1 / (voxels x the largest voxel side) of the request's "dimensions" and
"voxelSize", worked out here) and "cases", each with "name", "mode" (0
unlocked, 1 axial, 2 sagittal, 3 coronal), the controller ("position",
"pose" column after column), "width", "length", "depth". The box:
  s      = placement scale / fit
  local  = scale(s w, s l, s d) translate(0, -1, -1)
  q      = P^-1 (world turn . position + world shift)   (P: data to world)
  Mc     = world turn . pose
  mode 0: frame = P^-1 Mc with its translation q; box = frame local
  mode k: dir = Mc (0, 0, -1); the reference axis is -P's third column
          (axial), P's first (sagittal) or -P's second (coronal); flipped
          when it points against dir; frame's turn = L P^-1 R (R the
          placement's turn, L the mode's fixed turn), its translation q;
          box = frame diag(1, -1, -1) local when flipped, else frame local
Answers {"cases": [{"name", "box" (16 numbers, column after column),
"flipped", "corners" (the eight corners of box [-1, 1]^3 in the world,
through P)}]}.

snap: REQUEST {"voxel": [stack x, voxel x], "cases": [{"name", "side",
"current"}]}: one voxel is 1 / (stack x / voxel x); a side below it is one
voxel, else the nearest whole number of voxels; no usable voxel keeps
"current". Answers {"cases": [{"name", "side"}]}.

rows: REQUEST {"file"}: the rows of the CSV file as Python's csv module
reads them (Latin-1, the export's encoding). Answers {"rows": [[...]]}.

texts: REQUEST {"cases": [{"name", "thresholds", "extents", "unit"}]}:
"Thickness: %.2f %s" of (high - low) x extents y and "Volume: %.2f cubic
%s" of x z thickness, Python's own formatting ("nan" for no number).
"""
import itertools
import json
import sys

import numpy as np

import placed_room
from placed_room import number, vector


def box(request):
    room = placed_room.PlacedRoom(request)
    dims = vector(request["dimensions"])
    voxel = vector(request["voxelSize"])
    fit = 1.0 / np.max(dims * voxel)
    p = room.placement
    p_inv = np.linalg.inv(p)
    turn = np.eye(4)
    turn[:3, :3] = room.world_turn
    r = np.eye(4)
    r[:3, :3] = p[:3, :3] / room.scale
    fixed = {1: np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=np.float64),
             2: np.array([[0, -1, 0], [1, 0, 0], [0, 0, 1]], dtype=np.float64),
             3: np.eye(3)}
    answers = []
    for case in request["cases"]:
        s = room.scale / fit
        local = np.diag([s * number(case["width"]), s * number(case["length"]), s * number(case["depth"]), 1.0])
        shift = np.eye(4)
        shift[:3, 3] = [0.0, -1.0, -1.0]
        local = local @ shift
        pose = vector(case["pose"]).reshape(4, 4).T
        position = vector(case["position"])
        q = p_inv @ np.append(room.world_turn @ position + room.world_shift, 1.0)
        mc = turn @ pose
        mode = case["mode"]
        flipped = False
        if mode == 0:
            frame = p_inv @ mc
            frame[:, 3] = q
            placed = frame @ local
        else:
            direction = (mc @ np.array([0.0, 0.0, -1.0, 0.0]))[:3]
            axis = {1: -p[:3, 2], 2: p[:3, 0], 3: -p[:3, 1]}[mode]
            flipped = bool(np.dot(axis, direction) < 0.0)
            l4 = np.eye(4)
            l4[:3, :3] = fixed[mode]
            frame = l4 @ p_inv @ r
            frame[:, 3] = q
            placed = frame @ (np.diag([1.0, -1.0, -1.0, 1.0]) if flipped else np.eye(4)) @ local
        corners = [list((p @ placed @ np.array([x, y, z, 1.0]))[:3])
                   for x, y, z in itertools.product((-1.0, 1.0), repeat=3)]
        answers.append({"name": case["name"], "box": list(placed.T.ravel()), "flipped": flipped,
                        "corners": corners})
    return {"cases": answers}


def snap(request):
    stack_x, voxel_x = (number(v) for v in request["voxel"])
    with np.errstate(all="ignore"):
        voxel = np.float32(1.0) / (np.float32(stack_x) / np.float32(voxel_x))
    answers = []
    for case in request["cases"]:
        side = number(case["side"])
        if not (np.isfinite(voxel) and voxel > 0) or not np.isfinite(side):
            result = number(case["current"])
        elif voxel > side:
            result = float(voxel)
        else:
            result = float(round(side / float(voxel)) * float(voxel))
        answers.append({"name": case["name"], "side": result})
    return {"cases": answers}


def texts(request):
    answers = []
    for case in request["cases"]:
        low, high = (number(v) for v in case["thresholds"])
        x, y, z = (number(v) for v in case["extents"])
        thickness = (high - low) * y
        volume = x * z * thickness
        answers.append({"name": case["name"], "thickness": "Thickness: %.2f %s" % (thickness, case["unit"]),
                        "volume": "Volume: %.2f cubic %s" % (volume, case["unit"])})
    return {"cases": answers}


def rows(request):
    import csv
    with open(request["file"], newline="", encoding="latin-1") as handle:
        return {"rows": [row for row in csv.reader(handle)]}


def main(argv):
    command, path = argv
    with open(path) as handle:
        request = json.load(handle)
    print(json.dumps({"box": box, "snap": snap, "texts": texts, "rows": rows}[command](request)))


if __name__ == "__main__":
    main(sys.argv[1:])
