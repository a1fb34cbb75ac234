#!/usr/bin/python3
"""numpy model of where the wristwatch sits and where its digit marks are.

Usage: wristwatch_model.py REQUEST.json

REQUEST: {"hand": 16 numbers (the wrist hand's world matrix, column-major),
          "left": true for the left hand, "family": controller family,
          "primary": the "isPrimaryWristHand" setting,
          "models": path of widget_models.json}

The wrist frame is the hand turned as the toolchain turns it (left hand:
-90 degrees about x, then 20 about y; right hand: 240 about y, -70 about x,
-60 about z, each on the right); the watch keeps that orientation and sits
at the family's offset in it (families 4 and 5 as 1). A digit quad's marks
are four cells along the top edge of its texture, cell k centred at texel
(4k + 1.5, 29.5) of 16 x 32, texture coordinates (0, 0) to (1, 1) over the
quad's first, second and fourth vertices.

Prints JSON {"watch": 16 numbers column-major, "marks": [[x, y, z], ...]}:
the marks of "segDisplay_0" to "segDisplay_3", four each, in world space.
"""
import json
import math
import sys

import numpy as np

OFFSETS = {  # family: (primary, not primary)
    0: ((-0.03, -0.02, -0.01), (-0.03, 0.02, -0.01)),
    1: ((-0.02, -0.06, 0.0), (-0.02, 0.06, 0.0)),
    2: ((-0.03, -0.15, 0.0), (-0.03, 0.15, -0.03)),
    3: ((-0.03, -0.05, 0.0), (-0.03, 0.05, 0.0)),
}


def rotation(degrees, axis):
    a = math.radians(degrees)
    x, y, z = np.asarray(axis, dtype=np.float64) / np.linalg.norm(axis)
    c, s = math.cos(a), math.sin(a)
    r = np.eye(4)
    r[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return r


def main():
    request = json.load(open(sys.argv[1]))
    hand = np.array(request['hand'], dtype=np.float64).reshape(4, 4).T
    if request['left']:
        wrist = hand @ rotation(-90, (1, 0, 0)) @ rotation(20, (0, 1, 0))
    else:
        wrist = hand @ rotation(240, (0, 1, 0)) @ rotation(-70, (1, 0, 0)) @ rotation(-60, (0, 0, 1))
    offset = OFFSETS.get(int(request['family']), OFFSETS[1])[0 if request['primary'] else 1]
    watch = wrist.copy()
    watch[:, 3] = wrist @ np.append(offset, 1.0)
    parts = {p['name']: np.array(p['vertices'], dtype=np.float64)
             for p in json.load(open(request['models']))['models/Wristwatch/Wristwatch.bdae']}
    marks = []
    for q in range(4):
        v = parts['segDisplay_%d' % q]
        for k in range(4):
            u, t = (4 * k + 1.5) / 16.0, 29.5 / 32.0
            local = v[0] + u * (v[1] - v[0]) + t * (v[3] - v[0])
            marks.append(list((watch @ np.append(local, 1.0))[:3]))
    json.dump({'watch': list(watch.T.reshape(-1)), 'marks': marks}, sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
