#!/usr/bin/python3
"""Writes a 48^3 volume and a copy shifted by scipy.ndimage.shift into OUTDIR.

Usage:
  registration_shift_fixtures.py OUTDIR

fixed.tif: smooth blobs (Gaussian-filtered noise) inside a dark border,
16-bit samples; moving.tif: the same volume shifted by (2.3, -1.7, 1.1)
voxels along the array's axes (z, y, x), cubic spline. manifest.json names
both and the shift.
"""
import json
import os
import sys

import numpy as np
import tifffile
from scipy import ndimage

SIZE = 48
SHIFT = (2.3, -1.7, 1.1)


def main(outdir):
    rng = np.random.default_rng(11)
    noise = rng.normal(size=(SIZE, SIZE, SIZE))
    blobs = ndimage.gaussian_filter(noise, 2.5)
    window = np.zeros((SIZE, SIZE, SIZE))
    window[8:-8, 8:-8, 8:-8] = 1.0
    window = ndimage.gaussian_filter(window, 2.0)
    volume = blobs * window
    volume = (volume - volume.min()) / (volume.max() - volume.min())
    fixed = volume * 60000.0
    moving = ndimage.shift(fixed, SHIFT, order=3, mode="nearest")
    tifffile.imwrite(os.path.join(outdir, "fixed.tif"), np.round(fixed).astype(np.uint16), photometric="minisblack")
    tifffile.imwrite(os.path.join(outdir, "moving.tif"), np.clip(np.round(moving), 0, 65535).astype(np.uint16),
                     photometric="minisblack")
    with open(os.path.join(outdir, "manifest.json"), "w") as out:
        json.dump({"fixed": os.path.join(outdir, "fixed.tif"), "moving": os.path.join(outdir, "moving.tif"),
                   "shift": SHIFT}, out)


if __name__ == "__main__":
    main(sys.argv[1])
