#!/usr/bin/python3
"""A model of the dashed lines and box edges drawn out of the geometry
renderer's line strips, written from their description, in float32 as the
engine computes (numpy float32 scalars, the length in double).

  dashed_model.py compare FILE

FILE holds blocks, one per drawing:

  CASE line NAME
  P fx fy fz tx ty tz dash width r g b a     (floats as float32 bits in hex)
  CASE box NAME
  P x0 y0 z0 x1 y1 z1 m00 m01 ... m33 dash width r g b a
                                             (the transform column-major)
  V x y z size r g b a                       one per vertex of the renderer
  L i j i j ...                              the renderer's line index pairs
  TEXT <the collector's outgoing text>
  END

The line: L = |to - from|, D = (to - from) / L, s = 0; a dash from
from + D s to from + D min(s + dash, L), s += 2 dash, again while s < L.
A dash that is not positive and finite is the whole line (solid); a dash
shorter than L / 10000 is lengthened to L / 10000; a line with no length (or
a NaN or infinite one) is one dash of two vertices at from.

The box: corners c0..c7 (c0 = min, c1 = (x1, y0, z0), c2 = (x1, y1, z0),
c3 = (x0, y1, z0), c4..c7 the same at z1), moved by the transform's upper
three rows unless it is the identity; dashed: the edges 0-1 1-2 2-3 3-0 4-5
5-6 6-7 7-4 0-4 1-5 2-6 3-7 as lines, each from its first corner; otherwise
the strips 0 1 2 3 0 4 5 6 7 4, 1 5, 2 6, 3 7.

Every strip is a group "x,y,z,size,r,g,b,a;...;l:" of the collector's text,
in the same order and with the same vertices (three decimals).

The transcription is compared bit for bit (NaN equal to NaN). Besides it,
properties that hold whatever the floats do:
each line's dashes lie on it in order, the first starting at from and the
last ending at or before to, at most 10,000 of them; corners of a
transformed box against numpy's double matrix product.

Prints one line per disagreement and exits 1 on any.
"""
import math
import struct
import sys

import numpy as np

K_MAX_DASHES = 10000
EDGES = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]
SOLID = [[0, 1, 2, 3, 0, 4, 5, 6, 7, 4], [1, 5], [2, 6], [3, 7]]
F = np.float32


def bits(text):
    return F(struct.unpack('<f', struct.pack('<I', int(text, 16)))[0])


def vec(values):
    return np.array(values, dtype=np.float32)


def length(d):
    x, y, z = (float(c) for c in d)
    return F(math.sqrt(x * x + y * y + z * z))


def dashed_line(frm, to, dash):
    """The dashes as (start, end) pairs of float32 vectors."""
    d = to - frm
    big = length(d)
    if not big > 0 or not np.isfinite(big):
        return [(frm.copy(), frm.copy())]
    step = dash if (np.isfinite(dash) and dash > 0) else big
    if big / step > F(K_MAX_DASHES):
        step = big / F(K_MAX_DASHES)
    direction = d / big
    s = F(0)
    out = []
    for _ in range(K_MAX_DASHES + 1):
        a = frm + direction * s
        s = F(s + step)
        if s > big:
            s = big
        b = frm + direction * s
        s = F(s + step)
        out.append((a, b))
        if not s < big:
            break
    return out


def corners(lo, hi, m):
    """Float32 corners as glm multiplies them, and numpy's double ones."""
    c = [vec([lo[0], lo[1], lo[2]]), vec([hi[0], lo[1], lo[2]]), vec([hi[0], hi[1], lo[2]]),
         vec([lo[0], hi[1], lo[2]]), vec([lo[0], lo[1], hi[2]]), vec([hi[0], lo[1], hi[2]]),
         vec([hi[0], hi[1], hi[2]]), vec([lo[0], hi[1], hi[2]])]
    columns = [vec(m[4 * i:4 * i + 4]) for i in range(4)]
    matrix = np.array(m, dtype=np.float64).reshape(4, 4).T
    exact = [(matrix @ np.append(p.astype(np.float64), 1.0))[:3] for p in c]
    if all(m[i] == (1.0 if i % 5 == 0 else 0.0) for i in range(16)):
        return c, [p.astype(np.float64) for p in c]
    moved = []
    for p in c:
        # (x m0 + y m1) + (z m2 + m3), the fourth component unused.
        moved.append(((columns[0] * p[0] + columns[1] * p[1]) + (columns[2] * p[2] + columns[3]))[:3])
    return moved, exact


