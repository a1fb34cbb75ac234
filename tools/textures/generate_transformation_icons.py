#!/usr/bin/env python3
"""Writes the transformation tool's radial menu icons, 128 x 128 RGBA8:
white pictograms with soft edges on a transparent ground, tinted by the
menu. A circular arrow about a dot spins the data (RotateData.pvr); a beam
leaving a pointer names the laser pointer (Transformation_LaserPointer.pvr);
a box with a small triangle inside moves only the surfaces
(Transformation_SurfaceOnly_ON.pvr), the same box with the triangle outside
it drawn over moves everything again (Transformation_SurfaceOnly_OFF.pvr);
a landing ring with a downward arrow is the teleport
(Transformation_Teleport.pvr). The reset section shows the mesh review
tool's "Transformation_ResetMesh.pvr".

Usage: generate_transformation_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def rotate_data(x, y):
    # Three quarters of a ring, open at the top right, its arrow head at
    # the open end, about a dot in the middle.
    theta = math.degrees(math.atan2(64 - y, x - 64)) % 360.0
    arc = ring(x, y, 64, 64, 42, 10) if not (20.0 <= theta <= 90.0) else 0.0
    head = triangle(x, y, [(62, 4), (62, 33), (90, 18)])
    return max(arc, head, disc(x, y, 64, 64, 10))


def laser_pointer(x, y):
    # A stubby pointer bottom left and its beam up to the top right.
    body = segment(x, y, 14, 114, 44, 84, 22)
    beam = segment(x, y, 52, 76, 116, 12, 6)
    return max(body, beam)


def surface(x, y, cx, cy):
    return triangle(x, y, [(cx, cy - 18), (cx - 18, cy + 14), (cx + 18, cy + 14)])


def surface_only_on(x, y):
    # The project's box with a surface inside it.
    return max(frame(x, y, 14, 14, 114, 114, 8), surface(x, y, 64, 66))


def surface_only_off(x, y):
    # The box and its surface, and a second box offset over both: the
    # whole object moves together.
    return max(frame(x, y, 10, 30, 90, 110, 7), frame(x, y, 38, 10, 118, 90, 7), surface(x, y, 64, 62))


def teleport(x, y):
    # A flat landing ring at the bottom and an arrow down onto it.
    dy = (y - 104) * 3.0
    landing = ring(x, 104 + dy, 64, 104, 40, 9) if abs(y - 104) < 20 else 0.0
    shaft = segment(x, y, 64, 10, 64, 64, 10)
    head = triangle(x, y, [(40, 60), (88, 60), (64, 90)])
    return max(landing, shaft, head)


ICONS = (
    ('RotateData.pvr', rotate_data),
    ('Transformation_LaserPointer.pvr', laser_pointer),
    ('Transformation_SurfaceOnly_ON.pvr', surface_only_on),
    ('Transformation_SurfaceOnly_OFF.pvr', surface_only_off),
    ('Transformation_Teleport.pvr', teleport),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
