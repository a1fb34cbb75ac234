#!/usr/bin/python3
"""A two-channel volume for the tablet's application test, written by tifffile.

  tablet_volume.py OUTDIR

A 32^3 uint8 ImageJ hyperstack (axes ZCYX) in OUTDIR/pair.tif: channel 0 a
ball of 200 in empty space, channel 1 a smaller ball of 120 beside
it, so that the readouts (averages, porosity, colocalisation) are neither
zero nor whole. Prints the file's path.
"""
import os
import sys

import numpy as np
import tifffile

SIDE = 32


def main(argv):
    outdir = argv[1]
    z, y, x = np.mgrid[0:SIDE, 0:SIDE, 0:SIDE].astype(np.float64)
    first = np.where((x - 14) ** 2 + (y - 16) ** 2 + (z - 16) ** 2 <= 10 ** 2, 200, 0)
    second = np.where((x - 20) ** 2 + (y - 16) ** 2 + (z - 16) ** 2 <= 7 ** 2, 120, 0)
    volume = np.stack([first, second], axis=1).astype(np.uint8)  # (z, c, y, x)
    os.makedirs(outdir, exist_ok=True)
    path = os.path.join(outdir, "pair.tif")
    tifffile.imwrite(path, volume, imagej=True, metadata={"axes": "ZCYX"})
    print(path)


if __name__ == "__main__":
    main(sys.argv)
