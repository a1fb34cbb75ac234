#!/usr/bin/python3
"""Checks a drawn avatar figure against a numpy projection of its face.

Usage: avatar_draw_oracle.py SIZE EYE TARGET UP FOVY NEAR FAR TRANSFORM LARGEST PICTURE VERTICES

TRANSFORM: the head's 16 matrix entries, column by column, comma separated;
LARGEST: the largest vertex size; PICTURE: SIZE x SIZE RGBA8, bottom row
first; VERTICES: the figure's vertex positions as x,y,z separated by spaces.

Checks, printing one line per failure (exit 1 on any):
- the face plate covers at least 99 % of the pixels inside the projected
  front rectangle (-0.18..0.18 by -0.12..0.12 at z 0; its fourth corner is
  (0.18, 0.12, 0)), leaving out the pixels within 1.5 px of its edges;
- the plate's top band (head y 0.085..0.105) is clearly darker than its
  middle (y -0.01..0.01) and its bottom band (y -0.105..-0.085) is not;
- no pixel is drawn farther from the hull of the projected vertices than the
  largest vertex size seen at the nearest vertex (plus 1.5 px).
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from geometry_oracle import camera, hull, to_pixels, vec  # noqa: E402


def inside_convex(poly, points, margin):
    """Points at least `margin` inside every edge of a convex polygon."""
    poly = np.asarray(poly)
    n = len(poly)
    area = 0.0
    for i in range(n):
        a, b = poly[i], poly[(i + 1) % n]
        area += a[0] * b[1] - b[0] * a[1]
    sign = 1.0 if area > 0 else -1.0
    ok = np.ones(len(points), dtype=bool)
    for i in range(n):
        a, b = poly[i], poly[(i + 1) % n]
        edge = b - a
        normal = sign * np.array([-edge[1], edge[0]]) / np.linalg.norm(edge)
        ok &= (points - a) @ normal >= margin
    return ok


def distance_outside(poly, points):
    """Distance from each point to a convex polygon (0 inside)."""
    inside = inside_convex(poly, points, 0.0)
    best = np.full(len(points), np.inf)
    n = len(poly)
    for i in range(n):
        a, b = poly[i], poly[(i + 1) % n]
        ab = b - a
        t = np.clip(((points - a) @ ab) / (ab @ ab), 0.0, 1.0)
        closest = a + t[:, None] * ab
        best = np.minimum(best, np.linalg.norm(points - closest, axis=1))
    best[inside] = 0.0
    return best


def main():
    args = sys.argv[1:]
    size, matrix = camera(args[:7])
    eye = vec(args[1])
    head = np.array([float(v) for v in args[7].split(',')]).reshape(4, 4).T
    largest = float(args[8])
    picture = np.fromfile(args[9], dtype=np.uint8).reshape(size, size, 4).astype(float)
    with open(args[10]) as f:
        vertices = np.array([vec(t) for t in f.read().split()])
    failures = []

    def world(local):
        return (head @ np.array([local[0], local[1], local[2], 1.0]))[:3]

    covered = picture[:, :, :3].max(axis=2) > 0  # cleared to opaque black
    ys, xs = np.mgrid[0:size, 0:size]
    centres = np.stack([xs.ravel(), ys.ravel()], axis=1).astype(float)

    corners = [world(p) for p in ((-0.18, -0.12, 0), (-0.18, 0.12, 0), (0.18, 0.12, 0), (0.18, -0.12, 0))]
    quad = to_pixels(size, matrix, corners)
    interior = inside_convex(quad, centres, 1.5)
    if interior.sum() < 200:
        failures.append('the face covers only %d pixels: the camera does not see it' % interior.sum())
    share = covered.ravel()[interior].mean() if interior.any() else 0.0
    if share < 0.99:
        failures.append('the plate covers %.4f of the projected front rectangle' % share)

    def band(y0, y1):
        values = []
        for y in np.linspace(y0, y1, 5):
            for x in np.linspace(-0.15, 0.15, 31):
                px, py = to_pixels(size, matrix, [world((x, y, 0.0))])[0]
                values.append(picture[int(round(py)), int(round(px)), :3].mean())
        return float(np.mean(values))

    top, middle, bottom = band(0.085, 0.105), band(-0.01, 0.01), band(-0.105, -0.085)
    if not (middle > 100 and top < 0.75 * middle and bottom > 0.9 * middle):
        failures.append('plate brightness top %.1f middle %.1f bottom %.1f: the dark edge is not on top'
                        % (top, middle, bottom))

    projected = to_pixels(size, matrix, vertices)
    focal = size / 2.0 / np.tan(np.radians(float(args[4])) / 2.0)
    nearest = min(np.linalg.norm(v - eye) for v in vertices)
    grow = largest * focal / nearest + 1.5
    outline = hull(projected)
    drawn = centres[covered.ravel()]
    far = distance_outside(outline, drawn) > grow
    if far.any():
        failures.append('%d pixels drawn beyond the figure, e.g. %s' % (far.sum(), drawn[far][:5].tolist()))

    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
