#!/usr/bin/python3
"""The peers of the supervoxel benchmark, timed inside one python3 process
(the start and the imports left out): prints the seconds of one call.

  supervoxel_peer.py threshold RAW Z Y X LO HI
      numpy's (a > lo) & (a < hi) over the uint16 block
  supervoxel_peer.py slic RAW MASK Z Y X SEGMENTS COMPACTNESS
      skimage.segmentation.slic of the block scaled to 0..1 inside the mask
"""
import sys
import time

import numpy as np


def main(argv):
    kind = argv[1]
    if kind == "threshold":
        z, y, x = (int(v) for v in argv[3:6])
        a = np.fromfile(argv[2], dtype=np.uint16).reshape(z, y, x)
        lo, hi = float(argv[6]), float(argv[7])
        start = time.perf_counter()
        m = (a > lo) & (a < hi)
        print(time.perf_counter() - start, int(m.sum()))
    else:
        from skimage.segmentation import slic
        z, y, x = (int(v) for v in argv[4:7])
        a = np.fromfile(argv[2], dtype=np.uint16).reshape(z, y, x)
        m = np.fromfile(argv[3], dtype=np.uint8).reshape(z, y, x) != 0
        start = time.perf_counter()
        labels = slic(a.astype(np.float64) / 65535.0, n_segments=int(argv[7]), compactness=float(argv[8]), mask=m,
                      start_label=1, channel_axis=None)
        print(time.perf_counter() - start, int(labels.max()))


if __name__ == "__main__":
    main(sys.argv)
