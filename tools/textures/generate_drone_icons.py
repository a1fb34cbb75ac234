#!/usr/bin/env python3
"""Writes the drone director's radial menu icons, 128 x 128 RGBA8: white
pictograms with soft edges on a transparent ground, tinted by the menu. A
camera body with its lens (Drone_CameraON.pvr) switches the studio camera
on, the same camera struck through (Drone_CameraOFF.pvr) switches it off; a
person's head and shoulders in a focus frame (Drone_FocusUSER.pvr) turns
the camera toward the presenter, a volume's box in the frame
(Drone_FocusDATA.pvr) toward the data.

Usage: generate_drone_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def camera(x, y):
    # A body with a lens ring and the viewfinder's wedge on the right.
    body = frame(x, y, 14, 36, 92, 96, 8)
    lens = ring(x, y, 53, 66, 16, 7)
    finder = triangle(x, y, [(96, 66), (118, 44), (118, 88)])
    return max(body, lens, finder)


def camera_off(x, y):
    return max(camera(x, y), segment(x, y, 16, 116, 112, 16, 9))


def corners(x, y):
    # The four corners of a focus frame.
    strokes = []
    for cx, cy, dx, dy in ((12, 12, 1, 1), (116, 12, -1, 1), (12, 116, 1, -1), (116, 116, -1, -1)):
        strokes.append(segment(x, y, cx, cy, cx + 26 * dx, cy, 7))
        strokes.append(segment(x, y, cx, cy, cx, cy + 26 * dy, 7))
    return max(strokes)


def focus_user(x, y):
    head = disc(x, y, 64, 48, 18)
    shoulders = max(0.0, disc(x, y, 64, 112, 36) - box(x, y, 0, 100, 128, 128))
    return max(corners(x, y), head, shoulders)


def focus_data(x, y):
    # A box seen from a corner: its front face and the top and side edges.
    front = frame(x, y, 34, 50, 84, 100, 7)
    edges = max(segment(x, y, 34, 50, 52, 32, 7), segment(x, y, 84, 50, 102, 32, 7),
                segment(x, y, 52, 32, 102, 32, 7), segment(x, y, 102, 32, 102, 82, 7),
                segment(x, y, 84, 100, 102, 82, 7))
    return max(corners(x, y), front, edges)


ICONS = (
    ('Drone_CameraON.pvr', camera),
    ('Drone_CameraOFF.pvr', camera_off),
    ('Drone_FocusUSER.pvr', focus_user),
    ('Drone_FocusDATA.pvr', focus_data),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
