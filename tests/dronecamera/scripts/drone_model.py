"""The studio camera's geometry, written with numpy from the camera's
description: its view frame, where a move puts the teleprompter, and where
the mirror card hangs.

`python drone_model.py request.json` with {"cases": [...]}; each case one of
  {"transform": {"position": p, "focus": c}} -> {"matrix": 16 column-major}
  {"move": {"from": p, "to": q, "focus": c, "teleprompter": t}}
      -> {"teleprompter": t'}
  {"mirror": {"position": p, "focus": c, "scale": s, "size": [w, h]}}
      -> {"position": [3], "frame": 16 column-major}
prints {"cases": [...]} in the same order.
"""
import json
import sys

import numpy as np


def unit(v):
    return v / np.linalg.norm(v)


def view(p, c):
    f = unit(c - p)
    s = unit(np.array([-f[1], f[0], 0.0]))
    u = unit(np.cross(f, s))
    return s, u, f


def transform(case):
    p, c = np.array(case["position"], float), np.array(case["focus"], float)
    s, u, f = view(p, c)
    m = np.eye(4)
    m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3] = s, u, f, p
    return {"matrix": [float(v) for v in m.T.reshape(-1)]}


def move_frame(p, c):
    with np.errstate(invalid="ignore", divide="ignore"):
        f = unit(c - p)
        s = unit(np.array([f[1], -f[0], 0.0]))
        if not np.all(np.isfinite(s)):
            return np.eye(3)
        u = unit(np.cross(f, s))
    return np.stack([s, f, u], axis=1)


def move(case):
    p, q = np.array(case["from"], float), np.array(case["to"], float)
    c, t = np.array(case["focus"], float), np.array(case["teleprompter"], float)
    a, b = move_frame(p, c), move_frame(q, c)
    d = t - p
    e = b @ np.linalg.solve(a, d)
    n = np.linalg.norm(e)
    if not n > 0:
        return {"teleprompter": [float(v) for v in t]}
    return {"teleprompter": [float(v) for v in q + np.linalg.norm(d) * e / n]}


def mirror(case):
    p, c = np.array(case["position"], float), np.array(case["focus"], float)
    s, u, f = view(p, c)
    w, h = case["size"]
    height = 0.1 * case["scale"] * (h / max(w, h)) * u[2]
    m = np.eye(4)
    m[:3, 0], m[:3, 1], m[:3, 2] = s, f, u
    return {"position": [float(v) for v in p - 0.075 * f + (0.01 - height) * u],
            "frame": [float(v) for v in m.T.reshape(-1)]}


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)["cases"]
    out = []
    for case in cases:
        kind = next(iter(case))
        out.append({"transform": transform, "move": move, "mirror": mirror}[kind](case[kind]))
    print(json.dumps({"cases": out}))


if __name__ == "__main__":
    main()
