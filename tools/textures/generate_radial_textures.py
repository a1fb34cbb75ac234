#!/usr/bin/env python3
"""Writes blank.pvr (4 x 4 RGBA8, every texel clear): the icon of a radial
menu section that its tool leaves without one, so that the section shows
its panel and nothing on it.

Usage: generate_radial_textures.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 4


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [
        ('blank.pvr', SIDE, SIDE, lambda: bytes(SIDE * SIDE * 4)),
    ])


if __name__ == '__main__':
    main()
