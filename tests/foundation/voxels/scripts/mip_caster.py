#!/usr/bin/python3
"""A numpy caster of the maximum-intensity ray model of docs/raymodel.md,
for the octree test project whose every leaf brick holds the constant
node + 1 (height 2, k = 8, box -1..1).

usage: mip_caster.py CASE.json PICTURE.rgba   prints "ok" or the mismatch

CASE.json: the camera's view matrix (column-major, as OpenGL), the vertical
field of view in degrees, the picture size and the window's upper end (in
sample units, the lower end is 0). PICTURE.rgba: the rendered RGBA8 pixels,
bottom row first. The background is black, so a pixel is palette(v)·v with
the grey palette: 255·v·v.
"""
import json
import math
import sys

import numpy as np


def leaf_value(points):
    cells = np.clip(np.floor((points + 1.0) / 2.0 * 4.0).astype(int), 0, 3)
    upper = cells >> 1
    lower = cells & 1
    i1 = upper[:, 0] | upper[:, 1] << 1 | upper[:, 2] << 2
    i2 = lower[:, 0] | lower[:, 1] << 1 | lower[:, 2] << 2
    node = (1 + i1) * 8 + 1 + i2
    return node + 1


def cast(case):
    size = case["size"]
    view = np.array(case["view"], float).reshape(4, 4).T
    camera = np.linalg.inv(view)
    eye = camera[:3, 3]
    tan = math.tan(math.radians(case["fov"]) / 2.0)
    dt = 2.0 / 256.0
    picture = np.zeros((size, size))
    for y in range(size):
        for x in range(size):
            ndc = np.array([(x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1])
            d = camera[:3, :3] @ np.array([ndc[0] * tan, ndc[1] * tan, -1.0])
            d /= np.linalg.norm(d)
            with np.errstate(divide="ignore"):
                inv = 1.0 / d
            a = (-1.0 - eye) * inv
            b = (1.0 - eye) * inv
            enter = max(np.minimum(a, b).max(), 0.0)
            leave = np.maximum(a, b).min()
            if not leave > enter:
                continue
            k = np.arange(math.ceil(enter / dt), math.ceil(leave / dt))
            t = k * dt
            t = t[(t >= enter) & (t < leave)]
            if t.size == 0:
                continue
            values = leaf_value(eye + t[:, None] * d)
            v = min(values.max() / case["window"], 1.0)
            picture[y, x] = 255.0 * v * v
    return picture


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        case = json.load(handle)
    size = case["size"]
    rendered = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(size, size, 4)[:, :, :3].astype(float)
    expected = cast(case)
    if rendered.max() < 50:
        print("blank picture")
        return
    error = np.abs(rendered - expected[:, :, None]).max(axis=2)
    good = (error <= 2).mean()
    if good < 0.995:
        worst = np.unravel_index(np.argmax(error), error.shape)
        print("only %.2f%% of pixels within 2 levels; worst at row %d column %d: %s vs %.1f" % (
            100 * good, worst[0], worst[1], rendered[worst].tolist(), expected[worst]))
        return
    print("ok")


if __name__ == "__main__":
    main()
