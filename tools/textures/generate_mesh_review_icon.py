#!/usr/bin/env python3
"""Writes the mesh review list's row icon, someMeshIcon.pvr, 128 x 128
RGBA8: a white wireframe of a triangulated surface (a hexagon cut into six
triangles round its centre, with the outline drawn heavier and a dot at
each vertex) with soft edges on a transparent ground; the row's material
tints it.

Usage: generate_mesh_review_icon.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import disc, segment  # noqa: E402

SIDE = 128
CENTRE = (64.0, 64.0)
RADIUS = 50.0
CORNERS = [(CENTRE[0] + RADIUS * math.cos(math.radians(90 + 60 * k)),
            CENTRE[1] - RADIUS * math.sin(math.radians(90 + 60 * k))) for k in range(6)]


def mesh(x, y):
    edges = 0.0
    for k in range(6):
        ax, ay = CORNERS[k]
        bx, by = CORNERS[(k + 1) % 6]
        edges = max(edges, segment(x, y, ax, ay, bx, by, 7), segment(x, y, CENTRE[0], CENTRE[1], ax, ay, 4))
    vertices = max([disc(x, y, cx, cy, 7) for cx, cy in CORNERS] + [disc(x, y, CENTRE[0], CENTRE[1], 7)])
    return max(edges, vertices)


ICONS = (
    ('someMeshIcon.pvr', mesh),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
