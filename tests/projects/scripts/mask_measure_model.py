#!/usr/bin/python3
"""Masks of one brick for the end-to-end mask statistics test, and numpy's
statistics rows over them.

  mask_measure_model.py write VXK EDGE
      writes the mask file of one frame and one level whose single brick
      (EDGE voxels a side) labels voxel (x, y, z) with x + 3 y + 5 z
      (the mask file oracle's pattern of frame 0, node 0).
  mask_measure_model.py rows VXK EDGE RAW VOXEL_VOLUME ROI_VOLUME
      RAW: the brick's 8-bit samples, x fastest. Prints {id: row} for every
      id but 0: the id, the voxel count x VOXEL_VOLUME, the lowest and
      highest level, the sum of the levels x ROI_VOLUME, their mean and
      their standard deviation about it (population).
  mask_measure_model.py levels RAW
      the surface labels of an intensity surface of the 8-bit samples in
      RAW: every level present but 0, on the 16-bit scale and shifted up
      by 8 as 8-bit projects shift them (kept to 16 bits), ascending.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "foundation", "voxels", "scripts"))
import vxk_oracle  # noqa: E402


def geometry(edge):
    return vxk_oracle.geometry([edge, edge, edge, 1, 0, 8])


def labels(edge):
    return np.array([[[vxk_oracle.pattern(0, 0, int(a), int(b), int(c)) for a in range(edge)]
                      for b in range(edge)] for c in range(edge)], dtype=np.int64)


def main(argv):
    if argv[1] == "levels":
        data = np.fromfile(argv[2], dtype=np.uint8).astype(np.int64)
        present = np.unique(data[data > 0])
        print(json.dumps([int(v) for v in np.sort(((present * 257) << 8) & 0xFFFF)]))
        return
    command, vxk, edge = argv[1], argv[2], int(argv[3])
    if command == "write":
        vxk_oracle.write(vxk, geometry(edge), ["0:0"], True, None)
        return
    if command != "rows":
        sys.exit("unknown command " + command)
    raw, voxel_volume, roi_volume = argv[4], float(argv[5]), float(argv[6])
    data = np.fromfile(raw, dtype=np.uint8).reshape(edge, edge, edge).astype(np.float64)
    label = labels(edge)
    rows = {}
    for mask_id in np.unique(label):
        if mask_id == 0:
            continue
        levels = data[label == mask_id]
        mean = levels.mean()
        rows[str(int(mask_id))] = [float(mask_id), levels.size * voxel_volume, levels.min(), levels.max(),
                                   levels.sum() * roi_volume, mean,
                                   float(np.sqrt(np.mean((levels - mean) ** 2)))]
    print(json.dumps(rows))


if __name__ == "__main__":
    main(sys.argv)
