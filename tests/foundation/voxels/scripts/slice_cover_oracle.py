"""Which pixels the data slices cover, from numpy.

Reads a JSON file: "mvp" (16 floats, column-major, clip from world), "width",
"height" and "slices" (per slice its three corners p0, p1, p2). A slice is
the parallelogram p0, p1, p2, p1 + p2 - p0. Projects the four corners to
window coordinates and prints one row per line, top row first: '.' for a
pixel whose centre lies outside every slice, else the index (0-9) of the
slice nearest the eye that covers it.
"""
import json
import sys

import numpy as np

spec = json.load(open(sys.argv[1]))
mvp = np.array(spec["mvp"], dtype=np.float64).reshape(4, 4).T
w, h = spec["width"], spec["height"]
ys, xs = np.mgrid[0:h, 0:w]
centres = np.stack([xs + 0.5, ys + 0.5], axis=-1)
label = np.full((h, w), -1)
depth = np.full((h, w), np.inf)


def window(p):
    c = mvp @ np.array([p[0], p[1], p[2], 1.0])
    ndc = c[:3] / c[3]
    return np.array([(ndc[0] + 1) * 0.5 * w, (ndc[1] + 1) * 0.5 * h]), ndc[2]


def inside_triangle(a, b, c):
    def edge(u, v):
        return (v[0] - u[0]) * (centres[..., 1] - u[1]) - (v[1] - u[1]) * (centres[..., 0] - u[0])
    e0, e1, e2 = edge(a, b), edge(b, c), edge(c, a)
    return ((e0 >= 0) & (e1 >= 0) & (e2 >= 0)) | ((e0 <= 0) & (e1 <= 0) & (e2 <= 0))


for i, (p0, p1, p2) in enumerate(spec["slices"]):
    p0, p1, p2 = np.array(p0), np.array(p1), np.array(p2)
    p3 = p1 + p2 - p0
    (a, za), (b, zb), (c, zc), (d, zd) = window(p0), window(p1), window(p2), window(p3)
    covered = inside_triangle(a, b, c) | inside_triangle(b, d, c)
    z = min(za, zb, zc, zd)
    nearer = covered & (z < depth)
    label[nearer] = i
    depth[nearer] = z

for row in range(h - 1, -1, -1):
    print("".join("." if v < 0 else str(v) for v in label[row]))
