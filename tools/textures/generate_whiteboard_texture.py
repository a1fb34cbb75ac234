#!/usr/bin/env python3
"""Writes the tablet's blank whiteboard, Whiteboard.pvr: 512 x 256 texels of
opaque white, RGBA8, the canvas the whiteboard's compute program paints.

Usage: generate_whiteboard_texture.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

WIDTH = 512
HEIGHT = 256


def main():
    pvr_rgba8.write_textures(sys.argv, __doc__, [
        ('Whiteboard.pvr', WIDTH, HEIGHT, lambda: bytes([255]) * (WIDTH * HEIGHT * 4)),
    ])


if __name__ == '__main__':
    main()
