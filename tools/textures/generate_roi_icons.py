#!/usr/bin/env python3
"""Writes the region-of-interest tool's icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu.

Radial sections: a brush (paint.pvr), a closed padlock
(lock.pvr), an open one (unlock.pvr), a bin (trash.pvr), a pipette
(color_picker.pvr) and two arrows joining into one (merge.pvr); the plus
of a new mask is the label tool's "new.pvr" and the close cross the
drawing tool's "x.pvr". Cursor icons beside the controller: a
dashed box with a plus at its corner (newROI.pvr), a diagonal double arrow
(resize.pvr), a four-way cross of arrows (drag.pvr) and an eraser
(erase.pvr); paint, merge, select and delete show the section icons.

Usage: generate_roi_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def union(*parts):
    return max(parts)


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def arrow(x, y, ax, ay, bx, by, width, head):
    """A shaft from a to b ending in a triangular head `head` texels long."""
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length
    base_x, base_y = bx - head * ux, by - head * uy
    half = head * 0.6
    corners = [(bx, by), (base_x - half * uy, base_y + half * ux), (base_x + half * uy, base_y - half * ux)]
    return union(segment(x, y, ax, ay, base_x + 0.3 * head * ux, base_y + 0.3 * head * uy, width),
                 triangle(x, y, corners))


def paint(x, y):
    # A slanted handle ending in a round-tipped brush head, bottom left.
    handle = segment(x, y, 108, 20, 60, 68, 10)
    ferrule = segment(x, y, 60, 68, 48, 80, 18)
    tip = triangle(x, y, [(40, 72), (56, 88), (16, 112)])
    return union(handle, ferrule, tip)


def padlock(x, y, open_):
    body = box(x, y, 28, 60, 100, 112)
    hole = max(disc(x, y, 64, 80, 7), segment(x, y, 64, 80, 64, 98, 7))
    shackle_x = 88 if open_ else 64
    lift = 14 if open_ else 0
    arc = ring(x, y, shackle_x, 42 - lift, 24, 10) if y <= 42 - lift else 0.0
    legs = union(segment(x, y, shackle_x - 24, 42 - lift, shackle_x - 24, 62 - (lift if open_ else 0), 10),
                 segment(x, y, shackle_x + 24, 42 - lift, shackle_x + 24, 62, 10))
    return max(0.0, union(body, arc, legs) - hole)


def lock(x, y):
    return padlock(x, y, False)


def unlock(x, y):
    return padlock(x, y, True)


def trash(x, y):
    lid = union(segment(x, y, 22, 30, 106, 30, 10), segment(x, y, 52, 20, 76, 20, 8))
    bin_ = box(x, y, 32, 40, 96, 112)
    slots = union(*(segment(x, y, cx, 54, cx, 100, 6) for cx in (50, 64, 78)))
    return union(lid, max(0.0, bin_ - slots))


def color_picker(x, y):
    # A pipette: a bulb top right, a glass tube down to a fine tip.
    bulb = disc(x, y, 94, 34, 16)
    collar = segment(x, y, 74, 46, 86, 58, 14)
    tube = segment(x, y, 80, 50, 34, 96, 10)
    tip = segment(x, y, 34, 96, 20, 110, 4)
    return union(bulb, collar, tube, tip)


def merge(x, y):
    # Two arms from the top corners join and go on down as one arrow.
    arms = union(segment(x, y, 24, 16, 64, 60, 12), segment(x, y, 104, 16, 64, 60, 12))
    return union(arms, arrow(x, y, 64, 58, 64, 116, 12, 28))


def new_roi(x, y):
    # A dashed square with a plus at its top right corner.
    dashes = 0.0
    for start in range(16, 84, 16):
        end = start + 9
        dashes = max(dashes, segment(x, y, start, 40, end, 40, 6), segment(x, y, start, 108, end, 108, 6),
                     segment(x, y, 16, start + 28, 16, end + 28, 6), segment(x, y, 84, start + 28, 84, end + 28, 6))
    plus = union(segment(x, y, 96, 10, 96, 50, 10), segment(x, y, 76, 30, 116, 30, 10))
    return union(dashes, plus)


def resize(x, y):
    return union(arrow(x, y, 64, 64, 112, 16, 12, 30), arrow(x, y, 64, 64, 16, 112, 12, 30))


def drag(x, y):
    return union(arrow(x, y, 64, 64, 64, 10, 10, 24), arrow(x, y, 64, 64, 64, 118, 10, 24),
                 arrow(x, y, 64, 64, 10, 64, 10, 24), arrow(x, y, 64, 64, 118, 64, 10, 24))


def erase(x, y):
    # A slanted block eraser: its outlined body, its filled working end.
    angle = math.radians(-40.0)
    c, s = math.cos(angle), math.sin(angle)
    u = (x - 64) * c + (y - 68) * s
    v = -(x - 64) * s + (y - 68) * c
    body = frame(u, v, -50, -20, 50, 20, 8)
    end = box(u, v, -50, -20, -12, 20)
    floor = segment(x, y, 16, 114, 112, 114, 6)
    return union(body, end, floor)


ICONS = (
    ('paint.pvr', paint), ('lock.pvr', lock), ('unlock.pvr', unlock), ('trash.pvr', trash),
    ('color_picker.pvr', color_picker), ('merge.pvr', merge), ('newROI.pvr', new_roi), ('resize.pvr', resize),
    ('drag.pvr', drag), ('erase.pvr', erase),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
