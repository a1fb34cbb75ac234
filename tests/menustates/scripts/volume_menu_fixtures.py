#!/usr/bin/python3
"""Small volumes for the volume menu tests, written by tifffile.

  volume_menu_fixtures.py OUTDIR DTYPE CHANNELS FRAMES

DTYPE uint8, uint16 or float32; CHANNELS 1 to 4; FRAMES 1 or more. A 24^3
ramp per channel (a different axis per channel, values spread over the
type's range, floats in [0, 1]); one file per frame in the empty folder
OUTDIR ("frame_0.tif", ...): one channel a plain stack, three RGB samples,
two or four an ImageJ hyperstack (axes ZCYX). Prints the first file.
"""
import os
import sys

import numpy as np
import tifffile

SIDE = 24


def main(argv):
    outdir, dtype, channels, frames = argv[1], np.dtype(argv[2]), int(argv[3]), int(argv[4])
    z, y, x = np.mgrid[0:SIDE, 0:SIDE, 0:SIDE].astype(np.float64) / (SIDE - 1)
    axes = [x, y, z, (x + y) / 2.0]
    top = 1.0 if dtype.kind == "f" else float(np.iinfo(dtype).max)
    os.makedirs(outdir, exist_ok=True)
    for t in range(frames):
        volume = np.stack([(axes[c] * top * (0.5 + 0.5 * (t + 1) / frames)).astype(dtype)
                           for c in range(channels)], axis=1)  # (z, c, y, x)
        path = os.path.join(outdir, "frame_%d.tif" % t)
        if channels == 1:
            tifffile.imwrite(path, volume[:, 0], photometric="minisblack")
        elif channels == 3:
            tifffile.imwrite(path, np.moveaxis(volume, 1, -1), photometric="rgb", planarconfig="contig")
        else:
            tifffile.imwrite(path, volume, imagej=True, metadata={"axes": "ZCYX"})
    print(os.path.join(outdir, "frame_0.tif"))


if __name__ == "__main__":
    main(sys.argv)
