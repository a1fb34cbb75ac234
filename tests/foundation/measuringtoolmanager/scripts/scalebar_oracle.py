#!/usr/bin/python3
"""The room's scale bar, modelled from the rules of its behaviour (not from
the engine's code), in double precision with numpy.

  scalebar_oracle.py read    lines "roomLength roomPerUnit unit" on stdin
                             (unit "-" for none, "um" for the micro sign);
                             one line per input: "value roomLength text"
                             (text in UTF-8, may hold a space), or "none".
  scalebar_oracle.py place   one JSON object on stdin: "model" (16 numbers,
                             column-major, project to room), "position" (the
                             bar's room position), "rotation" (16, its room
                             turn), "length" (its room length after the
                             snap), "roomPerUnit"; prints a JSON object with
                             the bar in project coordinates and what its
                             drawing queues.
  scalebar_oracle.py pixels SIZE EYE TARGET UP FOVY NEAR FAR MODEL P1 [P2 ...]
                             (vectors x,y,z; MODEL 16 numbers joined by ",",
                             column-major): "x y" per project point P, the
                             pixel (bottom row first) it lands on in a SIZE x
                             SIZE view of a symmetric perspective camera.
  scalebar_oracle.py png RAW SIZE OUT
                             writes the RGBA rows of RAW (bottom row first)
                             as the PNG picture OUT.

Reading a bar: the bar's length in metres is L = roomLength x (metres per
voxel unit) / roomPerUnit; it is shown in nm below 1e-6 m, um below 1e-3, mm
below 0.01, cm below 1 and in m from there on (voxels when the project has
no unit). In the shown unit, three or more digits round to the nearest ten,
two to the nearest five, one to the nearest whole number; the count is
never below 1. The snapped bar is exactly that count long.
"""
import json
import math
import sys

import os

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', 'vfframework',
                                'scripts'))
from scene_oracle import look_at, perspective  # noqa: E402

METRES_PER_UNIT = {'nm': 1e-9, '\u03bcm': 1e-6, 'mm': 1e-3, 'cm': 1e-2}


def cint(x):
    """C's conversion of a double to int: towards zero."""
    return int(math.trunc(x))


def shown_unit(metres, voxels):
    if voxels:
        return 'voxels', 1.0
    for limit, unit, factor in ((1e-6, 'nm', 1e9), (1e-3, '\u03bcm', 1e6), (1e-2, 'mm', 1e3), (1.0, 'cm', 100.0)):
        if metres < limit:
            return unit, factor
    return 'm', 1.0


def round_count(v):
    whole = cint(v)
    if whole >= 100:
        d = (cint(v + 0.5) + 5) // 10 * 10
    elif whole >= 10:
        d = cint(cint(v + 0.5) + 2.5) // 5 * 5
    else:
        d = v
    return cint(d + 0.5)


def read(room_length, room_per_unit, unit):
    if not (room_per_unit > 0) or not math.isfinite(room_per_unit):
        return None
    voxels = unit == ''
    per_unit = 1.0 if voxels else METRES_PER_UNIT.get(unit, 1.0)
    metres = room_length * per_unit / room_per_unit
    shown, factor = shown_unit(metres, voxels)
    v = metres * factor
    if not (v >= 0) or v >= 2e9:
        return None
    count = max(round_count(v), 1)
    return count, room_per_unit * count / (factor * per_unit), '%d %s' % (count, shown)


def mat(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def place(request):
    model = mat(request['model'])
    inverse = np.linalg.inv(model)
    position = np.array(request['position'] + [1.0])
    rotation = mat(request['rotation'])
    length = request['length']
    s = length / request['roomPerUnit']
    second_position = (inverse @ position)[:3]
    turned = inverse @ rotation
    mean = sum(np.linalg.norm(turned[:3, c]) for c in range(3)) / 3.0
    turned[:, :3] /= mean
    turned[:, 3] = [0, 0, 0, 1]
    bar = np.eye(4)
    bar[:3, 3] = second_position
    bar = bar @ turned @ np.diag([s, s, s, 1.0])
    corners = ((0, 0, 0, 1), (1, 0, 0, 1), (0, 1, 0, 1), (0, 0, 1, 1))
    o, x, y, z = ((bar @ np.array(p, dtype=np.float64))[:3] for p in corners)
    t = o + (x - o) / np.linalg.norm(x - o) * 0.5 * s - (y - o) / np.linalg.norm(y - o) * 0.15 * s
    return {
        'secondScale': s,
        'secondPosition': second_position.tolist(),
        'secondRotation': turned.T.reshape(16).tolist(),
        'o': o.tolist(), 'x': x.tolist(), 'y': y.tolist(), 'z': z.tolist(),
        'text': t.tolist(),
        'textSize': 0.003 * length,
        # the bar's far end mapped back: where (1, 0, 0) of the bar lies
        'end': (inverse @ (position + rotation @ np.array([length, 0, 0, 0])))[:3].tolist(),
    }


def main():
    mode = sys.argv[1]
    if mode == 'read':
        for line in sys.stdin:
            words = line.split()
            if len(words) != 3:
                continue
            unit = {'-': '', 'um': '\u03bcm'}.get(words[2], words[2])
            result = read(float(words[0]), float(words[1]), unit)
            sys.stdout.buffer.write(('none\n' if result is None else '%d %.17g %s\n' % result).encode('utf-8'))
    elif mode == 'place':
        print(json.dumps(place(json.load(sys.stdin))))
    elif mode == 'pixels':
        size = int(sys.argv[2])
        vec = lambda text: np.array([float(v) for v in text.split(',')])  # noqa: E731
        eye, target, up = vec(sys.argv[3]), vec(sys.argv[4]), vec(sys.argv[5])
        fovy, near, far = float(sys.argv[6]), float(sys.argv[7]), float(sys.argv[8])
        model = mat([float(v) for v in sys.argv[9].split(',')])
        matrix = perspective(fovy, 1.0, near, far) @ look_at(eye, target, up) @ model
        for text in sys.argv[10:]:
            clip = matrix @ np.append(vec(text), 1.0)
            ndc = clip[:3] / clip[3]
            print('%d %d' % (int(np.rint((ndc[0] + 1.0) * size / 2.0 - 0.5)),
                             int(np.rint((ndc[1] + 1.0) * size / 2.0 - 0.5))))
    elif mode == 'png':
        from PIL import Image
        size = int(sys.argv[3])
        with open(sys.argv[2], 'rb') as f:
            rows = np.frombuffer(f.read(), dtype=np.uint8).reshape(size, size, 4)
        Image.fromarray(rows[::-1, :, :3].copy(), 'RGB').save(sys.argv[4])
    else:
        sys.exit('unknown mode ' + mode)


if __name__ == '__main__':
    main()
