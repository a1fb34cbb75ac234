#!/usr/bin/python3
"""scipy model of one mask dilation step over single bricks.

  mask_dilation_oracle.py check ID LOW HIGH RX0 RY0 RZ0 RX1 RY1 RZ1 EDGE BRICK ...
      BRICK: BX0,BY0,BZ0,BX1,BY1,BZ1:BEFORE:DATA:AFTER, the brick's box in
      the volume's unit cube, its mask before and after the pass (uint16,
      x fastest) and its data (uint16, one channel). The ROI box is in the
      volume's unit cube too. Per brick, prints whether AFTER equals BEFORE
      with ID grown by scipy.ndimage.binary_dilation (face neighbours, inside
      the brick) into voxels without an id whose data / 65535 lies in
      [LOW, HIGH] and whose centre lies inside the ROI, and how many voxels
      grew.
"""
import json
import sys

import numpy
from scipy import ndimage


def main(argv):
    mask_id = int(argv[2])
    low, high = float(argv[3]), float(argv[4])
    roi_lo = numpy.array([float(v) for v in argv[5:8]])
    roi_hi = numpy.array([float(v) for v in argv[8:11]])
    edge = int(argv[11])
    for item in argv[12:]:
        box, before, data, after = item.split(":")
        box = [float(v) for v in box.split(",")]
        lo, hi = numpy.array(box[:3]), numpy.array(box[3:])
        shape = (edge, edge, edge)
        m = numpy.fromfile(before, dtype="<u2").reshape(shape)
        d = numpy.fromfile(data, dtype="<u2").reshape(shape).astype(numpy.float32) / numpy.float32(65535.0)
        gpu = numpy.fromfile(after, dtype="<u2").reshape(shape)
        grown = ndimage.binary_dilation(m == mask_id, structure=ndimage.generate_binary_structure(3, 1))
        idx = numpy.arange(edge)
        centre = [lo[a] + (idx + 0.5) / edge * (hi[a] - lo[a]) for a in range(3)]
        inside = [(centre[a] >= roi_lo[a]) & (centre[a] <= roi_hi[a]) for a in range(3)]
        in_roi = inside[2][:, None, None] & inside[1][None, :, None] & inside[0][None, None, :]
        grows = grown & (m == 0) & (d >= low) & (d <= high) & in_roi
        expected = numpy.where(grows, mask_id, m)
        print(json.dumps({"box": box, "equal": bool((gpu == expected).all()), "grown": int(grows.sum()),
                          "differing": int((gpu != expected).sum())}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
