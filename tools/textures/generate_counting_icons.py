#!/usr/bin/env python3
"""Writes the counting tool's icons, 128 x 128 RGBA8 on a transparent
ground. The radial menu's sections show white pictograms, tinted by the
menu: an open eye (show.pvr) and the same eye struck through (hide.pvr) to
show or hide the counting points; a region box with points inside and
outside it, all filled (Counting_SHOWOutsideROI.pvr) or with the outside
ones left as empty rings (Counting_HIDEOutsideROI.pvr), to show or hide the
points outside the region; and the arrows of the proofreading regions
(next_icon.pvr to the right, previous_icon.pvr, its mirror, to the left).
The prompt that asks which automatic result looks better shows the colour
of each result on its button: a check mark in cyan (checkMarkCyan.pvr) and
in magenta (checkMarkMagenta.pvr), the colours the two point lists are drawn
in.

Usage: generate_counting_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402
from icon_shapes import segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128
CYAN = (0, 255, 255)
MAGENTA = (255, 0, 255)


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def lens(x, y, cx, cy, half_width, half_height):
    """The inside of an eye's outline: two circular arcs meeting at the
    corners (cx +- half_width, cy), each bulging half_height from the axis."""
    r = (half_width * half_width + half_height * half_height) / (2.0 * half_height)
    upper = disc(x, y, cx, cy + r - half_height, r)
    lower = disc(x, y, cx, cy - r + half_height, r)
    return min(upper, lower)


def eye(x, y):
    outer = lens(x, y, 64, 64, 56, 34)
    inner = lens(x, y, 64, 64, 46, 25)
    iris = ring(x, y, 64, 64, 15, 8)
    pupil = disc(x, y, 64, 64, 6)
    return max(max(0.0, outer - inner), min(iris, outer), pupil)


def show(x, y):
    return eye(x, y)


def hide(x, y):
    # The eye struck through from top left to bottom right, with a clear gap
    # either side of the stroke so the two read apart at a small size.
    stroke = segment(x, y, 22, 16, 106, 112, 9)
    gap = segment(x, y, 22, 16, 106, 112, 21)
    return max(max(0.0, eye(x, y) - gap), stroke)


# The region box and its points: three inside, scattered as counted cells
# are, and four around it outside.
ROI = (30, 30, 98, 98)
INSIDE = ((50, 50), (80, 62), (56, 82))
OUTSIDE = ((12, 20), (116, 40), (14, 106), (108, 116))


def roi_box(x, y):
    return frame(x, y, *ROI, 6)


def show_outside(x, y):
    points = max(disc(x, y, px, py, 8) for px, py in INSIDE + OUTSIDE)
    return max(roi_box(x, y), points)


def hide_outside(x, y):
    inside = max(disc(x, y, px, py, 8) for px, py in INSIDE)
    hidden = max(ring(x, y, px, py, 7, 3) for px, py in OUTSIDE)
    return max(roi_box(x, y), inside, hidden)


def right_arrow(x, y):
    shaft = segment(x, y, 20, 64, 72, 64, 20)
    head = triangle(x, y, [(110, 64), (66, 24), (66, 104)])
    return max(shaft, head)


def next_arrow(x, y):
    return right_arrow(x, y)


def previous_arrow(x, y):
    return right_arrow(SIDE - x, y)


def check_mark(x, y):
    # A thick tick: a short stroke down to the right, a long one up.
    return max(segment(x, y, 22, 66, 52, 96, 18), segment(x, y, 52, 96, 108, 32, 18))


def white(paint):
    def make():
        out = bytearray()
        for row in range(SIDE):
            for column in range(SIDE):
                alpha = min(max(paint(column + 0.5, row + 0.5), 0.0), 1.0)
                out += bytes((255, 255, 255, round(255 * alpha)))
        return bytes(out)
    return make


def coloured(paint, rgb):
    """The shape in one colour at full strength, its coverage in alpha: the
    prompt draws the texture as it is, so the colour must be the file's."""
    def make():
        out = bytearray()
        for row in range(SIDE):
            for column in range(SIDE):
                alpha = min(max(paint(column + 0.5, row + 0.5), 0.0), 1.0)
                out += bytes(rgb + (round(255 * alpha),))
        return bytes(out)
    return make


ICONS = (
    ('show.pvr', white(show)),
    ('hide.pvr', white(hide)),
    ('Counting_SHOWOutsideROI.pvr', white(show_outside)),
    ('Counting_HIDEOutsideROI.pvr', white(hide_outside)),
    ('next_icon.pvr', white(next_arrow)),
    ('previous_icon.pvr', white(previous_arrow)),
    ('checkMarkCyan.pvr', coloured(check_mark, CYAN)),
    ('checkMarkMagenta.pvr', coloured(check_mark, MAGENTA)),
)


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [(name, SIDE, SIDE, texels) for name, texels in ICONS])


if __name__ == '__main__':
    main()
