#!/usr/bin/env python3
"""Writes the selfie stick's radial menu icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu. A
stick with an arrow away from the hand (Drone_SelfieStickUP.pvr) lengthens
it, one with the arrow toward the hand (Drone_SelfieStickDOWN.pvr) shortens
it.

Usage: generate_raycaster_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, triangle  # noqa: E402

SIDE = 128


def stick(x, y):
    # Slanted from the grip bottom left toward the tip top right.
    return max(segment(x, y, 20, 108, 78, 50, 9), disc(x, y, 20, 108, 12))


def arrow_head(x, y, tip, back):
    ux, uy = back[0] - tip[0], back[1] - tip[1]
    length = math.hypot(ux, uy)
    ux, uy = ux / length, uy / length
    half = 18
    base = (tip[0] + 26 * ux, tip[1] + 26 * uy)
    return triangle(x, y, [tip, (base[0] - half * uy, base[1] + half * ux), (base[0] + half * uy, base[1] - half * ux)])


def stick_up(x, y):
    return max(stick(x, y), segment(x, y, 78, 50, 100, 28, 9), arrow_head(x, y, (114, 14), (78, 50)))


def stick_down(x, y):
    return max(stick(x, y), arrow_head(x, y, (62, 66), (100, 28)), segment(x, y, 80, 48, 110, 18, 9))


ICONS = (
    ('Drone_SelfieStickUP.pvr', stick_up),
    ('Drone_SelfieStickDOWN.pvr', stick_down),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
