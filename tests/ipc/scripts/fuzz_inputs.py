#!/usr/bin/python3
"""The image files that the command fuzz names, written without the engine.

  fuzz_inputs.py OUTDIR

Each kind in a folder of its own, so that no series takes in another's files:
  series/slice_0.tif ... slice_2.tif  a readable series, 16 x 12 uint16 each
  stack/stack.tif                      one readable file of three pages
  png/pic_0.png, pic_1.png             a PNG series (no format for creation)
  cut/cut_0.tif, cut_1.tif             a series whose second slice is cut short
  sld/slide.sld                        a SlideBook name holding no SlideBook file
Prints nothing; exits non-zero when a library is missing.
"""
import os
import sys

import numpy as np
import tifffile
from PIL import Image


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(90)
    for folder in ("series", "stack", "png", "cut", "sld"):
        os.makedirs(os.path.join(out, folder), exist_ok=True)
    slices = rng.integers(0, 65535, size=(3, 12, 16), dtype=np.uint16)
    for z in range(3):
        tifffile.imwrite(os.path.join(out, "series", "slice_%d.tif" % z), slices[z], photometric="minisblack")
    tifffile.imwrite(os.path.join(out, "stack", "stack.tif"), slices, photometric="minisblack")
    for z in range(2):
        Image.fromarray((slices[z] >> 8).astype(np.uint8)).save(os.path.join(out, "png", "pic_%d.png" % z))
    for z in range(2):
        path = os.path.join(out, "cut", "cut_%d.tif" % z)
        tifffile.imwrite(path, slices[z], photometric="minisblack")
    cut = os.path.join(out, "cut", "cut_1.tif")
    with open(cut, "rb") as handle:
        head = handle.read(60)
    with open(cut, "wb") as handle:
        handle.write(head)
    with open(os.path.join(out, "sld", "slide.sld"), "wb") as handle:
        handle.write(rng.integers(0, 256, size=512, dtype=np.uint8).tobytes())
    return 0


if __name__ == "__main__":
    sys.exit(main())
