#!/usr/bin/env python3
"""Writes the narrator tool's icons, 128 x 128 RGBA8: white pictograms with
soft edges on a transparent ground, tinted where they are shown. A
triangle pointing right plays (playIcon.pvr), two upright bars pause
(pauseIcon.pvr), a dot inside a ring records (captureIcon.pvr), a folder
with its front flap tipped open marks an expanded folder row of the
recordings browser (folderOpen.pvr, beside the main menu's
"folderClosed.pvr"), and a microphone on its stand names the tool in the
tool lists (tool_narrator.pvr). Its stop square and slide arrows are the
decorator's and the counting tool's ("stopIcon.pvr", "next_icon.pvr",
"previous_icon.pvr").

Usage: generate_narrator_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, ring, box, disc, triangle  # noqa: E402

SIDE = 128


def play(x, y):
    return triangle(x, y, ((34, 18), (34, 110), (108, 64)))


def pause(x, y):
    return max(box(x, y, 30, 20, 54, 108), box(x, y, 74, 20, 98, 108))


def capture(x, y):
    return max(ring(x, y, 64, 64, 50, 8), disc(x, y, 64, 64, 32))


def folder_open(x, y):
    back = max(box(x, y, 12, 26, 58, 40), box(x, y, 12, 34, 104, 106))
    flap = triangle(x, y, ((26, 56), (124, 56), (108, 106))) if y <= 106 else 0.0
    flap = max(flap, triangle(x, y, ((26, 56), (108, 106), (12, 106))))
    # The flap stands out of the back by a thin gap.
    gap = segment(x, y, 26, 52, 124, 52, 4)
    return max(min(back, 1.0 - gap) * 0.7, flap)


def microphone(x, y):
    head = max(disc(x, y, 64, 34, 20), box(x, y, 44, 34, 84, 62), disc(x, y, 64, 62, 20))
    cradle = ring(x, y, 64, 60, 30, 6) if y >= 60 else 0.0
    stand = max(segment(x, y, 64, 90, 64, 110, 6), segment(x, y, 42, 112, 86, 112, 6))
    return max(head, cradle, stand)


ICONS = (
    ('playIcon.pvr', play),
    ('pauseIcon.pvr', pause),
    ('captureIcon.pvr', capture),
    ('folderOpen.pvr', folder_open),
    ('tool_narrator.pvr', microphone),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
