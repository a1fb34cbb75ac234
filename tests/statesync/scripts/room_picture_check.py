#!/usr/bin/python3
"""Where a remote user's figure lands in a capture, by numpy's projection
of points of the figure (in the head's own frame) through the user's head
transform and the capture's camera, and whether the capture shows the
user's colour there while a capture of the same view without the user does
not.

Usage: room_picture_check.py request.json; prints one JSON document.
request: size (pixels a side), view, projection and head (16 floats each,
column after column), points ([x, y, z] in the head's frame), colour
([r, g, b] of the figure's lines), with and without (raw RGB8 captures,
bottom row first), png (optional: the capture with the user is written
there, top row first, to look at).
answer: pixels ([column, row from the bottom] per point), shown (the
colour within 2 pixels of each in the capture with the user), absent (not
within 2 pixels in the capture without).
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from framepictures import matrix, read_rgb  # noqa: E402

REACH = 2


def is_colour(pixels, colour):
    """Pixels of the colour's hue (cosine above 0.97) and at least a quarter of its brightness."""
    c = np.array(colour, dtype=np.float64)
    norms = np.linalg.norm(pixels, axis=-1)
    cosine = (pixels @ c) / np.maximum(norms * np.linalg.norm(c), 1e-9)
    return (cosine > 0.97) & (norms >= 0.25 * np.linalg.norm(c))


def near(mask, column, row):
    size = mask.shape[0]
    lo_r, hi_r = max(row - REACH, 0), min(row + REACH + 1, size)
    lo_c, hi_c = max(column - REACH, 0), min(column + REACH + 1, size)
    return bool(mask[lo_r:hi_r, lo_c:hi_c].any())


def main():
    with open(sys.argv[1]) as f:
        req = json.load(f)
    size = req["size"]
    clip_from_head = matrix(req["projection"]) @ matrix(req["view"]) @ matrix(req["head"])
    with_user = read_rgb(req["with"], size)
    without = read_rgb(req["without"], size)
    shown_mask = is_colour(with_user, req["colour"])
    absent_mask = is_colour(without, req["colour"])
    pixels, shown, absent = [], [], []
    for point in req["points"]:
        clip = clip_from_head @ np.array(point + [1.0])
        ndc = clip[:3] / clip[3]
        column = int(np.floor((ndc[0] + 1.0) / 2.0 * size))
        row = int(np.floor((ndc[1] + 1.0) / 2.0 * size))
        pixels.append([column, row])
        inside = 0 <= column < size and 0 <= row < size and clip[3] > 0
        shown.append(inside and near(shown_mask, column, row))
        absent.append(inside and not near(absent_mask, column, row))
    if req.get("png"):
        from PIL import Image
        Image.fromarray(with_user[::-1].astype(np.uint8), "RGB").save(req["png"])
    json.dump({"pixels": pixels, "shown": shown, "absent": absent}, sys.stdout)


if __name__ == "__main__":
    main()
