#!/usr/bin/env python3
"""Writes the VR button's three icons of the desktop panel of the VR
selector, 64 x 64 RGBA8, white on a transparent ground (the button's
colour tints them): a head set's visor with its two lenses, filled when VR
is on (vr_icon_on.pvr), an outline struck through when it is off
(vr_icon_off.pvr) and an outline with a dot below while a device is being
chosen (vr_icon_notselected.pvr).

Usage: generate_vr_selector_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import box, disc, segment  # noqa: E402

SIDE = 64
# The visor: a rounded box from (8, 18) to (56, 42).
LEFT, TOP, RIGHT, BOTTOM, ROUND = 8.0, 18.0, 56.0, 42.0, 8.0


def visor(x, y):
    """The filled visor, its corners rounded."""
    inner = box(x, y, LEFT + ROUND, TOP, RIGHT - ROUND, BOTTOM)
    inner = max(inner, box(x, y, LEFT, TOP + ROUND, RIGHT, BOTTOM - ROUND))
    corners = [disc(x, y, cx, cy, ROUND) for cx in (LEFT + ROUND, RIGHT - ROUND)
               for cy in (TOP + ROUND, BOTTOM - ROUND)]
    return max([inner] + corners)


def lenses(x, y):
    return max(disc(x, y, 22, 30, 6), disc(x, y, 42, 30, 6))


def outline(x, y):
    """The visor's rim, 4 texels wide, and its lenses as rings."""
    rim = visor(x, y) * (1.0 - shrunk(x, y))
    return max(rim, lenses(x, y))


def shrunk(x, y):
    inner = box(x, y, LEFT + ROUND, TOP + 4, RIGHT - ROUND, BOTTOM - 4)
    inner = max(inner, box(x, y, LEFT + 4, TOP + ROUND, RIGHT - 4, BOTTOM - ROUND))
    corners = [disc(x, y, cx, cy, ROUND - 4) for cx in (LEFT + ROUND, RIGHT - ROUND)
               for cy in (TOP + ROUND, BOTTOM - ROUND)]
    return max([inner] + corners)


def on(x, y):
    # Lenses cut out of the filled visor.
    return visor(x, y) * (1.0 - lenses(x, y))


def off(x, y):
    return max(outline(x, y), segment(x, y, 10, 54, 54, 10, 5))


def not_selected(x, y):
    return max(outline(x, y), disc(x, y, 32, 52, 4))


ICONS = (
    ('vr_icon_on.pvr', on),
    ('vr_icon_off.pvr', off),
    ('vr_icon_notselected.pvr', not_selected),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
