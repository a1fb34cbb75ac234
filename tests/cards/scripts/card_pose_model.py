#!/usr/bin/python3
"""numpy's and scipy's card of a view: what a card taken in the room must
hold, from the room's and the projects' numbers alone.

Request: {"world": {"angle", "shift"}, "head", "pose" (16 numbers, column
after column), "placements": {"main"|"attached": {"position", "axis",
"angle", "scale"}}, "settings": {"main"|"attached": text},
"card_settings": {"main"|"attached": text}}.

Answer: "user_position" (the head turned about z by the room's angle and
shifted), "user_rotation" ([x, y, z, w] of the room's turn times the pose's
rotation), for each placement "position", "rotation" ([x, y, z, w] of the
turn about its axis) and "scale" (three times the scale), and for each
settings text "same_settings": the card's text parses to the same JSON
document as the render schemes' own.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation


def rz(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def main(argv):
    with open(argv[1], encoding="utf-8") as f:
        request = json.load(f)
    world = request["world"]
    turn = rz(float(world["angle"]))
    head = np.array(request["head"], dtype=float)
    pose = np.array(request["pose"], dtype=float).reshape(4, 4).T
    answer = {
        "user_position": (turn @ head + np.array(world["shift"], dtype=float)).tolist(),
        "user_rotation": Rotation.from_matrix(turn @ pose[:3, :3]).as_quat().tolist(),
    }
    for name, p in request["placements"].items():
        rotation = Rotation.from_rotvec(np.array(p["axis"], dtype=float) / np.linalg.norm(p["axis"]) * p["angle"])
        answer[name] = {"position": p["position"], "rotation": rotation.as_quat().tolist(),
                        "scale": [p["scale"]] * 3}
    same = {}
    for name, text in request.get("settings", {}).items():
        same[name] = json.loads(request["card_settings"][name]) == json.loads(text)
    answer["same_settings"] = same
    print(json.dumps(answer))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
