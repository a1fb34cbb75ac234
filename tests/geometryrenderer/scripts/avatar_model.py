#!/usr/bin/python3
"""An independent model of the avatar figure and its party hat, checked
against what the engine's renderer holds after the same calls.

Usage: avatar_model.py DUMP

DUMP holds blocks, one per call:
  CASE guy|hat r g b m00 ... m33 (16 floats, column by column) level face emotion
  V x y z size r g b a          (one per vertex, in list order)
  LIST name i i i ...           (spheres, tubes, points, lines, cylinders, planes)
  PLANETEX 0|1 ...              (whether each plane record has a texture)
  PENDING n
  END
The model builds the figure from its description with numpy for the head
transform and prints one line per disagreement; it exits 1 when there is
any.
"""
import sys

import numpy as np

FRAME = 0.006
LINE = 0.0032
CROSS = 0.003
EYE = 0.012
HAT_BASE = 0.0632
FEATURE_Z = -0.0072
ARCH_Z = -0.0144


def cdiv(a, b):
    """C integer division (truncates towards zero)."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


class Renderer:
    def __init__(self, matrix):
        self.m = matrix
        self.vertices = []
        self.lists = {k: [] for k in ('spheres', 'tubes', 'points', 'lines', 'cylinders', 'planes')}
        self.plane_tex = []
        self.pending = 0

    def add(self, local, size, colour):
        p = self.m @ np.array([local[0], local[1], local[2], 1.0])
        self.vertices.append((p[:3], size, tuple(c & 0xFF for c in colour)))

    def _strip(self, name):
        for i in range(self.pending, len(self.vertices) - 1):
            self.lists[name] += [i, i + 1]

    def _points(self, name):
        self.lists[name] += list(range(self.pending, len(self.vertices)))

    def end_spheres_and_tubes(self):
        self._strip('tubes')
        self._points('spheres')
        self.pending = len(self.vertices)

    def end_spheres(self):
        self._points('spheres')
        self.pending = len(self.vertices)

    def end_tubes(self):
        self._strip('tubes')
        self.pending = len(self.vertices)

    def end_planes(self, textured):
        for i in range(self.pending, len(self.vertices)):
            self.lists['planes'].append(i)
            self.plane_tex.append(textured)
        self.pending = len(self.vertices)

    def run(self, points, z, size, colour):
        for x, y in points:
            self.add((x, y, z), size, colour)
        self.end_spheres_and_tubes()


def hat(r, tilt, colour):
    tip = (-1.55 * tilt, 0.225)
    r.add((tip[0], tip[1], FEATURE_Z), LINE, colour)
    r.add((-tilt, 0.075, FEATURE_Z), HAT_BASE, colour)
    r.end_tubes()
    for end in ((-1.5 * tilt, 0.255), (-(1.5 * tilt - 0.008), 0.245), (-(1.5 * tilt + 0.02), 0.245)):
        r.run([tip, end], FEATURE_Z, LINE, colour)


def smile(r, d, colour):
    r.run([(0.048, -0.0225), (0.024, -0.03), (-0.024, -0.03), (-0.048, -0.0225), (-0.024, -d), (0.024, -d),
           (0.048, -0.0225)], FEATURE_Z, LINE, colour)


def guy(r, colour, level, face, emotion, textured):
    line = tuple(cdiv(c, 2) for c in colour) + (255,)
    dark = tuple(cdiv(c, 5) for c in line[:3]) + (255,)
    front = [(-0.18, -0.12, 0.0), (-0.18, 0.12, 0.0), (0.18, 0.12, 0.0), (0.18, -0.12, 0.0)]
    back = [(-0.12, -0.06, 0.12), (-0.12, 0.06, 0.12), (0.12, 0.06, 0.12), (0.12, -0.06, 0.12)]
    for corners, c in ((front, line), (back, dark)):
        for p in corners + corners[:1]:
            r.add(p, FRAME, c)
        r.end_spheres_and_tubes()
    for f, b in zip(front, back):
        r.add(f, FRAME, line)
        r.add(b, FRAME, dark)
        r.end_spheres_and_tubes()
    if not face:
        return
    for p in ((-0.18, -0.12, 0.0), (-0.18, 0.12, 0.0), (0.18, -0.12, 0.0)):
        r.add(p, FRAME, (255, 255, 255, 255))
    r.end_planes(textured)

    if emotion == 5:
        for s in (-1, 1):
            r.run([(s * 0.045, 0.018), (s * 0.021, 0.042)], FEATURE_Z, CROSS, line)
            r.run([(s * 0.021, 0.018), (s * 0.045, 0.042)], FEATURE_Z, CROSS, line)
    elif emotion == 4:
        arch = [(-0.0197, 0.0325), (-0.0263, 0.04), (-0.0397, 0.04), (-0.0463, 0.0325)]
        r.run(arch, ARCH_Z, LINE, line)
        r.run([(-x, y) for x, y in arch], ARCH_Z, LINE, line)
    else:
        r.add((-0.033, 0.03, FEATURE_Z), EYE, line)
        r.add((0.033, 0.03, FEATURE_Z), EYE, line)
        r.end_spheres()

    lv = min(max(level, 0.0), 1.0)
    d = 0.03 + 0.06 * lv
    if emotion == 1:
        smile(r, d, line)
    elif emotion in (2, 3):
        base = 0.05 - 0.005 * lv
        a, b = (base, 1.25 * base) if emotion == 2 else (1.25 * base, base)
        r.run([(-0.0495, a), (-0.0165, b)], FEATURE_Z, LINE, line)
        r.run([(0.0495, a), (0.0165, b)], FEATURE_Z, LINE, line)
        frown = [(0.048, -0.0375), (0.024, -0.03), (-0.024, -0.03), (-0.048, -0.0375)]
        # The figure works in single precision: a level of 0.1 is not above 0.1.
        if np.float32(lv) > np.float32(0.1):
            frown += [(-0.048, -d), (0.048, -d), (0.048, -0.0375)]
        r.run(frown, FEATURE_Z, LINE, line)
    elif emotion == 4:
        smile(r, d, line)
        hat(r, 0.125, line)
    else:
        r.run([(0.036, -0.03), (-0.036, -0.03), (-0.024, -d), (0.024, -d), (0.036, -0.03)], FEATURE_Z, LINE, line)


def check(block, errors):
    head = block['case']
    kind = head[0]
    colour = [int(v) for v in head[1:4]]
    m = np.array([float(v) for v in head[4:20]], dtype=np.float64).reshape(4, 4).T
    level, face, emotion = float(head[20]), head[21] == '1', int(head[22])
    textured = all(t == '1' for t in block['planetex']) if block['planetex'] else True
    r = Renderer(m)
    if kind == 'guy':
        guy(r, colour, level, face, emotion, textured)
    else:
        hat(r, 0.0, tuple(cdiv(c, 2) for c in colour) + (255,))
    name = ' '.join(head[:4] + head[20:])
    got = block['vertices']
    if len(got) != len(r.vertices):
        errors.append('%s: %d vertices, the model has %d' % (name, len(got), len(r.vertices)))
        return
    for i, (g, (p, size, c)) in enumerate(zip(got, r.vertices)):
        gp = np.array([float(v) for v in g[:3]])
        if np.max(np.abs(gp - p)) > 1e-6:
            errors.append('%s: vertex %d at %s, the model at %s' % (name, i, gp, p))
        if abs(float(g[3]) - size) > 1e-7:
            errors.append('%s: vertex %d size %s, the model %s' % (name, i, g[3], size))
        if tuple(int(v) for v in g[4:8]) != c:
            errors.append('%s: vertex %d colour %s, the model %s' % (name, i, g[4:8], c))
    for key, values in r.lists.items():
        if block['lists'].get(key, []) != values:
            errors.append('%s: %s list %s, the model %s' % (name, key, block['lists'].get(key), values))
    if int(block['pending']) != r.pending:
        errors.append('%s: pending start %s, the model %d' % (name, block['pending'], r.pending))


def main():
    blocks = []
    with open(sys.argv[1]) as dump:
        for raw in dump:
            fields = raw.split()
            if not fields:
                continue
            tag = fields[0]
            if tag == 'CASE':
                blocks.append({'case': fields[1:], 'vertices': [], 'lists': {}, 'planetex': [], 'pending': -1})
            elif tag == 'V':
                blocks[-1]['vertices'].append(fields[1:])
            elif tag == 'LIST':
                blocks[-1]['lists'][fields[1]] = [int(v) for v in fields[2:]]
            elif tag == 'PLANETEX':
                blocks[-1]['planetex'] = fields[1:]
            elif tag == 'PENDING':
                blocks[-1]['pending'] = fields[1]
    if not blocks:
        print('no cases in the dump')
        return 1
    errors = []
    for block in blocks:
        check(block, errors)
    for line in errors[:200]:
        print(line)
    print('%d cases, %d disagreements' % (len(blocks), len(errors)))
    return 1 if errors else 0


if __name__ == '__main__':
    sys.exit(main())
