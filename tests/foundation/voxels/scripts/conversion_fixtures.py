#!/usr/bin/python3
"""Writes TIFF stacks for the conversion tests with tifffile (not with the
engine's own writer), one page per z plane.

  conversion_fixtures.py tiff OUT X Y Z KIND SEED

KIND is gray8, gray16 or rgb8 (three 8-bit samples per pixel). The samples
are a smooth ramp with noise, different for every seed, so that blocks are
neither constant nor incompressible.
"""
import sys

import numpy as np
import tifffile


def main():
    if len(sys.argv) != 8 or sys.argv[1] != "tiff":
        print("usage: conversion_fixtures.py tiff OUT X Y Z KIND SEED")
        sys.exit(2)
    out = sys.argv[2]
    x, y, z = int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    kind, seed = sys.argv[6], int(sys.argv[7])
    rng = np.random.default_rng(seed)
    channels = 3 if kind == "rgb8" else 1
    dtype = np.uint16 if kind == "gray16" else np.uint8
    top = 65535 if dtype == np.uint16 else 255
    shape = (z, y, x, channels) if channels > 1 else (z, y, x)
    ramp = (np.arange(x, dtype=np.uint32)[np.newaxis, :] * 7 + np.arange(y, dtype=np.uint32)[:, np.newaxis] * 3)
    with tifffile.TiffWriter(out, bigtiff=np.prod(shape) * np.dtype(dtype).itemsize > 3_900_000_000) as tif:
        for plane in range(z):
            noise = rng.integers(0, 64, size=shape[1:], dtype=np.uint32)
            base = ramp + plane * 11 + seed
            if channels > 1:
                base = base[..., np.newaxis] * np.array([1, 2, 3], dtype=np.uint32)
            data = ((base + noise) % (top + 1)).astype(dtype)
            tif.write(data, photometric="rgb" if channels > 1 else "minisblack", contiguous=True)
    print("written")


if __name__ == "__main__":
    main()