def model(case):
    """The expected strips (lists of float32 positions), numpy's corners of a
    box, and for each corner drawn, the strip and the place in it where it
    lies (the first vertex of its edge's first dash when dashed)."""
    p = case['p']
    if case['kind'] == 'line':
        frm, to, dash = vec(p[0:3]), vec(p[3:6]), p[6]
        return [[a, b] for a, b in dashed_line(frm, to, dash)], None, []
    lo, hi, m, dash = p[0:3], p[3:6], p[6:22], p[22]
    c, exact = corners(lo, hi, m)
    if dash > 0:
        strips = []
        places = []
        for i, j in EDGES:
            places.append((i, len(strips), 0))
            strips += [[a, b] for a, b in dashed_line(c[i], c[j], dash)]
        return strips, exact, places
    places = [(corner, 0, n) for n, corner in enumerate(SOLID[0]) if n not in (4, 9)]
    return [[c[k] for k in strip] for strip in SOLID], exact, places


def strips_of(case):
    """The renderer's strips from its line pairs: a pair whose first index is
    not the previous pair's second starts a new strip."""
    strips = []
    pairs = case['pairs']
    for k in range(0, len(pairs), 2):
        i, j = pairs[k], pairs[k + 1]
        if j != i + 1:
            return None, 'pair (%d, %d) does not join neighbouring vertices' % (i, j)
        if strips and strips[-1][-1] == i:
            strips[-1].append(j)
        else:
            strips.append([i, j])
    flat = [i for s in strips for i in s]
    if flat != list(range(len(case['vertices']))):
        return None, 'the strips do not take every vertex once, in order: %s' % flat[:40]
    return strips, None


def close(a, b, tolerance):
    a = float(a)
    b = float(b)
    if math.isnan(a) or math.isnan(b):
        return math.isnan(a) and math.isnan(b)
    if math.isinf(a) or math.isinf(b):
        return a == b
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def same(a, b, tolerance=0.0):
    return all(close(x, y, tolerance) for x, y in zip(a, b))


def check_text(case, strips, problems):
    text = case['text']
    if not text.endswith(':') and text:
        problems.append('collector text does not end a group: %r' % text[-40:])
        return
    groups = text.split(':')[:-1] if text else []
    if len(groups) != len(strips):
        problems.append('collector has %d groups, renderer %d strips' % (len(groups), len(strips)))
        return
    for g, (group, strip) in enumerate(zip(groups, strips)):
        items = group.split(';')
        if items[-1] != 'l':
            problems.append('group %d ends with tag %r, not l' % (g, items[-1]))
            continue
        if len(items) - 1 != len(strip):
            problems.append('group %d holds %d vertices, strip %d' % (g, len(items) - 1, len(strip)))
            continue
        for item, index in zip(items[:-1], strip):
            fields = item.split(',')
            v = case['vertices'][index]
            if len(fields) != 8:
                problems.append('group %d: vertex %r' % (g, item))
                break
            numbers = [float(f) for f in fields[:4]]
            ints = [int(f) for f in fields[4:]]
            want = list(v['position']) + [v['size']]
            # Three decimals: half a thousandth off, and the float's own
            # rounding for large values.
            if not all((math.isnan(float(w)) and math.isnan(n)) or
                       (math.isinf(float(w)) and n == float(w)) or
                       abs(n - float(w)) <= 0.0005 + 1e-6 * abs(float(w)) for n, w in zip(numbers, want)):
                problems.append('group %d: vertex %r, renderer %s' % (g, item, want))
                break
            if ints != v['colour']:
                problems.append('group %d: colour %s, renderer %s' % (g, ints, v['colour']))
                break


