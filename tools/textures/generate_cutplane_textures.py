#!/usr/bin/env python3
"""Writes the cut plane tool's textures, RGBA8 on a transparent ground.

The blades (CutplaneBlades.pvr, 256 x 256) are drawn in the cutting plane
beside the controller as the parallelogram the renderer spans on three
vertices: the first gets the texture's (0, 0) corner (its first texel), the
second (1, 0) along the first row and the third (0, 1) down the first
column; the fourth corner, (1, 1), is the renderer's own. The picture fills
the triangle of the three vertices (u + v <= 1) and leaves the other half
clear, so the blades read as a triangle: a see-through steel blade with
three bright edges parallel to the long side, the brightest being the
cutting edge on the long side itself, and a thin rim along the two short
sides. The colours are the file's: the blades are drawn with a clear vertex
colour, which shows the texture as it is.

The radial menu's icons (128 x 128) are white pictograms that the menu
tints: a padlock (Cutplane_LockCut.pvr, "Next Cutplane": the cut is kept
and the next slot taken), a circular arrow turning back (Cutplane_ResetCut.pvr, "Reset
Cuts"), two parallel planes with the slab between them
(Cutplane_SlabON.pvr, "Use Slab Clipping") and a single plane
(Cutplane_SlabOFF.pvr, "Use Plane Cuts"), and a patch of data squares
(Cutplane_PatchON.pvr, "Show Raw Data Patch") and the same patch struck
through (Cutplane_PatchOFF.pvr, "Hide Raw Data Patch").

Usage: generate_cutplane_textures.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402
from icon_shapes import coverage, segment, disc, ring, box, triangle, white_texels  # noqa: E402

SIDE = 128
BLADES_SIDE = 256


# The blades.

STEEL = (150, 190, 220)
EDGE = (232, 242, 255)
FILL_ALPHA = 0.4
# The blade edges as fractions of the long side's u + v (1 is the long side).
EDGES = (1.0, 0.7, 0.4)
EDGE_WIDTH = 7.0
RIM_WIDTH = 3.0


def blades_texel(x, y):
    """(r, g, b, a) of the texel centred at (x, y), texel units, rows from
    the first."""
    s = float(BLADES_SIDE)
    # Signed distance outside the triangle x >= 0, y >= 0, x + y <= s.
    outside = max(-x, -y, (x + y - s) / math.sqrt(2.0))
    inside = coverage(outside)
    if inside <= 0.0:
        return (0, 0, 0, 0)
    # The bright edges: bands inside the triangle along lines parallel to
    # the long side; the rim: bands along the two short sides.
    edge = 0.0
    for fraction in EDGES:
        depth = (fraction * s - (x + y)) / math.sqrt(2.0)  # inside the line
        edge = max(edge, coverage(abs(depth - EDGE_WIDTH / 2) - EDGE_WIDTH / 2))
    edge = max(edge, coverage(x - RIM_WIDTH), coverage(y - RIM_WIDTH))
    alpha = inside * (FILL_ALPHA + (1.0 - FILL_ALPHA) * edge)
    colour = [round(STEEL[i] + (EDGE[i] - STEEL[i]) * edge) for i in range(3)]
    return (colour[0], colour[1], colour[2], round(255 * min(max(alpha, 0.0), 1.0)))


def blades():
    out = bytearray()
    for row in range(BLADES_SIDE):
        for column in range(BLADES_SIDE):
            out += bytes(blades_texel(column + 0.5, row + 0.5))
    return bytes(out)


# The radial menu's icons.

def padlock(x, y):
    """A closed padlock with a keyhole: the kept cut."""
    arc = min(ring(x, y, 64, 58, 24, 12), coverage(y - 58))
    legs = max(segment(x, y, 40, 58, 40, 70, 12), segment(x, y, 88, 58, 88, 70, 12))
    body = box(x, y, 28, 64, 100, 110)
    hole = max(disc(x, y, 64, 82, 8), segment(x, y, 64, 82, 64, 98, 7))
    return max(arc, legs, max(0.0, body - hole))


def circular_arrow(x, y):
    """Most of a ring turning counter-clockwise, its head at the end: the
    cuts go back to none."""
    cx, cy, r = 64.0, 64.0, 38.0
    # Angles with y up, counter-clockwise from the right. The gap is in the
    # upper right, from the head's base at 10 degrees to the tail at 80;
    # its edges are soft along the ring, as the other edges are.
    rho = math.hypot(x - cx, y - cy)
    angle = math.degrees(math.atan2(cy - y, x - cx)) % 360.0
    into_gap = math.radians(min(angle - 10.0, 80.0 - angle)) * rho
    arc = min(ring(x, y, cx, cy, r, 14), coverage(into_gap))
    theta = math.radians(10.0)
    px, py = cx + r * math.cos(theta), cy - r * math.sin(theta)
    # The counter-clockwise tangent (rows run down) and the outward radial
    # direction at the head's base.
    tx, ty = -math.sin(theta), -math.cos(theta)
    rx, ry = math.cos(theta), -math.sin(theta)
    head = triangle(x, y, [(px + 24 * tx, py + 24 * ty), (px + 20 * rx, py + 20 * ry),
                           (px - 20 * rx, py - 20 * ry)])
    return max(arc, head)


# A plane seen at a slant: a parallelogram, its corners clockwise.
PLANE = ((16, 58), (80, 46), (112, 70), (48, 82))
SLAB_HALF_WIDTH = 24


def parallelogram_inside(x, y, corners):
    """Signed distance outside a convex polygon whose corners go clockwise
    on screen (rows run down)."""
    worst = -1e9
    for i in range(len(corners)):
        ax, ay = corners[i]
        bx, by = corners[(i + 1) % len(corners)]
        length = math.hypot(bx - ax, by - ay)
        # The outward normal of an edge of a polygon clockwise on screen.
        nx, ny = (by - ay) / length, -(bx - ax) / length
        worst = max(worst, (x - ax) * nx + (y - ay) * ny)
    return worst


def plane(x, y, dy=0.0):
    corners = [(px, py + dy) for px, py in PLANE]
    d = parallelogram_inside(x, y, corners)
    # A firm outline and a faint inside.
    outline = coverage(abs(d + 3.5) - 3.5)
    fill = 0.3 * coverage(d)
    return max(outline, fill)


def slab_on(x, y):
    return max(plane(x, y, -SLAB_HALF_WIDTH), plane(x, y, SLAB_HALF_WIDTH))


def slab_off(x, y):
    return plane(x, y)


def patch(x, y):
    """A square frame holding three by three data squares of two
    strengths."""
    frame = max(0.0, box(x, y, 26, 26, 102, 102) - box(x, y, 33, 33, 95, 95))
    cells = 0.0
    for i in range(3):
        for j in range(3):
            x0, y0 = 39 + 18 * i, 39 + 18 * j
            strength = 1.0 if (i + j) % 2 == 0 else 0.45
            cells = max(cells, strength * box(x, y, x0, y0, x0 + 14, y0 + 14))
    return max(frame, cells)


def patch_on(x, y):
    return patch(x, y)


def patch_off(x, y):
    # The patch struck through from top left to bottom right, with a clear
    # gap either side of the stroke so the two read apart at a small size.
    stroke = segment(x, y, 18, 14, 110, 114, 9)
    gap = segment(x, y, 18, 14, 110, 114, 21)
    return max(max(0.0, patch(x, y) - gap), stroke)


ICONS = (
    ('Cutplane_LockCut.pvr', padlock),
    ('Cutplane_ResetCut.pvr', circular_arrow),
    ('Cutplane_SlabON.pvr', slab_on),
    ('Cutplane_SlabOFF.pvr', slab_off),
    ('Cutplane_PatchON.pvr', patch_on),
    ('Cutplane_PatchOFF.pvr', patch_off),
)


def main():
    textures = [('CutplaneBlades.pvr', BLADES_SIDE, BLADES_SIDE, blades)]
    textures += [(name, SIDE, SIDE, white_texels(paint, SIDE)) for name, paint in ICONS]
    pvr_rgba8.write_textures(sys.argv, __doc__, textures)


if __name__ == '__main__':
    main()
