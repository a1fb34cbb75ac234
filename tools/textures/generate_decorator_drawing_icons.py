#!/usr/bin/env python3
"""Writes the decorator and drawing tools' radial-menu icons, 128 x 128
RGBA8 white pictograms on a transparent ground that the menu tints.

The decorator's Left section offers the other kind of decoration: an arrow
pointing up and to the left with its head at that end (Decorator_Arrow.pvr,
"Arrow Mode"; a placed arrow's head is at its first point) and the edges of
a box seen at a slant, hollow so that it reads as the frame it puts round a
region (Decorator_Box.pvr, "Box Mode"). The drawing tool's Down section
clears the drawing (x.pvr, a cross) and its Up section swaps the brush,
showing the current one: a filled square for the flat plane brush
(stopIcon.pvr) and a cube with three faces in sight for the cube brush
(singleVolume.pvr), the faces apart by a clear seam and in three strengths,
lit from above, so the cube reads at a small size and in any tint.

show.pvr, hide.pvr, next_icon.pvr and previous_icon.pvr, which these tools
load too, are the counting tool's.

Usage: generate_decorator_drawing_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icon_shapes import coverage, segment, box, triangle, write_white_icons  # noqa: E402

SIDE = 128


def polygon_distance(x, y, corners):
    """Signed distance outside a convex polygon (negative inside), either
    winding; rows run down."""
    area = sum(corners[i][0] * corners[(i + 1) % len(corners)][1] - corners[(i + 1) % len(corners)][0] * corners[i][1]
               for i in range(len(corners)))
    sign = 1.0 if area > 0 else -1.0
    worst = -1e9
    for i in range(len(corners)):
        ax, ay = corners[i]
        bx, by = corners[(i + 1) % len(corners)]
        length = math.hypot(bx - ax, by - ay)
        # The outward normal for the polygon's winding.
        nx, ny = sign * (by - ay) / length, -sign * (bx - ax) / length
        worst = max(worst, (x - ax) * nx + (y - ay) * ny)
    return worst


# The arrow: its tip in the upper left, the shaft down to the lower right.
TIP = (16.0, 16.0)
TAIL = (110.0, 110.0)
HEAD_LENGTH = 42.0
HEAD_HALF_WIDTH = 25.0
SHAFT_WIDTH = 15.0


def arrow(x, y):
    dx, dy = TAIL[0] - TIP[0], TAIL[1] - TIP[1]
    length = math.hypot(dx, dy)
    ux, uy = dx / length, dy / length  # from the tip towards the tail
    bx, by = TIP[0] + HEAD_LENGTH * ux, TIP[1] + HEAD_LENGTH * uy
    nx, ny = -uy, ux
    head = triangle(x, y, [TIP, (bx + HEAD_HALF_WIDTH * nx, by + HEAD_HALF_WIDTH * ny),
                           (bx - HEAD_HALF_WIDTH * nx, by - HEAD_HALF_WIDTH * ny)])
    # The shaft starts inside the head so that the two join without a seam.
    shaft = segment(x, y, bx - 6 * ux, by - 6 * uy, TAIL[0], TAIL[1], SHAFT_WIDTH)
    return max(head, shaft)


# The box: a front face and the back face up and to the right of it, their
# corners joined, every edge drawn (the box is a frame round a region).
FRONT = (14.0, 46.0, 90.0, 108.0)
DEPTH = (24.0, -24.0)
EDGE_WIDTH = 7.0


def box_edges(x, y):
    x0, y0, x1, y1 = FRONT
    front = [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]
    back = [(px + DEPTH[0], py + DEPTH[1]) for px, py in front]
    edges = []
    for face in (front, back):
        edges += [(face[i], face[(i + 1) % 4]) for i in range(4)]
    edges += list(zip(front, back))
    return max(segment(x, y, a[0], a[1], b[0], b[1], EDGE_WIDTH) for a, b in edges)


def cross(x, y):
    return max(segment(x, y, 26, 26, 102, 102, 18), segment(x, y, 102, 26, 26, 102, 18))


def square(x, y):
    """A filled square with slightly rounded corners."""
    x0, y0, x1, y1, r = 26.0, 26.0, 102.0, 102.0, 6.0
    cx, cy = min(max(x, x0 + r), x1 - r), min(max(y, y0 + r), y1 - r)
    return coverage(math.hypot(x - cx, y - cy) - r) if (cx, cy) != (x, y) else box(x, y, x0, y0, x1, y1)


# The cube: a hexagon round the middle split into its top, left and right
# faces.
CENTRE = (64.0, 66.0)
RADIUS = 52.0
SEAM = 6.0
FACE_STRENGTHS = (1.0, 0.8, 0.6)  # top, left, right


def cube(x, y):
    cx, cy = CENTRE
    half = RADIUS * math.sqrt(3.0) / 2.0
    top = (cx, cy - RADIUS)
    upper_right, lower_right = (cx + half, cy - RADIUS / 2), (cx + half, cy + RADIUS / 2)
    bottom = (cx, cy + RADIUS)
    lower_left, upper_left = (cx - half, cy + RADIUS / 2), (cx - half, cy - RADIUS / 2)
    faces = ([top, upper_right, CENTRE, upper_left], [upper_left, CENTRE, bottom, lower_left],
             [CENTRE, upper_right, lower_right, bottom])
    return max(strength * coverage(polygon_distance(x, y, face) + SEAM / 2)
               for strength, face in zip(FACE_STRENGTHS, faces))


ICONS = (
    ('Decorator_Arrow.pvr', arrow),
    ('Decorator_Box.pvr', box_edges),
    ('x.pvr', cross),
    ('stopIcon.pvr', square),
    ('singleVolume.pvr', cube),
)


def main():
    write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
