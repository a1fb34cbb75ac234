#!/usr/bin/env python3
"""Writes the volume menu's icons, 128 x 128 RGBA8: white glyphs with soft
edges on a transparent ground, tinted by the menu's colour variables. The
save button's disk (save.pvr), the colour switch's three overlapping
swatches (color_switch.pvr), the rebuild button's circular arrow
(refresh.pvr), the render-mode boxes of the surface render (a lit
sphere's outline with two meridians, surface_icon.pvr) and of the
averaging render (a stack of three slices, average_icon.pvr), and one box
per option of the render scheme: colour channels (three overlapping rings,
rgb_icon.pvr), maximum intensity (a profile with its peak marked,
maxprojection_icon.pvr), emission (a sun, emission_icon.pvr), improved
emission (a sun in a halo with a spark, emission2_icon.pvr), the colour
map (a bar of five steps of rising opacity, colormap_icon.pvr), depth
colours (three frames receding, zmap_icon.pvr) and jitter (a grid of dots
each pushed off its place, jitter_icon.pvr).

Usage: generate_volume_menu_icons.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import coverage, segment, disc, ring, box, triangle  # noqa: E402

SIDE = 128


def frame(x, y, x0, y0, x1, y1, width):
    return max(0.0, box(x, y, x0, y0, x1, y1) - box(x, y, x0 + width, y0 + width, x1 - width, y1 - width))


def ellipse_ring(x, y, cx, cy, rx, ry, width):
    """An ellipse's outline, by its distance scaled to the nearer radius."""
    if rx <= 0.0 or ry <= 0.0:
        return 0.0
    u, v = (x - cx) / rx, (y - cy) / ry
    scale = min(rx, ry)
    return coverage(abs(math.hypot(u, v) - 1.0) * scale - width / 2)


def save(x, y):
    # A disk: its body with a clipped corner, the shutter at the top and the
    # label below, both cut out.
    body = box(x, y, 18, 18, 110, 110)
    corner = coverage((72 - (x - y)) / math.sqrt(2.0))  # the top-right corner taken off
    shutter = box(x, y, 36, 18, 86, 46)
    slot = box(x, y, 68, 24, 78, 40)
    label = box(x, y, 32, 66, 96, 104)
    return max(0.0, min(body, 1.0 - corner) - max(shutter - slot, label))


def color_switch(x, y):
    # Three swatches overlapping as a colour wheel's primaries; the overlaps
    # are left open so the three read apart once tinted.
    a = disc(x, y, 64, 44, 28)
    b = disc(x, y, 44, 80, 28)
    c = disc(x, y, 84, 80, 28)
    rims = max(ring(x, y, 64, 44, 28, 5), ring(x, y, 44, 80, 28, 5), ring(x, y, 84, 80, 28, 5))
    return max(rims, a * (1 - b) * (1 - c), b * (1 - a) * (1 - c), c * (1 - a) * (1 - b))


def refresh(x, y):
    # Three quarters of a ring, open at the top right, with an arrow head at
    # the open end pointing along the turn.
    angle = math.degrees(math.atan2(64 - y, x - 64)) % 360.0
    arc = ring(x, y, 64, 64, 38, 12) if not (15.0 < angle < 80.0) else 0.0
    head = triangle(x, y, [(100, 40), (78, 36), (100, 60)])
    return max(arc, head)


def surface(x, y):
    outline = ring(x, y, 64, 64, 46, 7)
    meridians = max(ellipse_ring(x, y, 64, 64, 20, 46, 5), ellipse_ring(x, y, 64, 64, 46, 16, 5))
    return max(outline, meridians)


