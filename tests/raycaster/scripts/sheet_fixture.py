#!/usr/bin/python3
"""A porous sheet for the ray caster, written with tifffile.

  sheet_fixture.py OUT.tif EDGE TOP THICKNESS PORES SEED X0 X1 Z0 Z1 TILT [uint16]
      EDGE^3 voxels of 8 bits (z, y, x), or of 16 with "uint16": the sheet
      is the voxels whose centres lie within THICKNESS / 2 of the plane
      through the volume's centre turned by TILT degrees about z (untilted:
      rows TOP to TOP + THICKNESS - 1), each voxel 200 (51400 in 16 bits,
      as bright in its range) or, with probability PORES, 0 (a pore);
      nothing else. Prints the sheet's thickness along its normal
      and the pore fraction of the middle 75 % of it over columns X0..X1 - 1
      and slices Z0..Z1 - 1 (the caster's box).
"""
import json
import math
import sys

import numpy
import tifffile


def main(argv):
    out = argv[1]
    edge, top, thickness = int(argv[2]), int(argv[3]), int(argv[4])
    pores, seed = float(argv[5]), int(argv[6])
    x0, x1, z0, z1 = (int(a) for a in argv[7:11])
    tilt = math.radians(float(argv[11]))
    wide = len(argv) > 12 and argv[12] == "uint16"
    rng = numpy.random.default_rng(seed)
    z, y, x = numpy.meshgrid(*(numpy.arange(edge) + 0.5,) * 3, indexing="ij")
    centre = top + thickness / 2
    # Signed distance from the sheet's middle plane along its normal.
    distance = (y - centre) * math.cos(tilt) - (x - edge / 2) * math.sin(tilt)
    sheet = numpy.abs(distance) < thickness / 2
    solid = rng.random(sheet.shape) >= pores
    if wide:
        volume = numpy.where(sheet & solid, 51400, 0).astype(numpy.uint16)
    else:
        volume = numpy.where(sheet & solid, 200, 0).astype(numpy.uint8)
    tifffile.imwrite(out, volume)
    band = (numpy.abs(distance) <= 0.375 * thickness)[z0:z1, :, x0:x1]
    pore = (sheet & ~solid)[z0:z1, :, x0:x1]
    print(json.dumps({"thickness": float(thickness), "porosity": float((pore & band).sum() / band.sum())}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
