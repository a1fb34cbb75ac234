#!/usr/bin/env python3
"""Writes the key frame tool's icon for its "Copy Previous Keyframe" radial
section, captureButton.pvr, 128 x 128 RGBA8: a white camera body with its
lens over a small key-frame diamond, soft edges on a transparent ground,
as the other radial icons; the radial menu tints it.

Usage: generate_keyframe_icons.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import icon_shapes  # noqa: E402
from icon_shapes import box, disc, segment  # noqa: E402

SIDE = 128


def capture(x, y):
    body = box(x, y, 16, 24, 112, 80)
    lens = disc(x, y, 64, 52, 20)
    glass = disc(x, y, 64, 52, 12)
    camera = max(max(0.0, body - lens), glass)
    # The diamond of a key frame on its timeline below the camera.
    line = segment(x, y, 14, 106, 114, 106, 6)
    diamond = max(0.0, 1.0 - (abs(x - 64.0) + abs(y - 106.0) - 12.0))
    return max(camera, line, min(1.0, diamond))


ICONS = (
    ('captureButton.pvr', capture),
)


def main():
    icon_shapes.write_white_icons(sys.argv, __doc__, ICONS, SIDE)


if __name__ == '__main__':
    main()
