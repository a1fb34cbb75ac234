#!/usr/bin/env python3
"""A numpy model of where the virtual display's panels hang.

Reads a JSON manifest (argument 1): "size" (radius W, half height H),
"angle" k and "cases", each with "name", "kind" and "got" (the display's
matrix, 16 floats column after column, or a list of them). Kinds:

- "placement": "eye", "dir", "level": the display frame 1.25 m ahead of the
  eye along the direction (levelled onto the horizontal when asked) and
  0.1 m lower, its -Z along the direction and +Z up the room.
- "offsets": the 13 panel offsets of a fresh display.
- "handle": the handle offset.
- "podium": "frame" (the display frame): frame x the podium's offset.
- "toolmenu": "left", "progress", "pivot", "aspect": a tool menu's offset
  part way through its opening or closing.

Prints "OK <name>" or "FAIL <name>: <reason>" per case.
"""
import json
import math
import sys

import numpy as np


def translate(x, y, z):
    m = np.eye(4)
    m[:3, 3] = (x, y, z)
    return m


def rotate(angle, axis):
    axis = np.asarray(axis, dtype=float)
    x, y, z = axis / np.linalg.norm(axis)
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return m


def scale(s):
    return np.diag([s, s, s, 1.0])


def from_gl(values):
    """Column after column, as glm keeps them."""
    return np.asarray(values, dtype=float).reshape(4, 4).T


def placement(eye, d, level):
    eye = np.asarray(eye, dtype=float)
    d = np.asarray(d, dtype=float)
    if level and math.hypot(d[0], d[1]) > 1e-6:
        flat = d[:2] / math.hypot(d[0], d[1])
        d = np.array([flat[0], flat[1], 0.0])
    centre = eye + 1.25 * d - np.array([0.0, 0.0, 0.1])
    back = -d / np.linalg.norm(d)
    right = np.cross(d, [0.0, 0.0, 1.0])
    right /= np.linalg.norm(right)
    up = np.cross(back, right)
    frame = np.eye(4)
    frame[:3, 0], frame[:3, 1], frame[:3, 2], frame[:3, 3] = right, up, back, centre
    return frame


def offsets(w, h):
    mx = (-1, 0, 0)
    right_menu = translate(0.7017544 * w, 0, 0.225) @ rotate(-0.8, (0, 1, 0))
    left_menu = translate(-0.7017544 * w, 0, 0.225) @ rotate(0.8, (0, 1, 0))
    return [
        np.eye(4),
        translate(0, -(0.12 + h + 0.05), 0.05) @ rotate(0.2, mx),
        translate(0.6825938 * w, -(0.08 + h + 0.03), 0.25) @ rotate(-0.8, (0, 1, 0)) @ rotate(0.2, mx),
        translate(-0.6825938 * w, -(0.08 + h + 0.03), 0.25) @ rotate(0.8, (0, 1, 0)) @ rotate(0.2, mx),
        right_menu, left_menu, right_menu, left_menu,
        np.eye(4),
        translate(0, -(0.15 + h + 0.25), 0.05) @ rotate(0.2, mx),
        rotate(-math.pi / 2, (1, 0, 0)) @ translate(0, -0.25, 0.05),
        translate(0, 0, 2.4) @ scale(3.0),
        translate(0, 0.05, 0.05),
    ]


def handle(h):
    return translate(0, -h - 0.12, -0.9) @ rotate(math.radians(-7.5), (1, 0, 0)) @ rotate(math.pi, (0, 1, 0))


def toolmenu(w, h, left, progress, pivot, aspect):
    x = 0.75 * h * aspect * (1 - pivot)
    side = -1 if left else 1
    place = translate(side * 0.7017544 * w, 0, 0.225) @ rotate(-side * 0.8, (0, 1, 0))
    return place @ translate(-x, -h, 0) @ scale(progress) @ translate(x, h, 0)


def expected(case, w, h):
    kind = case["kind"]
    if kind == "placement":
        return placement(case["eye"], case["dir"], case["level"])
    if kind == "offsets":
        return offsets(w, h)
    if kind == "handle":
        return handle(h)
    if kind == "podium":
        return from_gl(case["frame"]) @ offsets(w, h)[9]
    if kind == "toolmenu":
        return toolmenu(w, h, case["left"], case["progress"], case["pivot"], case["aspect"])
    raise ValueError("unknown kind " + kind)


def main():
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    w, h = manifest["size"]
    for case in manifest["cases"]:
        want = expected(case, w, h)
        wants = want if isinstance(want, list) else [want]
        gots = case["got"] if isinstance(want, list) else [case["got"]]
        if len(gots) != len(wants):
            print("FAIL %s: %d matrices, %d expected" % (case["name"], len(gots), len(wants)))
            continue
        worst = max(float(np.max(np.abs(from_gl(g) - m))) for g, m in zip(gots, wants))
        if worst > 2e-5:
            print("FAIL %s: off by %g" % (case["name"], worst))
        else:
            print("OK %s" % case["name"])


if __name__ == "__main__":
    main()
