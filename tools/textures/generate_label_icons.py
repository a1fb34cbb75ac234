#!/usr/bin/env python3
"""Writes the label tool's radial menu icon and the skip icon, 128 x 128
RGBA8: white pictograms with soft edges on a transparent ground, tinted by
the menu. A plus in a ring (new.pvr) opens the dictation of a new label
text; two triangles before a bar (skip.pvr) skip on. The eyes that show or
hide placed labels and the arrows that size them are the counting tool's
("show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr").

Usage: generate_label_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, ring, triangle  # noqa: E402

SIDE = 128


def new(x, y):
    # A plus inside a ring.
    plus = max(segment(x, y, 64, 36, 64, 92, 12), segment(x, y, 36, 64, 92, 64, 12))
    return max(plus, ring(x, y, 64, 64, 50, 8))


def skip(x, y):
    # Two triangles pointing right, then a bar.
    first = triangle(x, y, [(16, 30), (60, 64), (16, 98)])
    second = triangle(x, y, [(56, 30), (100, 64), (56, 98)])
    bar = segment(x, y, 108, 30, 108, 98, 12)
    return max(first, second, bar)


ICONS = (
    ('new.pvr', new),
    ('skip.pvr', skip),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
