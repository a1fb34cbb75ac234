#!/usr/bin/python3
"""The slice and cut plane the DVID slice tool asks for at a controller's
pose, by numpy.

  dvid_slice_tool_model.py REQUEST.json

REQUEST: {"room": {"angle": radians about z, "shift": [x, y, z]},
          "placement": {"position", "axis", "angle", "scale"},
          "cases": [{"position": [x, y, z], "orientation": 16 numbers column
                     after column, "size": L, "distance": D}, ...]}

The room maps a point q to Z q + shift (Z the turn about z) and turns a
direction by Z. The controller's frame in the world is M = Z O (O its
orientation's 3 x 3); the slice's centre is the controller's position in
the world taken into the project's frame (the placement's matrix P =
translate(position) rotate(axis, angle) scale(scale), inverted); its normal
is M's second axis, its rows the first axis negated and its columns the
third negated, each taken into that frame and normalised. The cut plane
lies in the data coordinates, P S with S the voxel scale (the placement's
optional "voxelSize" under the isotropic rule: w = 1 / size^2, S =
sqrt(w / mean(w)); none, 1): through C' + N' D 0.01 / scale with normal -N',
C' the centre in data coordinates and N' the plane's normal there, (P S)^T
times M's second axis, normalised: (-N', N' . Q).
Prints {"cases": [{"center", "normal", "axisU", "axisV", "plane"}, ...]}.
"""
import json
import sys

import numpy as np


def turn(axis, angle):
    a = np.asarray(axis, dtype=np.float64)
    a = a / np.linalg.norm(a)
    k = np.array([[0.0, -a[2], a[1]], [a[2], 0.0, -a[0]], [-a[1], a[0], 0.0]])
    return np.eye(3) + np.sin(angle) * k + (1.0 - np.cos(angle)) * (k @ k)


def unit(v):
    return v / np.linalg.norm(v)


def slice_of(case, room, placement):
    z = turn([0.0, 0.0, 1.0], float(room["angle"]))
    shift = np.asarray(room["shift"], dtype=np.float64)
    o = np.asarray(case["orientation"], dtype=np.float64).reshape(4, 4).T[:3, :3]
    m = z @ o
    centre = z @ np.asarray(case["position"], dtype=np.float64) + shift
    p = np.eye(4)
    p[:3, :3] = turn(placement["axis"], float(placement["angle"])) * float(placement["scale"])
    p[:3, 3] = np.asarray(placement["position"], dtype=np.float64)
    inverse = np.linalg.inv(p)
    c = (inverse @ np.append(centre, 1.0))[:3]
    n = unit(inverse[:3, :3] @ m[:, 1])
    u = unit(inverse[:3, :3] @ -m[:, 0])
    v = unit(inverse[:3, :3] @ -m[:, 2])
    if "voxelSize" in placement:
        w = 1.0 / np.asarray(placement["voxelSize"], dtype=np.float64) ** 2
        s = np.diag(np.append(np.sqrt(w / w.mean()), 1.0))
    else:
        s = np.eye(4)
    data = p @ s
    cd = (np.linalg.inv(data) @ np.append(centre, 1.0))[:3]
    nd = unit(data[:3, :3].T @ m[:, 1])
    q = cd + nd * float(case["distance"]) * 0.01 / float(placement["scale"])
    plane = np.append(-nd, np.dot(nd, q))
    return {"center": c.tolist(), "normal": n.tolist(), "axisU": u.tolist(), "axisV": v.tolist(),
            "plane": plane.tolist()}


def main(argv):
    with open(argv[1]) as f:
        request = json.load(f)
    print(json.dumps({"cases": [slice_of(c, request["room"], request["placement"]) for c in request["cases"]]}))


if __name__ == "__main__":
    main(sys.argv)
