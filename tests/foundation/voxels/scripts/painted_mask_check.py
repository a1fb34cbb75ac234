#!/usr/bin/python3
"""Checks the labels a mask file holds for the leaves of the 128^3 test
project (32^3 leaves, each holding node + 1) against brush strokes, painted
in order over voxel centres in the volume's -1 ... 1 box:

  painted_mask_check.py VXK [--replayed RAW] STROKE [STROKE ...]
  STROKE: LABEL:ball:X,Y,Z:RADIUS[:OPTION ...]  or  LABEL:cube:X,Y,Z:HALF[:OPTION ...]
  OPTION: visible | turn=M00,M10,M20,M01,...,M22 | slab=H

"visible" strokes paint only voxels whose leaf value is at least 45. A cube
with "turn" holds the points whose offset, turned by the 3 x 3 matrix (nine
numbers column after column), lies within HALF on every axis; "slab" keeps
only the points within H of the centre along z (a flat brush). LABEL 0
erases. The file is read by the independent parser (vxk_oracle.py, through
the caster's read_mask). Voxels within a hair of a brush surface are not
judged. With --replayed, RAW holds 128^3 little-endian uint16 labels (x
fastest) that must equal the file's at every voxel, judged or not.
Prints one JSON line: {"mismatches": n, "counts": {label: voxels}} and,
with --replayed, "replayed_mismatches": n.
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
    strokes = argv[2:]
    replayed = None
    if strokes[:1] == ["--replayed"]:
        replayed = np.fromfile(strokes[1], dtype="<u2")
        if replayed.size != len(points):
            print("painted_mask_check.py: %s holds %d labels, not %d" % (strokes[1], replayed.size, len(points)),
                  file=sys.stderr)
            return 2
        strokes = strokes[2:]
    for stroke in strokes:
        parts = stroke.split(":")
        label, shape = int(parts[0]), parts[1]
        centre = np.array([float(v) for v in parts[2].split(",")])
        size = float(parts[3])
        options = parts[4:]
        offset = points - centre
        if shape == "ball":
            reach = np.sqrt((offset ** 2).sum(axis=1))
        else:
            turned = offset
            for option in options:
                if option.startswith("turn="):
                    m = np.array([float(v) for v in option[5:].split(",")]).reshape(3, 3).T
                    turned = offset @ m.T
            reach = np.abs(turned).max(axis=1)
        inside = reach <= size
        judged &= np.abs(reach - size) > EDGE
        for option in options:
            if option == "visible":
                inside &= visible
            elif option.startswith("slab="):
                h = float(option[5:])
                depth = np.abs(offset[:, 2])
                inside &= depth <= h
                judged &= np.abs(depth - h) > EDGE
        expected[inside] = label
    wrong = judged & (stored != expected)
    values, counts = np.unique(stored, return_counts=True)
    result = {"mismatches": int(wrong.sum()),
              "counts": {str(int(v)): int(c) for v, c in zip(values, counts) if v != 0}}
    if replayed is not None:
        differ = stored != replayed.astype(int)
        # Which labels the two disagree on, as "file/replayed": voxels.
        pairs, numbers = np.unique(np.stack([stored[differ], replayed[differ].astype(int)]), axis=1,
                                   return_counts=True)
        result["replayed_differences"] = {"%d/%d" % (a, b): int(n) for (a, b), n in zip(pairs.T, numbers)}
        result["replayed_mismatches"] = int(differ.sum())
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
