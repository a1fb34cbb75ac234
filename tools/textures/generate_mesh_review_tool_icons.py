#!/usr/bin/env python3
"""Writes the mesh review tool's radial icon that no other tool drew
first, 128 x 128 RGBA8, white with soft edges on a transparent ground, as
the other radial icons; the radial menu tints it:
Transformation_ResetMesh.pvr, a circular arrow turning back over a small
triangle (undo the last change to a surface). Its skip section shows the
label tool's "skip.pvr".

Usage: generate_mesh_review_tool_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import ring, segment, triangle  # noqa: E402

SIDE = 128


def reset(x, y):
    angle = math.degrees(math.atan2(64.0 - y, x - 64.0)) % 360.0
    # The arc leaves a gap at the upper left where its head stands.
    arc = ring(x, y, 64, 64, 40, 10) if not 100.0 < angle < 150.0 else 0.0
    head = triangle(x, y, ((20, 40), (52, 30), (34, 62)))
    mesh = max(segment(x, y, 50, 80, 78, 80, 5), segment(x, y, 50, 80, 64, 56, 5), segment(x, y, 64, 56, 78, 80, 5))
    return max(arc, head, mesh)


ICONS = (
    ('Transformation_ResetMesh.pvr', reset),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
