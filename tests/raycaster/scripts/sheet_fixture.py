#!/usr/bin/python3
"""A porous sheet for the ray caster, written with tifffile.

  sheet_fixture.py OUT.tif EDGE TOP THICKNESS PORES SEED X0 X1 Z0 Z1
      EDGE^3 voxels of 8 bits (z, y, x): rows TOP to TOP + THICKNESS - 1
      are the sheet, each voxel 200 or, with probability PORES, 0 (a pore);
      nothing else. Prints the sheet's thickness along its normal (its
      rows) and the pore fraction of the middle 75 % of it over columns
      X0..X1 - 1 and slices Z0..Z1 - 1 (the caster's box).
"""
import json
import sys

import numpy
import tifffile


def main(argv):
    out = argv[1]
    edge, top, thickness = int(argv[2]), int(argv[3]), int(argv[4])
    pores, seed = float(argv[5]), int(argv[6])
    x0, x1, z0, z1 = (int(a) for a in argv[7:11])
    rng = numpy.random.default_rng(seed)
    volume = numpy.zeros((edge, edge, edge), dtype=numpy.uint8)
    sheet = numpy.where(rng.random((edge, thickness, edge)) < pores, 0, 200).astype(numpy.uint8)
    volume[:, top:top + thickness, :] = sheet
    tifffile.imwrite(out, volume)
    band = volume[z0:z1, top + thickness // 8:top + thickness - thickness // 8, x0:x1]
    print(json.dumps({"thickness": float(thickness), "porosity": float((band == 0).mean())}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
