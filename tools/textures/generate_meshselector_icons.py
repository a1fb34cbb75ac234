#!/usr/bin/env python3
"""Writes the mesh selector tool's radial icons that no other tool drew
first, 128 x 128 RGBA8, white with soft edges on a transparent ground, as
the other radial icons; the radial menu tints them:
Decorator_ArrowX.pvr, a cross (the selection cleared); mask.pvr, a
surface's outline filled with a grid of voxel dots (a mask made from it).
Its reset section shows the mesh review tool's
"Transformation_ResetMesh.pvr", its hide section the counting tool's
"hide.pvr".

Usage: generate_meshselector_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import disc, ring, segment  # noqa: E402

SIDE = 128


def cross(x, y):
    return max(segment(x, y, 28, 28, 100, 100, 14), segment(x, y, 100, 28, 28, 100, 14))


def mask(x, y):
    outline = ring(x, y, 64, 64, 50, 7)
    dots = 0.0
    if (x - 64) ** 2 + (y - 64) ** 2 < 40 ** 2:
        dots = max(disc(x, y, cx, cy, 6) for cx in (40, 64, 88) for cy in (40, 64, 88))
    return max(outline, dots)


ICONS = (
    ('Decorator_ArrowX.pvr', cross),
    ('mask.pvr', mask),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
