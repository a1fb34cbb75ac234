#!/usr/bin/python3
"""Independent expectations for the annotation-geometry renderer.

Usage:
  geometry_oracle.py project SIZE EYE TARGET UP FOVY NEAR FAR P1 [P2 ...]
      (vectors as x,y,z) prints "x y" per point: the pixel (column, row,
      bottom row first, pixel centres at integers) where the point lands in
      a SIZE x SIZE view of a symmetric perspective camera.
  geometry_oracle.py boxcentroid SIZE EYE TARGET UP FOVY NEAR FAR CENTRE E0 E1 E2
      prints "x y": the area centroid (pixel units as above) of the
      silhouette of the box centred on CENTRE with edge vectors E0, E1, E2:
      the convex hull of its eight projected corners.
  geometry_oracle.py stats OP [OP ...]
      OP is KIND:VERTICES[:notex]; the operations add VERTICES vertices (or
      boxes) and close them as KIND, in order. Prints "drawcalls triangles"
      for one draw of everything: one call per pass over an index list,
      per drawn billboard and per drawn plane triple; triangles: one per
      point or sphere index, one per index pair of lines, cylinders and
      tubes, two per billboard, per plane triple and per box. Records
      without a texture and the one or two records after the last whole
      triple are not drawn. Lists too short to draw are skipped.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vfframework", "scripts"))
from scene_oracle import look_at, perspective  # noqa: E402


def vec(text):
    return np.array([float(v) for v in text.split(',')])


def to_pixels(size, matrix, points):
    out = []
    for p in points:
        clip = matrix @ np.append(p, 1.0)
        ndc = clip[:3] / clip[3]
        out.append(((ndc[0] + 1.0) * size / 2.0 - 0.5, (ndc[1] + 1.0) * size / 2.0 - 0.5))
    return np.array(out)


def camera(args):
    size = int(args[0])
    eye, target, up = vec(args[1]), vec(args[2]), vec(args[3])
    fovy, near, far = float(args[4]), float(args[5]), float(args[6])
    return size, perspective(fovy, 1.0, near, far) @ look_at(eye, target, up)


def hull(points):
    pts = sorted(map(tuple, points))
    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])
    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return np.array(lower[:-1] + upper[:-1])


def polygon_centroid(poly):
    x, y = poly[:, 0], poly[:, 1]
    xn, yn = np.roll(x, -1), np.roll(y, -1)
    c = x * yn - xn * y
    area = c.sum() / 2.0
    return ((x + xn) * c).sum() / (6.0 * area), ((y + yn) * c).sum() / (6.0 * area)


def stats(ops):
    vertices = 0
    pending = 0
    lists = {k: 0 for k in ('points', 'lines', 'cylinders', 'spheres', 'tubes', 'boxes')}
    records = {k: [] for k in ('billboards', 'planes', 'rounded', 'alpha')}
    for op in ops:
        parts = op.split(':')
        kind, n = parts[0], int(parts[1])
        textured = not (len(parts) > 2 and parts[2] == 'notex')
        if kind == 'boxes':
            lists['boxes'] += n
            continue
        vertices += n
        run = vertices - pending
        pairs = 2 * max(run - 1, 0)
        if kind in ('points', 'spheres'):
            lists[kind] += run
        elif kind in ('lines', 'cylinders', 'tubes'):
            lists[kind] += pairs
        elif kind == 'linespoints':
            lists['lines'] += pairs
            lists['points'] += run
        elif kind == 'spherestubes':
            lists['tubes'] += pairs
            lists['spheres'] += run
        elif kind in records:
            records[kind] += [textured] * run
        else:
            raise SystemExit('unknown kind ' + kind)
        pending = vertices
    calls = triangles = 0
    for kind in ('points', 'spheres'):
        if lists[kind] >= 1:
            calls += 1
            triangles += lists[kind]
    for kind in ('lines', 'cylinders', 'tubes'):
        if lists[kind] >= 2:
            calls += 1
            triangles += lists[kind] // 2
    if lists['boxes'] >= 1:
        calls += 1
        triangles += 2 * lists['boxes']
    drawn = sum(records['billboards'])
    calls += drawn
    triangles += 2 * drawn
    for kind in ('planes', 'rounded', 'alpha'):
        recs = records[kind]
        for i in range(0, len(recs) - 2, 3):
            if recs[i]:
                calls += 1
                triangles += 2
    return calls, triangles


def main(argv):
    if argv[0] == 'project':
        size, matrix = camera(argv[1:8])
        for x, y in to_pixels(size, matrix, [vec(a) for a in argv[8:]]):
            print('%.4f %.4f' % (x, y))
    elif argv[0] == 'boxcentroid':
        size, matrix = camera(argv[1:8])
        centre, edges = vec(argv[8]), [vec(a) for a in argv[9:12]]
        corners = [centre + 0.5 * (a * edges[0] + b * edges[1] + c * edges[2])
                   for a in (-1, 1) for b in (-1, 1) for c in (-1, 1)]
        print('%.4f %.4f' % polygon_centroid(hull(to_pixels(size, matrix, corners))))
    elif argv[0] == 'stats':
        print('%d %d' % stats(argv[1:]))
    else:
        raise SystemExit(__doc__)


if __name__ == '__main__':
    main(sys.argv[1:])
