#!/usr/bin/env python3
"""Writes the head-up display's icons, 128 x 128 RGBA8 with soft edges:
warningIconRed.pvr (a red triangle with an exclamation mark) and
micOffRed.pvr (a red disc with a crossed-out microphone) and starGold.pvr
(a gold five-pointed star, the presenter's mark over an avatar).

Usage: generate_hud_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 128
RED = (220, 30, 30)
WHITE = (255, 255, 255)
GOLD = (240, 190, 40)


def coverage(distance):
    """Opacity of a texel whose centre lies `distance` texels outside a shape."""
    return min(max(0.5 - distance, 0.0), 1.0)


def segment_distance(x, y, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def triangle_distance(x, y, corners):
    """Signed distance to a triangle (negative inside), either winding."""
    sides = []
    edges = []
    for i in range(3):
        ax, ay = corners[i]
        bx, by = corners[(i + 1) % 3]
        sides.append((bx - ax) * (y - ay) - (by - ay) * (x - ax) >= 0)
        edges.append(segment_distance(x, y, ax, ay, bx, by))
    inside = all(sides) or not any(sides)
    d = min(edges)
    return -d if inside else d


def warning(x, y):
    # Rows run from the top, so the apex has the smallest y.
    shape = coverage(triangle_distance(x, y, [(64, 10), (8, 116), (120, 116)]))
    mark = max(coverage(segment_distance(x, y, 64, 42, 64, 80) - 6), coverage(math.hypot(x - 64, y - 98) - 7))
    return RED, WHITE, shape, mark


def mic_off(x, y):
    shape = coverage(math.hypot(x - 64, y - 64) - 60)
    capsule = coverage(segment_distance(x, y, 64, 36, 64, 62) - 13)
    stand = coverage(abs(math.hypot(x - 64, y - 60) - 24) - 3.5) if y > 60 else 0.0
    foot = coverage(segment_distance(x, y, 64, 84, 64, 96) - 3.5)
    slash = coverage(segment_distance(x, y, 30, 30, 98, 98) - 5)
    return RED, WHITE, shape, max(capsule, stand, foot, slash)


def star_outline():
    """The ten corners of a five-pointed star centred in the icon, point up."""
    outer, inner = 60.0, 24.0
    corners = []
    for k in range(10):
        angle = -math.pi / 2 + k * math.pi / 5
        radius = outer if k % 2 == 0 else inner
        corners.append((64 + radius * math.cos(angle), 64 + radius * math.sin(angle)))
    return corners


STAR = star_outline()


def inside_polygon(x, y, corners):
    inside = False
    for i, (ax, ay) in enumerate(corners):
        bx, by = corners[i - 1]
        if (ay > y) != (by > y) and x < ax + (y - ay) * (bx - ax) / (by - ay):
            inside = not inside
    return inside


def star(x, y):
    # The outline is not convex: its coverage is sampled 4 x 4 per texel.
    hits = sum(inside_polygon(x - 0.375 + 0.25 * i, y - 0.375 + 0.25 * j, STAR) for i in range(4) for j in range(4))
    return GOLD, GOLD, hits / 16.0, 0.0


def image(paint):
    texels = bytearray()
    for row in range(SIDE):
        for column in range(SIDE):
            base, ink, shape, mark = paint(column + 0.5, row + 0.5)
            mark *= shape
            rgb = [round(b * (1 - mark) + i * mark) for b, i in zip(base, ink)]
            texels += bytes(rgb + [round(255 * shape)])
    return bytes(texels)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, paint in (('warningIconRed.pvr', warning), ('micOffRed.pvr', mic_off), ('starGold.pvr', star)):
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(pvr_rgba8.rgba8(SIDE, SIDE, [image(paint)]))


if __name__ == '__main__':
    main()
