#!/usr/bin/env python3
"""Writes the ray caster tool's radial menu icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu.

A telescoping stick (a grip, two sections and the box at its end) with an
arrow beside it names the ray length: pointing up it lengthens the rays
(Drone_SelfieStickUP.pvr, "Increase Max Distance"), pointing down it
shortens them (Drone_SelfieStickDOWN.pvr, the same picture turned upside
down). A square site outline with a pin at its centre (roiButton.pvr)
saves the measured site. The reset section shows the cut plane tool's
"Cutplane_ResetCut.pvr".

Usage: generate_raycaster_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, box, triangle  # noqa: E402

SIDE = 128


def union(*parts):
    return max(parts)


def stick_up(x, y):
    # The stick on the left: the grip at the bottom, a thick and a thin
    # section, the box it holds at the top; the arrow on the right points
    # the way the rays grow.
    grip = box(x, y, 34, 92, 50, 118)
    lower = segment(x, y, 42, 92, 42, 56, 9)
    upper = segment(x, y, 42, 56, 42, 30, 5)
    held = box(x, y, 28, 10, 56, 28)
    shaft = segment(x, y, 90, 112, 90, 44, 12)
    head = triangle(x, y, [(90, 10), (68, 48), (112, 48)])
    return union(grip, lower, upper, held, shaft, head)


def stick_down(x, y):
    return stick_up(x, SIDE - y)


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def site(x, y):
    # A dashed square site with a round pin standing in its middle.
    outline = 0.0
    for start in range(14, 114, 20):
        end = start + 11
        outline = max(outline, segment(x, y, start, 14, end, 14, 7), segment(x, y, start, 114, end, 114, 7),
                      segment(x, y, 14, start, 14, end, 7), segment(x, y, 114, start, 114, end, 7))
    pin = union(disc(x, y, 64, 52, 18), triangle(x, y, [(48, 60), (80, 60), (64, 92)]))
    hole = disc(x, y, 64, 52, 7)
    return union(outline, max(0.0, pin - hole))


ICONS = (
    ('Drone_SelfieStickUP.pvr', stick_up), ('Drone_SelfieStickDOWN.pvr', stick_down), ('roiButton.pvr', site),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
