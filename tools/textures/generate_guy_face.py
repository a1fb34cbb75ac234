#!/usr/bin/env python3
"""Writes vxGuyFace.pvr, the face plate of the avatar figure: 64 x 64 RGBA8,
a light plate with rounded corners inside a soft grey border, its top edge
darker so that the plate's orientation shows. Eyes, mouth and brows are
drawn as geometry over it.

The figure maps the texture's first coordinate (the texel column) from the
bottom of the head to its top, so the top edge is the last columns.

Usage: generate_guy_face.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 64
PLATE = (236, 230, 218)
BORDER = (150, 152, 164)
INSET = 4.0
RADIUS = 10.0
SOFTNESS = 3.0
# Columns from here on (the top fifth of the head) are darkened.
TOP_EDGE = 52
TOP_SHADE = 0.55


def outside_distance(x, y):
    """How far the texel centre lies outside the plate's rounded rectangle."""
    lo, hi = INSET + RADIUS, SIDE - INSET - RADIUS
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return math.hypot(dx, dy) - RADIUS


def texel(column, row):
    x, y = column + 0.5, row + 0.5
    t = min(max(outside_distance(x, y) / SOFTNESS + 0.5, 0.0), 1.0)
    colour = [p + (b - p) * t for p, b in zip(PLATE, BORDER)]
    if column >= TOP_EDGE:
        colour = [c * TOP_SHADE for c in colour]
    return bytes([int(round(c)) for c in colour] + [255])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    face = b''.join(texel(column, row) for row in range(SIDE) for column in range(SIDE))
    with open(os.path.join(folder, 'vxGuyFace.pvr'), 'wb') as out:
        out.write(pvr_rgba8.rgba8(SIDE, SIDE, [face]))


if __name__ == '__main__':
    main()
