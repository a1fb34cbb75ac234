#!/usr/bin/python3
"""The key frame tool's numbers, modelled with numpy in float32.

usage: keyframetool_model.py REQUEST.json
  REQUEST: {"cases": [...]}, each case one of
    {"kind": "camera", "angle": a, "shift": [x, y, z],
     "position": [x, y, z], "orientation": [16 numbers, column by column]}
        the camera a key frame takes from the controller's pose: the room's
        turn about z (angle a) of translate(position) x orientation, the
        room's shift added to the translation; prints "matrix" (16 numbers,
        column by column), "position" (its translation) and "rotation" (the
        quaternion of its upper 3 x 3, [w, x, y, z], w >= 0).
    {"kind": "head", "angle": a, "shift": s, "pose": [16], "head": [x,y,z]}
        the head's gizmo: the turn times the pose, and the head point turned
        and shifted; prints "rotation" and "position".
    {"kind": "steps", "forward": bool, "dts": [seconds, ...]}
        the play head moved by a step section held over those frame times:
        the accumulator grows by each time; over 0.05 it gives
        n = trunc(acc x 20) steps of 100 ms and keeps acc - 0.05 n; prints
        "moves" (ms per frame) and "remainder".
Prints {"cases": [...]}.
"""
import json
import math
import sys

import numpy as np

F = np.float32


def turn(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4, dtype=F)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def columns(values):
    return np.array(values, dtype=F).reshape(4, 4).T


def quaternion(r):
    # Shepperd's method on a rotation matrix (rows = axes of the result).
    t = r[0, 0] + r[1, 1] + r[2, 2]
    if t > 0:
        s = math.sqrt(t + 1.0) * 2
        q = [0.25 * s, (r[2, 1] - r[1, 2]) / s, (r[0, 2] - r[2, 0]) / s, (r[1, 0] - r[0, 1]) / s]
    elif r[0, 0] > r[1, 1] and r[0, 0] > r[2, 2]:
        s = math.sqrt(1.0 + r[0, 0] - r[1, 1] - r[2, 2]) * 2
        q = [(r[2, 1] - r[1, 2]) / s, 0.25 * s, (r[0, 1] + r[1, 0]) / s, (r[0, 2] + r[2, 0]) / s]
    elif r[1, 1] > r[2, 2]:
        s = math.sqrt(1.0 + r[1, 1] - r[0, 0] - r[2, 2]) * 2
        q = [(r[0, 2] - r[2, 0]) / s, (r[0, 1] + r[1, 0]) / s, 0.25 * s, (r[1, 2] + r[2, 1]) / s]
    else:
        s = math.sqrt(1.0 + r[2, 2] - r[0, 0] - r[1, 1]) * 2
        q = [(r[1, 0] - r[0, 1]) / s, (r[0, 2] + r[2, 0]) / s, (r[1, 2] + r[2, 1]) / s, 0.25 * s]
    q = np.array(q, dtype=float)
    q /= np.linalg.norm(q)
    return (q if q[0] >= 0 else -q).tolist()


def camera(case):
    model = np.eye(4, dtype=F)
    model[:3, 3] = case['position']
    model = model @ columns(case['orientation'])
    m = turn(case['angle']) @ model
    m[:3, 3] += np.array(case['shift'], dtype=F)
    return {'matrix': m.T.reshape(-1).tolist(), 'position': m[:3, 3].tolist(), 'rotation': quaternion(m[:3, :3])}


def head(case):
    m = turn(case['angle']) @ columns(case['pose'])
    p = turn(case['angle'])[:3, :3] @ np.array(case['head'], dtype=F) + np.array(case['shift'], dtype=F)
    return {'rotation': quaternion(m[:3, :3]), 'position': p.tolist()}


def steps(case):
    acc = F(0)
    moves = []
    for dt in case['dts']:
        acc = F(acc + F(dt))
        move = 0
        if acc > F(0.05):
            n = int(math.trunc(float(F(acc * F(20)))))
            acc = F(acc - F(n) * F(0.05))
            move = (1 if case['forward'] else -1) * n * 100
        moves.append(move)
    return {'moves': moves, 'remainder': float(acc)}


def main():
    with open(sys.argv[1]) as handle:
        request = json.load(handle)
    kinds = {'camera': camera, 'head': head, 'steps': steps}
    print(json.dumps({'cases': [kinds[case['kind']](case) for case in request['cases']]}))


if __name__ == '__main__':
    main()
