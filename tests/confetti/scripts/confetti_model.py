"""The confetti manager's geometry written independently in numpy.

Commands (request: a JSON file):
  grid     -> {"points": [[x, y, z], ...]}: the fountain's 48 burst origins,
              two per border cell of the 7 x 7 floor grid, i outer.
  emitter  -> {"cases": [{"origin": [...], "direction": [...]}]} for cases
              {"angle", "translation", "position", "rotation" (16, column
              major)}: the room-to-world turn about +z, then the hand's
              origin and its pointing axis (the negated third column).
  project  -> {"pixels": [[x, y], ...]} of "points" through the 4 x 4
              "matrix" (column major) onto a "size" [w, h] viewport,
              origin at the bottom left.
"""
import json
import sys

import numpy as np


def grid():
    points = []
    for i in range(7):
        for j in range(7):
            if i in (0, 6) or j in (0, 6):
                p = [np.float32(i) * np.float32(0.6666667) - np.float32(2),
                     np.float32(j) * np.float32(0.67) - np.float32(2), 0.0]
                points += [p, p]
    return {"points": [[float(v) for v in p] for p in points]}


def emitter(cases):
    out = []
    for case in cases:
        a = case["angle"]
        turn = np.array([[np.cos(a), -np.sin(a), 0, 0], [np.sin(a), np.cos(a), 0, 0],
                         [0, 0, 1, 0], [0, 0, 0, 1]])
        rotation = np.array(case["rotation"], dtype=float).reshape(4, 4).T
        origin = turn @ np.append(case["position"], 1.0)
        origin = origin[:3] + np.array(case["translation"])
        world = turn @ rotation
        direction = -world[:3, 2]
        direction = direction / np.linalg.norm(direction)
        out.append({"origin": origin.tolist(), "direction": direction.tolist()})
    return {"cases": out}


def project(request):
    m = np.array(request["matrix"], dtype=float).reshape(4, 4).T
    w, h = request["size"]
    pixels = []
    for p in request["points"]:
        c = m @ np.append(p, 1.0)
        ndc = c[:3] / c[3]
        pixels.append([(ndc[0] * 0.5 + 0.5) * w, (ndc[1] * 0.5 + 0.5) * h])
    return {"pixels": pixels}


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command == "grid":
        answer = grid()
    elif command == "emitter":
        answer = emitter(request["cases"])
    elif command == "project":
        answer = project(request)
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
