#!/usr/bin/python3
"""Where the hands are in the world, modelled with numpy and scipy.

Reads a JSON file of cases and prints, for each, the two hand matrices the
other participants are sent and the wrist watch's matrix for each hand.

A case: {"world": {"angle": a, "translation": [x, y, z]},
         "seated": bool, "centre": [x, y, z],
         "left": null | {"position": [x, y, z], "orientation": 4x4 rows},
         "right": the same}

The room's world transform turns by `angle` about +z and then translates,
so a room point p lies at Rz p + t. A controller's hand matrix is the
translation to its world position times (Rz times its orientation); a hand
without a controller has the identity. In seated mode the seating centre is
taken off both hands' translations (the identity's too).

The wrist: the right hand's matrix turned by 240 degrees about y, then -70
about x, then -60 about z (each on the right); the left hand's by -90 about
x, then 20 about y. The watch then sits at the wrist offset of the HTC
controllers (the family a watch starts with) along that matrix's axes:
(-0.03, -0.02, -0.01) on the left wrist ("isPrimaryWristHand" set) and
(-0.03, 0.02, -0.01) on the right. Matrices are printed as lists of rows.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def rotation4(axis, degrees):
    m = np.eye(4)
    m[:3, :3] = Rotation.from_rotvec(np.asarray(axis, dtype=float) * np.radians(degrees)).as_matrix()
    return m


def translation4(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m


def hand_matrix(world, controller):
    if controller is None:
        return np.eye(4)
    turn = rotation4([0, 0, 1], np.degrees(world["angle"]))
    position = np.asarray(controller["position"], dtype=float)
    world_point = turn[:3, :3] @ position + np.asarray(world["translation"], dtype=float)
    orientation = np.asarray(controller["orientation"], dtype=float)
    return translation4(world_point) @ (turn @ orientation)


def wrist(hand, right):
    if right:
        steps = [([0, 1, 0], 240.0), ([1, 0, 0], -70.0), ([0, 0, 1], -60.0)]
    else:
        steps = [([1, 0, 0], -90.0), ([0, 1, 0], 20.0)]
    m = hand.copy()
    for axis, degrees in steps:
        m = m @ rotation4(axis, degrees)
    offset = np.array([-0.03, 0.02 if right else -0.02, -0.01, 1.0])
    m[:, 3] = m @ offset
    return m


def solve(case):
    world = case["world"]
    left = hand_matrix(world, case.get("left"))
    right = hand_matrix(world, case.get("right"))
    sent_left, sent_right = left.copy(), right.copy()
    if case.get("seated"):
        centre = np.asarray(case["centre"], dtype=float)
        sent_left[:3, 3] -= centre
        sent_right[:3, 3] -= centre
    return {
        "left": sent_left.tolist(),
        "right": sent_right.tolist(),
        "wrist": {
            "right": wrist(right, True).tolist() if case.get("right") is not None else None,
            "left": wrist(left, False).tolist() if case.get("left") is not None else None,
        },
    }


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: hands_oracle.py CASES.json\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    json.dump({"cases": [solve(c) for c in cases]}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
