#!/usr/bin/python3
"""The picture test of `voxmira render`.

  render_fixture.py write <folder>   writes spheres.tif, a 64^3 UINT16 stack
  render_fixture.py check <png>      checks the picture; prints "ok" or why not

Two balls in an empty volume: A (bright) in the upper left, B (dimmer) in
the lower right, both at mid depth. The volume fills the box -1..1 and the
camera of `voxmira render` sits at (0, 0, 4) looking at the origin, up +y,
45 degrees vertical field of view, 256 x 256 pixels.
"""
import math
import sys

import numpy as np

SIZE = 64
# (x, y, z) voxel centres, radius in voxels, value.
BALLS = {"A": ((16, 44, 32), 8, 60000), "B": ((46, 18, 32), 10, 30000)}
IMAGE = 256
EYE_Z = 4.0
FOV = 45.0


def volume():
    z, y, x = np.mgrid[0:SIZE, 0:SIZE, 0:SIZE]
    data = np.zeros((SIZE, SIZE, SIZE), dtype=np.uint16)
    for (cx, cy, cz), radius, value in BALLS.values():
        inside = (x - cx) ** 2 + (y - cy) ** 2 + (z - cz) ** 2 <= radius ** 2
        data[inside] = value
    return data


def projected(voxel):
    """Pixel (column, row from the top) of a voxel centre."""
    local = [(c + 0.5) / SIZE * 2.0 - 1.0 for c in voxel]
    scale = 1.0 / math.tan(math.radians(FOV / 2.0))
    depth = EYE_Z - local[2]
    ndc_x = local[0] / depth * scale
    ndc_y = local[1] / depth * scale
    return (ndc_x + 1.0) / 2.0 * IMAGE, (1.0 - ndc_y) / 2.0 * IMAGE


def check(path):
    from PIL import Image

    image = np.asarray(Image.open(path).convert("RGB")).astype(np.float64)
    if image.shape != (IMAGE, IMAGE, 3):
        return "size %s" % (image.shape,)
    grey = image.mean(axis=2)
    if grey.max() < 100:
        return "blank picture: brightest pixel %.1f" % grey.max()
    if grey[:8, :8].max() > 0 or grey[-8:, -8:].max() > 0:
        return "the corners are not background"
    rows, columns = np.mgrid[0:IMAGE, 0:IMAGE]
    found = {}
    for name, (centre, radius, value) in BALLS.items():
        column, row = projected(centre)
        # The ball's disc on screen, with a margin.
        reach = radius / SIZE * 2.0 / (EYE_Z - 0.0) / math.tan(math.radians(FOV / 2.0)) * IMAGE / 2.0 + 6
        near = (columns - column) ** 2 + (rows - row) ** 2 <= reach ** 2
        lit = near & (grey > 10)
        if lit.sum() < 20:
            return "ball %s not found near column %.1f row %.1f" % (name, column, row)
        weights = grey * lit
        cx = (weights * columns).sum() / weights.sum() + 0.5
        cy = (weights * rows).sum() / weights.sum() + 0.5
        if abs(cx - column) > 4 or abs(cy - row) > 4:
            return "ball %s centred at %.1f %.1f, expected %.1f %.1f" % (name, cx, cy, column, row)
        found[name] = grey[lit].max()
    if not found["A"] > found["B"]:
        return "ball A (%.1f) is not brighter than B (%.1f)" % (found["A"], found["B"])
    return "ok"


def main():
    if sys.argv[1] == "write":
        import tifffile

        tifffile.imwrite(sys.argv[2] + "/spheres.tif", volume(), photometric="minisblack")
        print("ok")
    elif sys.argv[1] == "check":
        print(check(sys.argv[2]))


if __name__ == "__main__":
    main()
