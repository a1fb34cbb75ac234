#!/usr/bin/env python3
"""Writes the measuring tool's radial menu icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu. A
ruler with its ticks (Measure_Ruler.pvr) names distance mode, two arms
meeting at a vertex with the arc between them (Measure_Angle.pvr) names
angle mode, and a tick (checkMark.pvr) finishes the measurement in
progress. The eyes that show or hide the measurements are the counting
tool's ("show.pvr", "hide.pvr").

Usage: generate_measuring_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, ring, box  # noqa: E402

SIDE = 128


def ruler(x, y):
    # A slanted bar with an outline and ticks along its lower edge: long
    # every fourth, short between.
    angle = math.radians(-35.0)
    c, s = math.cos(angle), math.sin(angle)
    # Into the bar's own frame around the centre.
    u = (x - 64) * c + (y - 64) * s
    v = -(x - 64) * s + (y - 64) * c
    outline = max(0.0, box(u, v, -60, -14, 60, 14) - box(u, v, -53, -7, 53, 7))
    ticks = 0.0
    for i in range(9):
        tu = -44 + 11 * i
        length = 12 if i % 4 == 0 else 7
        ticks = max(ticks, segment(u, v, tu, 14, tu, 14 - length, 4))
    return max(outline, ticks)


def angle(x, y):
    # The vertex bottom left, one arm along the bottom, one up at 50
    # degrees, the arc between them.
    vx, vy = 18, 108
    ex, ey = 118, 108
    rad = math.radians(50.0)
    fx, fy = vx + 100 * math.cos(rad), vy - 100 * math.sin(rad)
    arms = max(segment(x, y, vx, vy, ex, ey, 9), segment(x, y, vx, vy, fx, fy, 9))
    theta = math.atan2(vy - y, x - vx)
    arc = ring(x, y, vx, vy, 52, 7) if 0.0 <= theta <= rad else 0.0
    return max(arms, arc)


def check_mark(x, y):
    # A thick tick: a short stroke down to the right, a long one up.
    return max(segment(x, y, 22, 66, 52, 96, 18), segment(x, y, 52, 96, 108, 32, 18))


ICONS = (
    ('Measure_Ruler.pvr', ruler),
    ('Measure_Angle.pvr', angle),
    ('checkMark.pvr', check_mark),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
