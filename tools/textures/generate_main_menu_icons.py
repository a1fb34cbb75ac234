#!/usr/bin/env python3
"""Writes the main menu's item icons, 128 x 128 RGBA8: light glyphs with
soft edges on a transparent ground, read on the menu's dark panel. An item
shows its icon until its own thumbnail has been decoded, and keeps it when
it has none: a project a shaded cube standing for a volume
(defaultProjectThumbnail.pvr), a folder a closed folder (folderClosed.pvr),
a synced folder the same folder with a cloud on its front
(folderClosedSynced.pvr), and a presentation a presenter beside a board
(vxGuy.pvr).

Usage: generate_main_menu_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402
from icon_shapes import coverage, segment, disc  # noqa: E402

SIDE = 128
SUPERSAMPLE = 4  # per axis, for the polygons' edges


def rounded_box(x, y, x0, y0, x1, y1, r):
    """A filled rectangle with rounded corners; rows run from the top."""
    qx = max(x0 + r - x, x - (x1 - r), 0.0)
    qy = max(y0 + r - y, y - (y1 - r), 0.0)
    inside = max(x0 - x, x - x1, y0 - y, y - y1)
    if qx > 0.0 and qy > 0.0:
        return coverage(math.hypot(qx, qy) - r)
    return coverage(inside)


def polygon(x, y, corners):
    """A filled convex polygon of either winding, sampled per sub-texel."""
    def inside(px, py):
        signs = []
        for i, (ax, ay) in enumerate(corners):
            bx, by = corners[(i + 1) % len(corners)]
            signs.append((bx - ax) * (py - ay) - (by - ay) * (px - ax) >= 0)
        return all(signs) or not any(signs)
    step = 1.0 / SUPERSAMPLE
    first = -0.5 + step / 2
    hits = sum(inside(x + first + step * i, y + first + step * j)
               for i in range(SUPERSAMPLE) for j in range(SUPERSAMPLE))
    return hits / float(SUPERSAMPLE * SUPERSAMPLE)


def over(below, above):
    """(grey, alpha) of `above` laid over `below`, both in 0..1."""
    grey_b, alpha_b = below
    grey_a, alpha_a = above
    alpha = alpha_a + alpha_b * (1.0 - alpha_a)
    if alpha <= 0.0:
        return (0.0, 0.0)
    return ((grey_a * alpha_a + grey_b * alpha_b * (1.0 - alpha_a)) / alpha, alpha)


def cut(base, hole):
    """`base` with the opacity `hole` taken out of it."""
    grey, alpha = base
    return (grey, alpha * (1.0 - hole))


# The cube's corners: a hexagon around the middle, the near corner at its
# centre. Three faces in three greys read as a solid lit from above.
CUBE_TOP = [(64, 14), (108, 38), (64, 62), (20, 38)]
CUBE_LEFT = [(20, 38), (64, 62), (64, 114), (20, 90)]
CUBE_RIGHT = [(64, 62), (108, 38), (108, 90), (64, 114)]


def project(x, y):
    texel = (0.0, 0.0)
    for corners, grey in ((CUBE_TOP, 1.0), (CUBE_LEFT, 0.78), (CUBE_RIGHT, 0.6)):
        texel = over(texel, (grey, polygon(x, y, corners)))
    # Dark seams along the three edges that meet at the near corner, so that
    # the faces stay apart when the icon is tinted.
    seams = max(segment(x, y, 20, 38, 64, 62, 3), segment(x, y, 108, 38, 64, 62, 3),
                segment(x, y, 64, 62, 64, 114, 3))
    return over(texel, (0.25, seams * texel[1]))


def folder_shape(x, y):
    back = max(rounded_box(x, y, 12, 26, 58, 46, 6), rounded_box(x, y, 12, 36, 116, 106, 8))
    return back


def folder_front(x, y):
    # The front flap, a little lower than the back, in a lighter grey.
    return rounded_box(x, y, 12, 48, 116, 106, 8)


def folder(x, y):
    texel = (0.72, folder_shape(x, y))
    return over(texel, (1.0, folder_front(x, y)))


def cloud(x, y, cx, cy, scale):
    return max(disc(x, y, cx - 9 * scale, cy + 3 * scale, 9 * scale), disc(x, y, cx + 2 * scale, cy - 3 * scale,
                                                                           12 * scale),
               disc(x, y, cx + 13 * scale, cy + 4 * scale, 8 * scale),
               rounded_box(x, y, cx - 18 * scale, cy + 1 * scale, cx + 21 * scale, cy + 12 * scale, 5 * scale))


def synced_folder(x, y):
    # The cloud is cut out of the flap with a rim, then drawn inside it:
    # it reads at the size of a list row's icon.
    texel = folder(x, y)
    texel = cut(texel, cloud(x, y, 80, 82, 1.35))
    return over(texel, (1.0, cloud(x, y, 80, 82, 1.0)))


def presenter(x, y):
    # A board on a stand at the right, a figure at the left pointing at it.
    board = max(0.0, rounded_box(x, y, 58, 14, 118, 62, 4) - rounded_box(x, y, 64, 20, 112, 56, 2))
    stand = max(segment(x, y, 88, 62, 88, 84, 5), segment(x, y, 88, 84, 76, 112, 5),
                segment(x, y, 88, 84, 100, 112, 5))
    lines = max(segment(x, y, 72, 32, 102, 32, 4), segment(x, y, 72, 44, 94, 44, 4))
    head = disc(x, y, 30, 40, 12)
    body = polygon(x, y, [(12, 116), (16, 66), (44, 66), (48, 116)])
    shoulders = rounded_box(x, y, 14, 58, 46, 78, 10)
    arm = segment(x, y, 42, 66, 66, 50, 7)
    texel = (0.8, max(board, stand))
    texel = over(texel, (1.0, lines))
    return over(texel, (1.0, max(head, body, shoulders, arm)))


ICONS = (
    ('defaultProjectThumbnail.pvr', project),
    ('folderClosed.pvr', folder),
    ('folderClosedSynced.pvr', synced_folder),
    ('vxGuy.pvr', presenter),
)


def as_texel(value):
    """A paint function's answer, an opacity or (grey, opacity), as RGBA8."""
    grey, alpha = value if isinstance(value, tuple) else (1.0, value)
    level = round(255 * min(max(grey, 0.0), 1.0))
    return bytes((level, level, level, round(255 * min(max(alpha, 0.0), 1.0))))


def texels(paint):
    def make():
        out = bytearray()
        for row in range(SIDE):
            for column in range(SIDE):
                out += as_texel(paint(column + 0.5, row + 0.5))
        return bytes(out)
    return make


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [(name, SIDE, SIDE, texels(paint)) for name, paint in ICONS])


if __name__ == '__main__':
    main()
