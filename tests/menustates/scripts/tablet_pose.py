#!/usr/bin/python3
"""Where the volume menu puts the tablet, computed with numpy.

  tablet_pose.py POSES.json
      POSES.json: [{"view": V, "transform": M}, ...], column-major 4x4 each:
      the camera's view matrix when the tablet was opened and the transform
      the tablet got. Each M must be inverse(V) T (Rz Ry Rx) with T the
      translation by (-0.05, -0.4, -0.75), Rx 72 degrees about x, Ry 200
      degrees about y and Rz 180 degrees about z (right-handed rotations),
      to 1e-5 of the largest entry; and V M, the tablet in head terms, must
      be the same for every pose. Prints "ok" or each difference.
"""
import json
import math
import sys

import numpy as np


def matrix(values):
    return np.array(values, dtype=float).reshape(4, 4).T  # column-major


def rotation(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    r = np.eye(4)
    i, j = {"x": (1, 2), "y": (2, 0), "z": (0, 1)}[axis]
    r[i, i], r[i, j], r[j, i], r[j, j] = c, -s, s, c
    return r


def main():
    poses = json.load(open(sys.argv[1]))
    t = np.eye(4)
    t[:3, 3] = (-0.05, -0.4, -0.75)
    turn = rotation("z", math.pi) @ rotation("y", math.radians(200.0)) @ rotation("x", math.radians(72.0))
    problems = []
    in_head = []
    for n, pose in enumerate(poses):
        view, got = matrix(pose["view"]), matrix(pose["transform"])
        wanted = np.linalg.inv(view) @ t @ turn
        scale = max(1.0, np.abs(wanted).max())
        if np.abs(got - wanted).max() > 1e-5 * scale:
            problems.append("pose %d: got\n%s\nwanted\n%s" % (n, got, wanted))
        in_head.append(view @ got)
    for n in range(1, len(in_head)):
        if np.abs(in_head[n] - in_head[0]).max() > 1e-5:
            problems.append("pose %d puts the tablet elsewhere before the eyes than pose 0" % n)
    print("\n".join(problems) if problems else "ok")


if __name__ == "__main__":
    main()
