#!/usr/bin/env python3
"""Writes the built-in sky box skybox_0.pvr: a cube map of one dark neutral
grey on all six faces, the sky of a room with no sky box of its own. No
direction has a hue that a volume's colours would be read against, and no
seam shows where two faces meet.

Usage: generate_skybox.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 16
# Darker than the room's walls, so the volume stands out against it.
GREY = (48, 48, 48)
FACE_COLOURS = [GREY] * 6


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    faces = [bytes((r, g, b, 255)) * (SIDE * SIDE) for r, g, b in FACE_COLOURS]
    with open(os.path.join(folder, 'skybox_0.pvr'), 'wb') as out:
        out.write(pvr_rgba8.rgba8(SIDE, SIDE, faces))


if __name__ == '__main__':
    main()
