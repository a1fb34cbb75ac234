#!/usr/bin/python3
"""A model of the multivariate scatter plot, written from its description
and not from the engine's code, for visualization_test.cpp.

"rebuild IN": IN is a JSON list of plots, each {"columns": [{"name", "type"
(0 float, 1 int, 2 text), "cells": [[key, cell], ...]}], "axes": [4 ints]};
prints, per plot, the points' keys, positions and colours (numpy float32
arithmetic, as the plot computes them).
"hover IN": IN is a JSON list of {"points": N, "events": [[kind, args...]]};
prints, per sequence, every callback call and the four slots afterwards.
"draw IN": IN is a JSON list of draw cases; prints the vertices queued.
"project IN": window pixels of world points for a camera (see project_points).
"put DB KEY X Y Z W" stores struct.pack('<4i', ...) under KEY with plyvel;
"put DB KEY HEX" stores the bytes HEX.
"""
import json
import struct
import sys

import numpy

f32 = numpy.float32


def column_values(column):
    """(key, value) in byte-wise key order, and the column's min and max."""
    cells = sorted(column['cells'], key=lambda kc: kc[0].encode())
    kind = column['type']
    if kind == 2:
        distinct = sorted({c for _, c in column['cells']}, key=lambda t: t.encode())
        rank = {t: i for i, t in enumerate(distinct)}
        values = [(k, f32(rank[c])) for k, c in cells]
        return values, f32(0), f32(len(distinct) - 1)
    convert = float if kind == 0 else int
    values = [(k, f32(convert(c))) for k, c in cells]
    numbers = [v for _, v in values]
    return values, min(numbers), max(numbers)


def colour(t):
    def channel(d):
        return int(max(f32(0), f32(255) - f32(2) * abs(d)))
    return [channel(t), channel(t - f32(255)), channel(t - f32(127.5)), 255]


def rebuild(plot):
    points = []
    for axis, index in enumerate(plot['axes']):
        if index == -1:
            continue
        values, low, high = column_values(plot['columns'][index])
        for a, (key, v) in enumerate(values):
            if a >= len(points):
                points.append({'key': key, 'position': [0.0, 0.0, 0.0], 'color': [255, 30, 10, 255]})
            if axis < 3:
                points[a]['position'][axis] = float((v - low) / (high - low)) if high != low else 0.0
            elif high == low:
                points[a]['color'] = [255, 0, 0, 255]
            else:
                points[a]['color'] = colour(f32(255) * (v - low) / (high - low))
    return points


EMPTY = None


def hover(sequence):
    n = sequence['points']
    slots = {'a': EMPTY, 'b': EMPTY, 'selected': EMPTY, 'previous': EMPTY}
    marks = {}  # (point, hand) -> hovered mark
    calls = []

    def slot_of(hand):
        return 'a' if hand else 'b'

    def key(p):
        return 'k%03d' % p

    def hover_exit(hand):
        if slots['selected'] is not EMPTY:
            return
        slots['previous'] = EMPTY
        slots[slot_of(hand)] = EMPTY
        calls.append(['hovered', ''])

    for event in sequence['events']:
        kind = event[0]
        if kind == 'enter':
            p, hand = event[1], event[2]
            marks[(p, hand)] = True
            if slots['selected'] is EMPTY:
                slots[slot_of(hand)] = key(p)
                calls.append(['hovered', key(p)])
        elif kind == 'exit':
            p, hand = event[1], event[2]
            marks[(p, hand)] = False
            hover_exit(hand)
        elif kind == 'release':
            p = event[1]
            if key(p) in (slots['a'], slots['b'], slots['previous']):
                slots['selected'] = key(p)
                slots['a'] = slots['b'] = slots['previous'] = EMPTY
            elif slots['selected'] is not EMPTY:
                slots['previous'] = slots['selected']
                slots['selected'] = EMPTY
            calls.append(['selected', slots['selected'] or ''])
        elif kind == 'outside':
            slots['selected'] = EMPTY
            calls.append(['selected', ''])
        elif kind == 'boxexit':
            hand = event[1]
            for p in range(n):
                if marks.get((p, hand)):
                    hover_exit(hand)
                    marks[(p, hand)] = False
            slots['a'] = slots['b'] = EMPTY
        elif kind in ('rebuild', 'clear'):
            for s in slots:
                slots[s] = EMPTY
            if kind == 'rebuild':
                marks.clear()
        else:
            raise SystemExit('unknown event %r' % kind)
    return {'calls': calls, 'slots': [slots[s] or '' for s in ('a', 'b', 'selected', 'previous')]}


