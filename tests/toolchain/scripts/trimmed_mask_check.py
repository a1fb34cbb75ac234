#!/usr/bin/python3
"""Checks a trimmed mask file of the 128^3 test project (32^3 leaves, each
holding node + 1, 16-bit samples) against the file before trimming, both
read by the independent parser (vxk_oracle.py through the caster's
read_labels), voxel by voxel at the voxel centres:

  trimmed_mask_check.py BEFORE AFTER ID LO HI LOW HIGH

LO and HI are the corners "x,y,z" of the region of interest in the volume's
-1 ... 1 box; LOW and HIGH the native thresholds on the 0 ... 1 sample
scale. numpy's rule: a voxel of ID whose centre lies inside the region and
whose sample lies outside [LOW, HIGH] becomes 0; every other voxel keeps its
label. Prints one JSON line with the mismatches and, for the test to judge
that each kind of voxel was there, how many voxels of each kind there were.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "voxels",
                                "scripts"))
import ray_caster  # noqa: E402


def corner(text):
    return np.array([float(v) for v in text.split(",")])


def main(argv):
    before_labels = ray_caster.read_labels(argv[1])
    after_labels = ray_caster.read_labels(argv[2])
    mask_id = int(argv[3])
    lo, hi = corner(argv[4]), corner(argv[5])
    low, high = float(argv[6]), float(argv[7])
    centres = (np.arange(128) + 0.5) / 64.0 - 1.0
    z, y, x = np.meshgrid(centres, centres, centres, indexing="ij")
    points = np.stack([x.ravel(), y.ravel(), z.ravel()], axis=1)
    before = before_labels(points)
    after = after_labels(points)
    sample = ray_caster.leaf_value(points) / 65535.0
    inside = np.all((points >= lo) & (points <= hi), axis=1)
    outside_range = (sample < low) | (sample > high)
    ours = before == mask_id
    culled = ours & inside & outside_range
    expected = np.where(culled, 0, before)
    wrong = expected != after
    print(json.dumps({
        "mismatches": int(wrong.sum()),
        "culled": int(culled.sum()),
        "kept_in_range": int((ours & inside & ~outside_range).sum()),
        "kept_outside_region": int((ours & ~inside & outside_range).sum()),
        "other_ids_kept": int((~ours & (before != 0) & inside & outside_range).sum()),
        "first_wrong": [[float(v) for v in points[i]] + [int(before[i]), int(expected[i]), int(after[i])]
                        for i in np.flatnonzero(wrong)[:5]],
    }))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
