#!/usr/bin/env python3
"""Writes the built-in sky box skybox_0.pvr: a cube map whose six faces are
each one flat colour, so every direction shows at a glance which face it
looks at.

Usage: generate_skybox.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pvr_rgba8  # noqa: E402

SIDE = 16
# +x, -x, +y, -y, +z, -z.
FACE_COLOURS = [
    (255, 0, 0),    # red
    (0, 255, 255),  # cyan
    (0, 255, 0),    # green
    (255, 0, 255),  # magenta
    (0, 0, 255),    # blue
    (255, 255, 0),  # yellow
]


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