def draw(case):
    m = numpy.array(case['box'], dtype=numpy.float64).reshape(4, 4).T  # column-major in
    s = case['scale']

    def world(p):
        return list((m @ numpy.array([p[0], p[1], p[2], 1.0]))[:3])

    out = []  # [kind, [[x, y, z, size, r, g, b, a], ...]]

    def vertex(p, size, rgba):
        return world(p) + [size] + list(rgba)

    for i in range(5):
        for j in range(5):
            for k in range(3):
                start = [0.0, 0.0, 0.0]
                start[k] = 0.25 * i
                start[(k + 1) % 3] = 0.25 * j
                end = list(start)
                end[(k + 2) % 3] = 1.0
                out.append(['cylinders', [vertex(start, 0.001, (35, 35, 35, 35)),
                                          vertex(end, 0.001, (35, 35, 35, 35))]])
    strip = []
    for i in range(3):
        if case['axes'][i] != -1:
            end = [0.0, 0.0, 0.0]
            end[i] = 1.0
            strip += [vertex([0, 0, 0], s * 0.005, (10, 10, 10, 255)), vertex(end, s * 0.005, (10, 10, 10, 255))]
    out.append(['cylinders', strip])
    if case['defaultColors'] and case['axes'][3] != -1:
        out.append(['cylinders', [vertex([1, 1, 1], s * 0.005, (0, 255, 0, 255)),
                                  vertex([1, 1, 0.5], s * 0.005, (0, 0, 255, 255)),
                                  vertex([1, 1, 0], s * 0.005, (255, 0, 0, 255))]])
    points = case['points']
    n = len(points)
    b = min(max(0.1 / n, 0.002), 0.025) if n else 0.025
    h = max(1.1 * b, 0.008)
    a, bb, sel = case['hoveredA'], case['hoveredB'], case['selected']
    spheres = []
    for p in points:
        if sel and p['key'] != sel:
            continue
        if p['key'] in (a, bb, sel):
            spheres.append(vertex(p['position'], h, p['color']))
        elif a or bb:
            spheres.append(vertex(p['position'], b * 0.25, (100, 100, 100, 100)))
        else:
            spheres.append(vertex(p['position'], b, p['color']))
    out.append(['spheres', spheres])
    return out


def main():
    command = sys.argv[1]
    if command == 'put':
        import plyvel
        db = plyvel.DB(sys.argv[2])
        value = sys.argv[4:]
        # Four integers are packed as the record is laid out; one argument is
        # the raw bytes in hex.
        data = struct.pack('<4i', *map(int, value)) if len(value) == 4 else bytes.fromhex(value[0])
        db.put(sys.argv[3].encode(), data)
        db.close()
        return
    cases = json.load(open(sys.argv[2]))
    model = {'rebuild': rebuild, 'hover': hover, 'draw': draw, 'project': project_points}[command]
    json.dump([model(c) for c in cases], sys.stdout)



def project_points(case):
    """Window pixels (x right, y up from the bottom row) of world points seen
    by a camera of `fov` degrees at `eye` looking at `target`."""
    eye, target, up = (numpy.array(case[k], dtype=float) for k in ('eye', 'target', 'up'))
    f = target - eye
    f /= numpy.linalg.norm(f)
    s = numpy.cross(f, up)
    s /= numpy.linalg.norm(s)
    u = numpy.cross(s, f)
    size = case['size']
    t = 1.0 / numpy.tan(numpy.radians(case['fov']) / 2.0)
    out = []
    for p in case['points']:
        d = numpy.array(p, dtype=float) - eye
        x, y, z = d @ s, d @ u, -(d @ f)
        ndc = (t * x / -z, t * y / -z)
        out.append([(ndc[0] + 1.0) / 2.0 * size, (ndc[1] + 1.0) / 2.0 * size])
    return out


if __name__ == '__main__':
    main()
