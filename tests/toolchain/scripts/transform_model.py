#!/usr/bin/python3
"""What a one-hand grab of the transformation tool must leave, in numpy.

REQUEST (JSON file): {"room": {"angle": radians about z, "shift": [x, y, z]},
  "start": the placement at grab start, 16 numbers column by column,
  "poses": [{"position": [x, y, z], "orientation": 9 numbers column by
  column}, ...]} in tracking space; the first pose is the one the grab
  started at.
ANSWER: {"placements": [16 numbers column by column for every pose after
  the first]}.

The object is held rigidly: its pose relative to the hand at grab start
stays, so placement_n = H_n . inverse(H_0) . start with H the hand's room
pose (the room turns about z, then shifts)."""
import json
import sys

import numpy as np


def turn_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def columns(values, n):
    return np.asarray(values, dtype=np.float64).reshape(n, n).T


def hand(pose, room):
    r = turn_z(float(room["angle"]))
    m = np.eye(4)
    m[:3, :3] = r @ columns(pose["orientation"], 3)
    m[:3, 3] = r @ np.asarray(pose["position"], dtype=np.float64) + np.asarray(room["shift"], dtype=np.float64)
    return m


def one_hand(request):
    room = request["room"]
    start = columns(request["start"], 4)
    poses = request["poses"]
    grab = hand(poses[0], room)
    out = []
    for pose in poses[1:]:
        placed = hand(pose, room) @ np.linalg.inv(grab) @ start
        out.append([float(v) for v in placed.T.reshape(-1)])
    return {"placements": out}


def main(argv):
    with open(argv[-1], encoding="utf-8") as handle:
        request = json.load(handle)
    if len(argv) < 3 or argv[1] != "onehand":
        print("usage: transform_model.py onehand REQUEST", file=sys.stderr)
        return 2
    print(json.dumps(one_hand(request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
