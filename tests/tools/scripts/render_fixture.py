#!/usr/bin/python3
"""The picture test of `voxmira render`.

  render_fixture.py write <folder>   writes spheres.tif, a 64^3 UINT16 stack
  render_fixture.py check <png>      checks the picture; prints "ok" or why not

Two balls in an empty volume: A (bright) at row 44 of 64, column 16, B
(dimmer) at row 18, column 46, both at mid depth. The volume fills the box
-1..1 and the camera of `voxmira render` sits at (0, 0, -4) in front of the
first slice looking at the origin, up -y, 45 degrees vertical field of
view, 256 x 256 pixels: a plane shows as image viewers show it, row 0 at the
top and x growing to the right, so A lies in the lower left and B in the
upper right.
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


def view_matrix():
    """voxmira render's default view, world to eye (row-major): eye at
    (0, 0, -EYE_Z) looking along +z, up -y, so x stays to the right."""
    return np.array([[1.0, 0.0, 0.0, 0.0], [0.0, -1.0, 0.0, 0.0], [0.0, 0.0, -1.0, -EYE_Z], [0.0, 0.0, 0.0, 1.0]])


def projected(voxel):
    """Pixel (column, row from the top) of a voxel centre."""
    local = [(c + 0.5) / SIZE * 2.0 - 1.0 for c in voxel]
    eye = view_matrix() @ np.array(local + [1.0])
    scale = 1.0 / math.tan(math.radians(FOV / 2.0))
    ndc_x = eye[0] / -eye[2] * scale
    ndc_y = eye[1] / -eye[2] * scale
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
    found_at = {}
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
        found_at[name] = (round(cx), round(cy))
    # As image viewers show the plane: A (row 44 of 64, column 16) in the
    # lower left quarter, B (row 18, column 46) in the upper right.
    if not (found_at["A"][0] < IMAGE / 2 < found_at["A"][1] and found_at["B"][1] < IMAGE / 2 < found_at["B"][0]):
        return "ball A at %s, B at %s (column, row): not as viewers show the plane" % (found_at["A"], found_at["B"])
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
