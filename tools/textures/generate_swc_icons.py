#!/usr/bin/env python3
"""Writes the skeleton tracing tool's own icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu. A
circling arrow (spin.pvr) undoes the last step of a link trace; three
nodes joined by two edges (tool_swc.pvr) name the tool in the tool lists.
Its other radial icons are the other tools' ("show.pvr", "hide.pvr",
"checkMark.pvr", "next_icon.pvr", "x.pvr", "blank.pvr",
"Decorator_Arrow.pvr", "Decorator_ArrowX.pvr").

Usage: generate_swc_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, ring, disc  # noqa: E402

SIDE = 128


def union(*parts):
    return max(parts)


def spin(x, y):
    # Most of a ring, open at the top right, with an arrow head on its end
    # at the right pointing up, the way the ring runs: one step back.
    theta = math.degrees(math.atan2(64 - y, x - 64)) % 360.0
    arc = ring(x, y, 64, 64, 40, 9) if not 0.0 <= theta <= 80.0 else 0.0
    head = union(segment(x, y, 104, 46, 88, 66, 9), segment(x, y, 104, 46, 120, 66, 9))
    return union(arc, head)


def skeleton(x, y):
    edges = union(segment(x, y, 24, 104, 64, 56, 8), segment(x, y, 64, 56, 104, 24, 8))
    nodes = union(disc(x, y, 24, 104, 14), disc(x, y, 64, 56, 14), disc(x, y, 104, 24, 14))
    return union(edges, nodes)


ICONS = (
    ('spin.pvr', spin),
    ('tool_swc.pvr', skeleton),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
