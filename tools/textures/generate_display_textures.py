#!/usr/bin/env python3
"""Writes the virtual display's two textures, RGBA8 with soft edges:
LaserPointer.pvr (64 x 64, the pointer cursor: a white disc with a dark rim,
so it reads on light and dark panels alike, clear outside) and
fixedRadialMenu.pvr (256 x 256, a light ring on a clear ground, clear in
the middle).

Usage: generate_display_textures.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

POINTER_SIDE = 64
POINTER_FILL = (255, 255, 255)
POINTER_RIM = (30, 30, 30)
POINTER_RADIUS = 29.0  # outer edge of the rim
POINTER_RIM_WIDTH = 5.0

RING_SIDE = 256
RING_COLOUR = (220, 220, 220)
RING_OUTER = 124.0
RING_INNER = 84.0


def coverage(distance):
    """Opacity of a texel whose centre lies `distance` texels outside a shape."""
    return min(max(0.5 - distance, 0.0), 1.0)


def pointer(radius):
    shape = coverage(radius - POINTER_RADIUS)
    fill = coverage(radius - (POINTER_RADIUS - POINTER_RIM_WIDTH))
    # Texels outside the disc keep the rim's colour: filtering then never
    # pulls a light fringe out of the clear ground.
    rgb = [r * (1 - fill) + f * fill for r, f in zip(POINTER_RIM, POINTER_FILL)]
    return rgb, shape


def ring(radius):
    shape = min(coverage(radius - RING_OUTER), coverage(RING_INNER - radius))
    return RING_COLOUR, shape


def image(side, paint):
    centre = side / 2.0
    texels = bytearray()
    for row in range(side):
        for column in range(side):
            rgb, alpha = paint(math.hypot(column + 0.5 - centre, row + 0.5 - centre))
            texels += bytes([round(c) for c in rgb] + [round(255 * alpha)])
    return bytes(texels)


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [
        ('LaserPointer.pvr', POINTER_SIDE, POINTER_SIDE, lambda: image(POINTER_SIDE, pointer)),
        ('fixedRadialMenu.pvr', RING_SIDE, RING_SIDE, lambda: image(RING_SIDE, ring)),
    ])


if __name__ == '__main__':
    main()
