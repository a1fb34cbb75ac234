#!/usr/bin/env python3
"""Writes citationBackground.pvr (32 x 32 RGBA8): the opaque dark card that
the citation panel's text lies on under a project, a shade lighter towards
its middle so that the card reads as a surface from either side.

Usage: generate_citation_background.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 32
EDGE = (14, 15, 18)
MIDDLE = (24, 26, 31)


def card():
    texels = bytearray()
    centre = (SIDE - 1) / 2.0
    for row in range(SIDE):
        for column in range(SIDE):
            # 0 at the edges, 1 in the middle.
            t = 1.0 - max(abs(column - centre), abs(row - centre)) / centre
            rgb = [round(e + (m - e) * t) for e, m in zip(EDGE, MIDDLE)]
            texels += bytes(rgb + [255])
    return bytes(texels)


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [('citationBackground.pvr', SIDE, SIDE, card)])


if __name__ == '__main__':
    main()