def check_line_properties(case, got, problems):
    p = case['p']
    frm, to = np.array(p[0:3], dtype=np.float64), np.array(p[3:6], dtype=np.float64)
    d = to - frm
    big = float(np.linalg.norm(d))
    if len(got) > K_MAX_DASHES:
        problems.append('%d dashes, more than %d' % (len(got), K_MAX_DASHES))
    if not (math.isfinite(big) and big > 0):
        return
    unit = d / big
    last = -1e-30
    for k, (a, b) in enumerate(got):
        ta = float(np.dot(np.array(a, dtype=np.float64) - frm, unit))
        tb = float(np.dot(np.array(b, dtype=np.float64) - frm, unit))
        off = max(float(np.linalg.norm(np.array(a, dtype=np.float64) - frm - ta * unit)),
                  float(np.linalg.norm(np.array(b, dtype=np.float64) - frm - tb * unit)))
        slack = 1e-5 * max(1.0, big)
        if off > slack:
            problems.append('dash %d lies %g off the line' % (k, off))
            return
        if not (last - slack <= ta <= tb + slack and tb <= big + slack):
            problems.append('dash %d runs %g to %g, after %g on a line of %g' % (k, ta, tb, last, big))
            return
        last = tb
    if got and not same(got[0][0], p[0:3], 1e-6):
        problems.append('the first dash starts at %s, not at from' % list(got[0][0]))


def compare(case):
    problems = []
    strips, error = strips_of(case)
    if error:
        return [error]
    positions = [v['position'] for v in case['vertices']]
    got = [[positions[i] for i in s] for s in strips]
    want, exact, places = model(case)
    p = case['p']
    width = p[-5]
    colour = [int(c) & 0xFF for c in p[-4:]]
    for v in case['vertices']:
        if v['size'] != width or v['colour'] != colour:
            problems.append('vertex size %r colour %s, want %r %s' % (v['size'], v['colour'], width, colour))
            break
    if len(got) != len(want) or any(len(a) != len(b) for a, b in zip(got, want)):
        problems.append('strips of %s vertices, model %s' % ([len(s) for s in got][:24], [len(s) for s in want][:24]))
    else:
        for k, (a, b) in enumerate(zip(got, want)):
            if not all(same(x, y, 0.0) for x, y in zip(a, b)):
                problems.append('strip %d: %s, model %s' % (k, [list(x) for x in a], [list(y) for y in b]))
                break
        # Where the box's corners are drawn, against numpy's product.
        for corner, strip, index in places:
            if not same(got[strip][index], exact[corner], 1e-5):
                problems.append('corner %d at %s, numpy %s' % (corner, list(got[strip][index]), list(exact[corner])))
                break
    if case['kind'] == 'line':
        check_line_properties(case, [(s[0], s[-1]) for s in got], problems)
    check_text(case, strips, problems)
    return problems


def read(path):
    cases = []
    case = None
    with open(path, encoding='latin-1') as f:
        for raw in f:
            line = raw.rstrip('\n')
            head, _, rest = line.partition(' ')
            if head == 'CASE':
                kind, _, name = rest.partition(' ')
                case = {'kind': kind, 'name': name, 'vertices': [], 'pairs': [], 'text': ''}
            elif head == 'P':
                fields = rest.split()
                case['p'] = [bits(x) for x in fields[:-4]] + [int(x) for x in fields[-4:]]
            elif head == 'V':
                f = rest.split()
                case['vertices'].append({'position': vec([bits(x) for x in f[0:3]]), 'size': bits(f[3]),
                                         'colour': [int(x) for x in f[4:8]]})
            elif head == 'L':
                case['pairs'] += [int(x) for x in rest.split()]
            elif head == 'TEXT':
                case['text'] = rest
            elif head == 'END':
                cases.append(case)
    return cases


def main(argv):
    if len(argv) != 3 or argv[1] != 'compare':
        print(__doc__)
        return 2
    np.seterr(all='ignore')
    failed = 0
    cases = read(argv[2])
    for case in cases:
        for problem in compare(case):
            print('%s %s: %s' % (case['kind'], case['name'], problem))
            failed = 1
    if not cases:
        print('no cases')
        return 1
    return failed


if __name__ == '__main__':
    sys.exit(main(sys.argv))