def average(x, y):
    # Three slices seen from the side and above, each a parallelogram's
    # outline, the front one filled.
    def slab(top):
        corners = [(20, top + 16), (68, top), (108, top + 16), (60, top + 32)]
        edges = max(segment(x, y, *corners[i], *corners[(i + 1) % 4], 5) for i in range(4))
        return edges
    back = max(slab(18), slab(42))
    front = slab(66)
    fill = triangle(x, y, [(20, 82), (68, 66), (108, 82)]) + triangle(x, y, [(20, 82), (108, 82), (60, 98)])
    return max(back, front, min(fill, 1.0) * 0.8)


def rgb(x, y):
    # Three channels as three overlapping outlines: additive primaries.
    return max(ring(x, y, 64, 46, 28, 7), ring(x, y, 46, 78, 28, 7), ring(x, y, 82, 78, 28, 7))


# A profile along a ray, its brightest sample marked.
PROFILE = [(14, 100), (32, 84), (46, 92), (62, 52), (74, 70), (88, 30), (100, 74), (114, 96)]


def maxprojection(x, y):
    line = max(segment(x, y, *PROFILE[i], *PROFILE[i + 1], 6) for i in range(len(PROFILE) - 1))
    base = segment(x, y, 12, 112, 116, 112, 4)
    peak = disc(x, y, 88, 22, 9)
    return max(line, base, peak)


def sun(x, y, cx, cy, r, rays, inner, outer, width):
    body = disc(x, y, cx, cy, r)
    spokes = 0.0
    for k in range(rays):
        a = 2.0 * math.pi * k / rays
        c, s = math.cos(a), math.sin(a)
        spokes = max(spokes, segment(x, y, cx + inner * c, cy + inner * s, cx + outer * c, cy + outer * s, width))
    return max(body, spokes)


def emission(x, y):
    return sun(x, y, 64, 64, 22, 8, 32, 54, 7)


def emission2(x, y):
    # The emission sun, smaller, in a halo, with a four-pointed spark.
    spark = max(segment(x, y, 104, 8, 104, 36, 5), segment(x, y, 90, 22, 118, 22, 5))
    return max(sun(x, y, 60, 68, 16, 8, 24, 38, 6), ring(x, y, 60, 68, 50, 5), spark)


def colormap(x, y):
    # Five steps from faint to full, in a frame: a palette's ramp.
    steps = 0.0
    for k in range(5):
        top = 96 - 18 * k
        steps = max(steps, box(x, y, 46, top - 14, 82, top) * (0.2 + 0.2 * k))
    return max(frame(x, y, 38, 10, 90, 118, 6), steps)


def zmap(x, y):
    # Three frames receding from the front, each smaller and further up.
    near = frame(x, y, 12, 52, 76, 116, 7)
    middle = frame(x, y, 40, 32, 92, 84, 6) * 0.75
    far = frame(x, y, 66, 14, 110, 58, 5) * 0.5
    return max(near, middle, far)


def jitter(x, y):
    # A 4 x 4 grid of dots, each pushed off its place by a fixed offset.
    offsets = [(3, -4), (-5, 2), (4, 5), (-2, -3), (-4, 4), (5, -1), (-3, -5), (2, 3),
               (4, 2), (-5, -2), (1, -5), (-4, 5), (2, -3), (-3, 1), (5, 4), (-1, -4)]
    dots = 0.0
    for k, (dx, dy) in enumerate(offsets):
        cx, cy = 22 + 28 * (k % 4) + dx, 22 + 28 * (k // 4) + dy
        dots = max(dots, disc(x, y, cx, cy, 7))
    return dots


ICONS = (
    ('save.pvr', save),
    ('color_switch.pvr', color_switch),
    ('refresh.pvr', refresh),
    ('surface_icon.pvr', surface),
    ('average_icon.pvr', average),
    ('rgb_icon.pvr', rgb),
    ('maxprojection_icon.pvr', maxprojection),
    ('emission_icon.pvr', emission),
    ('emission2_icon.pvr', emission2),
    ('colormap_icon.pvr', colormap),
    ('zmap_icon.pvr', zmap),
    ('jitter_icon.pvr', jitter),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
