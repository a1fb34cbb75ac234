#!/usr/bin/python3
"""Which surfaces a shown region of interest leaves visible, in numpy.

  roi_meshes_oracle.py scene SEED MATRIX OUT
      MATRIX: the set matrix S . Z, 16 floats in column order. Writes OUT:
      "box" lines (two corners in project coordinates, inside +-7), then
      "tri" lines (one triangle per surface, 9 floats in the surface's own
      coordinates, which are mesh-set space here), then one "visible" line
      per box (0 or 1 per surface).

A surface stays visible when its triangle touches the axis-aligned box
spanned by the two corners carried into mesh-set space by inverse(S . Z)
(the separating axis test of a triangle and a box, in float64). Triangles
within 1e-3 of touching or of separating are drawn again, so that float32
rounding cannot decide a case.
"""
import sys

import numpy as np


def separation(tri, low, high):
    """The largest gap along the 13 separating axes (negative: overlap)."""
    centre = (low + high) / 2.0
    half = (high - low) / 2.0
    v = tri - centre
    edges = [v[1] - v[0], v[2] - v[1], v[0] - v[2]]
    axes = [np.eye(3)[i] for i in range(3)] + [np.cross(edges[0], edges[1])]
    axes += [np.cross(e, np.eye(3)[i]) for e in edges for i in range(3)]
    best = -np.inf
    for axis in axes:
        length = np.linalg.norm(axis)
        if length < 1e-9:
            continue
        axis = axis / length
        p = v @ axis
        r = np.abs(axis) @ half
        best = max(best, p.min() - r, -r - p.max())
    return best


def scene(seed, matrix_path, out_path):
    rng = np.random.default_rng(seed)
    sz = np.array([float(x) for x in open(matrix_path).read().split()], dtype=np.float32)
    sz = sz.reshape(4, 4).T.astype(np.float64)
    inverse = np.linalg.inv(sz)
    boxes = []
    for _ in range(4):
        a, b = rng.uniform(-7, 7, 3), rng.uniform(-7, 7, 3)
        boxes.append((np.float32(a), np.float32(b)))
    carried = []
    for a, b in boxes:
        ca = (inverse @ np.append(a.astype(np.float64), 1.0))[:3]
        cb = (inverse @ np.append(b.astype(np.float64), 1.0))[:3]
        carried.append((np.minimum(ca, cb), np.maximum(ca, cb)))
    triangles = []
    while len(triangles) < 48:
        # Near a box edge often enough that both answers are common.
        a, b = boxes[rng.integers(len(boxes))]
        centre = rng.uniform(np.minimum(a, b) - 1.5, np.maximum(a, b) + 1.5)
        corners = [centre + rng.uniform(-1.5, 1.5, 3) for _ in range(3)]
        tri = np.array([(inverse @ np.append(c, 1.0))[:3] for c in corners], dtype=np.float32).astype(np.float64)
        gaps = [separation(tri, low, high) for low, high in carried]
        if all(abs(g) > 1e-3 for g in gaps):
            triangles.append((tri, gaps))
    with open(out_path, "w") as out:
        for a, b in boxes:
            out.write("box " + " ".join("%.9g" % x for x in list(a) + list(b)) + "\n")
        for tri, _ in triangles:
            out.write("tri " + " ".join("%.9g" % x for x in tri.flatten()) + "\n")
        for k in range(len(boxes)):
            out.write("visible " + " ".join("1" if gaps[k] < 0 else "0" for _, gaps in triangles) + "\n")
    return 0


def main():
    if len(sys.argv) == 5 and sys.argv[1] == "scene":
        return scene(int(sys.argv[2]), sys.argv[3], sys.argv[4])
    print(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
