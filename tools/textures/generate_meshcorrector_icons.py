#!/usr/bin/env python3
"""Writes the mesh corrector tool's radial icons that no other tool drew
first, 128 x 128 RGBA8, white with soft edges on a transparent ground, as
the other radial icons; the radial menu tints them:
splitMesh.pvr, a triangle cut in two by a dashed vertical line, its halves
drawn apart; mergeMesh.pvr, two triangles side by side joined by a plus;
eraseVertices.pvr, a triangle's three corner dots with a brush circle over
the right one, which is missing. Its delete section shows the ROI tool's
"erase.pvr", its reset section the mesh review tool's
"Transformation_ResetMesh.pvr" and its save section the measuring tool's
"checkMark.pvr".

Usage: generate_meshcorrector_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import disc, ring, segment  # noqa: E402

SIDE = 128


def outline(x, y, corners, width):
    a, b, c = corners
    return max(segment(x, y, *a, *b, width), segment(x, y, *b, *c, width), segment(x, y, *c, *a, width))


def split(x, y):
    # The left half of a triangle and the right half, 12 apart, and the cut.
    left = max(segment(x, y, 52, 24, 16, 100, 8), segment(x, y, 16, 100, 52, 100, 8), segment(x, y, 52, 24, 52, 100, 8))
    right = max(segment(x, y, 76, 24, 112, 100, 8), segment(x, y, 112, 100, 76, 100, 8),
                segment(x, y, 76, 24, 76, 100, 8))
    dashes = max(segment(x, y, 64, y0, 64, y0 + 8, 4) for y0 in (8, 28, 48, 68, 88, 108))
    return max(left, right, dashes)


def merge(x, y):
    first = outline(x, y, ((28, 30), (8, 96), (48, 96)), 7)
    second = outline(x, y, ((100, 30), (80, 96), (120, 96)), 7)
    plus = max(segment(x, y, 64, 52, 64, 76, 7), segment(x, y, 52, 64, 76, 64, 7))
    return max(first, second, plus)


def erase_vertices(x, y):
    corners = max(disc(x, y, 40, 30, 10), disc(x, y, 20, 98, 10))
    edge = segment(x, y, 40, 30, 20, 98, 5)
    brush = ring(x, y, 88, 88, 26, 6)
    return max(corners, edge, brush)


ICONS = (
    ('splitMesh.pvr', split),
    ('mergeMesh.pvr', merge),
    ('eraseVertices.pvr', erase_vertices),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
