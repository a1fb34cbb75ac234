#!/usr/bin/python3
"""Where a key-frame gizmo's first face lands in a capture of the room, by
numpy's projection of the face's corners (the frustum's z = -1 corners
mapped through F and the gizmo's pose, scipy's rotation of its quaternion)
through the capture's camera, against the pixels that the gizmo changed.

Usage: gizmo_picture_check.py request.json; prints one JSON document.
request: size (pixels a side), view, projection and frustum (16 floats
each, column after column), position [x, y, z], quaternion [x, y, z, w],
with and without (raw RGB8 captures, bottom row first, rows padded to 4
bytes), png (optional: the capture with the gizmo, top row first).
answer: samples (points of the face's outline inside the picture, one per
quarter pixel), uncovered (those without a changed pixel within 1 pixel),
first_uncovered ([column, row] or null), changed (pixels that differ by
more than 2 levels), stray (changed pixels farther than 1 pixel from the
face's outline and its four short edges), corners (the face's corners in
pixels).
"""
import json
import os
import sys

import numpy as np
from scipy.spatial.transform import Rotation

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from framepictures import matrix, read_rgb  # noqa: E402

REACH = 1
THRESHOLD = 2
CUBE = [(x, y, z) for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]


def room_points(req):
    F = matrix(req["frustum"])
    M = np.eye(4)
    M[:3, :3] = Rotation.from_quat(req["quaternion"]).as_matrix()
    M[:3, 3] = req["position"]
    points = []
    for c in CUBE:
        v = F @ np.array([c[0], c[1], c[2], 1.0])
        points.append((M @ np.append(v[:3] / v[3], 1.0))[:3])
    for i in range(4, 8):
        points[i] = 0.9985 * points[i - 4] + 0.0015 * points[i]
    return points


def to_pixels(req, points):
    size = req["size"]
    clip_from_room = matrix(req["projection"]) @ matrix(req["view"])
    out = []
    for p in points:
        c = clip_from_room @ np.append(p, 1.0)
        ndc = c[:3] / c[3]
        out.append(np.array([(ndc[0] + 1) * 0.5 * size, (ndc[1] + 1) * 0.5 * size]))
    return out


def segment_distance(pixels_xy, a, b):
    """Distance of each pixel centre to the segment a-b (pixels)."""
    ab = b - a
    t = np.clip(((pixels_xy - a) @ ab) / max(ab @ ab, 1e-12), 0.0, 1.0)
    nearest = a + t[:, None] * ab
    return np.linalg.norm(pixels_xy - nearest, axis=1)


def main():
    with open(sys.argv[1]) as f:
        req = json.load(f)
    size = req["size"]
    with_gizmo = read_rgb(req["with"], size).astype(np.int32)
    without = read_rgb(req["without"], size).astype(np.int32)
    changed = np.abs(with_gizmo - without).max(axis=2) > THRESHOLD

    p = to_pixels(req, room_points(req))
    face = [(0, 1), (1, 3), (3, 2), (2, 0)]
    short = [(0, 4), (1, 5), (3, 7), (2, 6)]

    samples = 0
    uncovered = 0
    first_uncovered = None
    for i, j in face:
        length = np.linalg.norm(p[j] - p[i])
        for t in np.linspace(0.0, 1.0, max(int(length * 4), 2)):
            x, y = p[i] + t * (p[j] - p[i])
            column, row = int(np.floor(x)), int(np.floor(y))
            if not (REACH <= column < size - REACH and REACH <= row < size - REACH):
                continue
            samples += 1
            if not changed[row - REACH:row + REACH + 1, column - REACH:column + REACH + 1].any():
                uncovered += 1
                if first_uncovered is None:
                    first_uncovered = [column, row]

    rows, columns = np.nonzero(changed)
    centres = np.stack([columns + 0.5, rows + 0.5], axis=1).astype(np.float64)
    nearest = np.full(len(centres), np.inf)
    for i, j in face + short:
        nearest = np.minimum(nearest, segment_distance(centres, p[i], p[j]))
    # A pixel touched by the band lies within half a pixel's diagonal of
    # the line plus the reach.
    stray = int((nearest > REACH + 0.75).sum())

    if req.get("png"):
        from PIL import Image
        Image.fromarray(with_gizmo[::-1].astype(np.uint8)).save(req["png"])
    print(json.dumps({"samples": samples, "uncovered": uncovered, "first_uncovered": first_uncovered,
                      "changed": int(changed.sum()), "stray": stray,
                      "corners": [[float(v) for v in p[k]] for k in (0, 1, 3, 2)]}))


if __name__ == "__main__":
    main()
