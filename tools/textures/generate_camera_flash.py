#!/usr/bin/env python3
"""Writes cameraFlash.pvr (64 x 64 RGBA8): the camera tool's flash, a soft
white glow, opaque in the middle and fading smoothly to clear at the edge of
the inscribed circle, clear in the corners.

Usage: generate_camera_flash.py OUTPUT_FOLDER
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 64
RADIUS = 32.0


def alpha(distance):
    """Smooth fall-off from 1 at the centre to 0 at RADIUS (cosine squared)."""
    if distance >= RADIUS:
        return 0.0
    return math.cos(0.5 * math.pi * distance / RADIUS) ** 2


def image():
    centre = SIDE / 2.0
    texels = bytearray()
    for row in range(SIDE):
        for column in range(SIDE):
            a = alpha(math.hypot(column + 0.5 - centre, row + 0.5 - centre))
            # White everywhere, also where clear: filtering pulls no dark
            # fringe out of the ground.
            texels += bytes([255, 255, 255, round(255 * a)])
    return bytes(texels)


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [('cameraFlash.pvr', SIDE, SIDE, image)])


if __name__ == '__main__':
    main()
