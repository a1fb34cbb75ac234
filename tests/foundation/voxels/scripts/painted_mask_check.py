#!/usr/bin/python3
"""Checks the labels a mask file holds for the leaves of the 128^3 test
project (32^3 leaves, each holding node + 1) against brush strokes, painted
in order over voxel centres in the volume's -1 ... 1 box:

  painted_mask_check.py VXK STROKE [STROKE ...]
  STROKE: LABEL:ball:X,Y,Z:RADIUS[:visible]  or  LABEL:cube:X,Y,Z:HALF[:visible]

"visible" strokes paint only voxels whose leaf value is at least 45. The file
is read by the independent parser (vxk_oracle.py, through the caster's
read_mask). Voxels within a hair of a brush surface are not judged. Prints
one JSON line: {"mismatches": n, "counts": {label: voxels}}.
"""
import json
import sys

import numpy as np

import ray_caster

EDGE = 1e-4


def main(argv):
    labels_of = ray_caster.read_labels(argv[1])
    centres = (np.arange(128) + 0.5) / 64.0 - 1.0
    z, y, x = np.meshgrid(centres, centres, centres, indexing="ij")
    points = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    stored = labels_of(points)
    expected = np.zeros(len(points), dtype=int)
    judged = np.ones(len(points), dtype=bool)
    visible = ray_caster.leaf_value(points) >= 45
    for stroke in argv[2:]:
        parts = stroke.split(":")
        label, shape = int(parts[0]), parts[1]
        centre = np.array([float(v) for v in parts[2].split(",")])
        size = float(parts[3])
        offset = points - centre
        if shape == "ball":
            reach = np.sqrt((offset ** 2).sum(axis=1))
        else:
            reach = np.abs(offset).max(axis=1)
        inside = reach <= size
        judged &= np.abs(reach - size) > EDGE
        if len(parts) > 4 and parts[4] == "visible":
            inside &= visible
        expected[inside] = label
    wrong = judged & (stored != expected)
    values, counts = np.unique(stored, return_counts=True)
    print(json.dumps({"mismatches": int(wrong.sum()),
                      "counts": {str(int(v)): int(c) for v, c in zip(values, counts) if v != 0}}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
