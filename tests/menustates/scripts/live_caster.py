#!/usr/bin/python3
"""The palette caster's picture of a one-block project made from one TIFF
stack, read from the TIFF itself rather than from the project file.

usage: live_caster.py TIFF CASE.json PICTURE.rgba
       prints "ok" or the mismatch (palette_caster.py's verdict)

The casters read the root block of frame 0 of their "volume" file; here the
block is made from the TIFF's planes (tifffile) instead: its extents rounded
up to multiples of 4 (one block, no level above it), the voxels beyond the
image 0, rows padded to 4 bytes as the project stores them.
"""
import os
import struct
import sys

import numpy as np
import tifffile

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, SCRIPTS)
import palette_caster  # noqa: E402

ray_caster = palette_caster.ray_caster


def tiff_reader(path):
    planes = tifffile.imread(path)
    if planes.ndim == 2:
        planes = planes.reshape((1,) + planes.shape)
    d, h, w = planes.shape
    bx, by, bz = [(n + 3) // 4 * 4 for n in (w, h, d)]
    codes = {np.dtype(np.uint8): 0, np.dtype(np.uint16): 1}
    block = np.zeros((bz, by, bx), dtype=planes.dtype)
    block[:d, :h, :w] = planes
    width = planes.dtype.itemsize
    row = (bx * width + 3) // 4 * 4
    raw = bytearray(row * by * bz)
    rows = np.frombuffer(raw, dtype=np.uint8).reshape(bz, by, row)
    rows[:, :, :bx * width] = block.view(np.uint8).reshape(bz, by, bx * width)
    body = struct.pack("<ii", -1, len(raw)) + bytes(raw)

    def parse(data, packed=True):
        return {"main": [bx, by, bz, 1, 0, 1, codes[planes.dtype]], "bpf": 1, "n": 1, "offsets": [36],
                "records": {36: (0, 0, 0, body)}}
    return parse


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    ray_caster.volume_oracle.parse = tiff_reader(argv[1])
    print(palette_caster.verdict(argv[2], argv[3]), flush=True)


if __name__ == "__main__":
    main(sys.argv)
