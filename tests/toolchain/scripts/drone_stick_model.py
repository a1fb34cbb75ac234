#!/usr/bin/python3
"""The drone director's selfie stick from a controller's pose, by numpy.

  drone_stick_model.py stick REQUEST.json

REQUEST: {"room": {"angle": radians about z, "shift": [x, y, z]},
          "cases": [{"position": [x, y, z], "orientation": 16 numbers column
                     after column, "length": L}, ...]}

The controller points along its orientation tilted by -30 degrees about
its x axis; the pointer starts 5 cm along that direction's -z from the
position: P. The stick's tip is P + R (0, 0, -(L + 0.07)) with R the tilted
orientation; both ends go into the world by the room's turn about z and
then its shift, and the camera's target is the world tip raised 0.05 on z.
Prints {"cases": [{"base", "tip", "target"}, ...]}.
"""
import json
import sys

import numpy as np

TILT = np.radians(-30.0)
POINTER_TILT = np.array([[1.0, 0.0, 0.0],
                         [0.0, np.cos(TILT), -np.sin(TILT)],
                         [0.0, np.sin(TILT), np.cos(TILT)]])
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])
TIP_BEYOND = 0.07
RISE = 0.05


def turn_about_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def stick(case, room):
    orientation = np.asarray(case["orientation"], dtype=np.float64).reshape(4, 4).T[:3, :3]
    position = np.asarray(case["position"], dtype=np.float64)
    pointer = orientation @ POINTER_TILT
    base = position + pointer @ POINTER_OFFSET
    tip = base + pointer @ np.array([0.0, 0.0, -(float(case["length"]) + TIP_BEYOND)])
    turn = turn_about_z(float(room["angle"]))
    shift = np.asarray(room["shift"], dtype=np.float64)
    world_base = turn @ base + shift
    world_tip = turn @ tip + shift
    return {"base": world_base.tolist(), "tip": world_tip.tolist(),
            "target": (world_tip + np.array([0.0, 0.0, RISE])).tolist()}


def main(argv):
    if len(argv) != 3 or argv[1] != "stick":
        sys.exit(__doc__)
    with open(argv[2]) as f:
        request = json.load(f)
    print(json.dumps({"cases": [stick(case, request["room"]) for case in request["cases"]]}))


if __name__ == "__main__":
    main(sys.argv)
