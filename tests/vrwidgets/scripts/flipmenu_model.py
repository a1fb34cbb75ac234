#!/usr/bin/python3
"""The flip menu's placement on the wrist, modelled with numpy.

Reads {"cases": [{"wrist": 16 floats, "head": 16 floats}]} (matrices column
by column, as glm stores them) and answers, per case, the facing, whether
the menu shows, and per button (in the menu's order) its transform, the
pressable point's position and rotation, and where its caption goes.

With the command "config" it reads {"file": path, "name": variable} and
answers {"value": the variable's value attribute in that config.xml}.
"""
import json
import math
import sys

import xml.etree.ElementTree as ET

import numpy as np

# Name and offset in the wrist frame, in the order the menu places them.
BUTTONS = [('GrabMove', (0.0, 0.0, -0.1)), ('Podium', (0.0, 0.0, 0.1)),
           ('CutSurfaces', (0.1, 0.0, 0.0)), ('Mute', (-0.1, 0.0, 0.0))]
SHOW = float(np.float32(0.8))
LIFT = 0.031


def matrix(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def flat(m):
    return [float(v) for v in m.T.reshape(16)]


def rotation(axis, angle):
    c, s = math.cos(angle), math.sin(angle)
    x, y, z = axis
    r = np.eye(4)
    r[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return r


def place(case):
    wrist, head = matrix(case['wrist']), matrix(case['head'])
    r = wrist.copy()
    r[:3, 3] = 0.0
    w = r @ rotation((0, 0, 1), math.pi / 2) @ rotation((0, 1, 0), math.pi)
    n = w[:3, 1] / np.linalg.norm(w[:3, 1])
    v = head[:3, 2] / np.linalg.norm(head[:3, 2])
    # The engine carries the facing and its threshold as floats: a wrist at
    # the threshold's float is at the threshold, not a rounding above it.
    d = float(np.float32(v @ n))
    anchor = wrist[:3, 3] + LIFT * n
    out = {'facing': d, 'visible': d > SHOW, 'buttons': []}
    s = min((d - SHOW) * 10.0, 1.0)
    for name, offset in BUTTONS:
        p = w[:3, :3] @ np.array(offset) + anchor
        rot = np.eye(4)
        rot[:3, :3] = w[:3, :3]
        t = rot.copy()
        t[:3, 3] = p
        t = t @ np.diag([s, s, s, 1.0])
        label = p + 0.04 * w[:3, 1] - 0.02 * w[:3, 2]
        out['buttons'].append({'name': name, 'transform': flat(t), 'position': [float(x) for x in p],
                               'rotation': flat(rot), 'label': [float(x) for x in label]})
    return out


def config_value(request):
    for element in ET.parse(request['file']).getroot().iter():
        if element.get('name') == request['name']:
            return {'value': element.get('value')}
    return {'value': None}


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    if len(sys.argv) > 2 and sys.argv[1] == 'config':
        print(json.dumps(config_value(request)))
        return
    print(json.dumps({'cases': [place(c) for c in request['cases']]}))


if __name__ == '__main__':
    main()
