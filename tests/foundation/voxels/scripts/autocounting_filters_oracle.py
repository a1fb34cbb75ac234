#!/usr/bin/python3
"""numpy/scipy models of the counting tile's two GPU filters, as
docs/autocounting.md writes them down, for the filter tests.

  autocounting_filters_oracle.py smooth MANIFEST
  autocounting_filters_oracle.py distance MANIFEST

MANIFEST is a JSON list of cases. Every raw file is unpadded, x fastest,
then y, then z.

smooth case: {"brick": path, "bits": 8|16, "channels": c, "brickSize": [x, y, z],
  "channel": i, "offset": [x, y, z], "size": [x, y, z], "kernel": [x, y, z],
  "scale": [x, y, z], "threshold": t, "out": path}
  writes the expected 8-bit image of the region to "out".

distance case: {"image": path, "size": [x, y, z], "voxelSize": [x, y, z],
  "threshold": t, "out": path}
  writes the expected 8-bit distance map to "out".

Each case prints one JSON line: what the model found (the taps, the object
voxel count), so that the test can tell a trivial fixture from a real one.
"""
import json
import sys

import numpy
from scipy import ndimage


def round_half_away(values):
    # Never banker's rounding: the GPU's conversion rounds halves up, and
    # every value here is at least 0.
    return numpy.floor(numpy.asarray(values, dtype=numpy.float64) + 0.5)


def to_byte(fraction):
    return numpy.clip(round_half_away(255.0 * fraction), 0, 255).astype(numpy.uint8)


def load(path, dtype, size, channels=1):
    # Arrays indexed [z, y, x(, channel)].
    data = numpy.fromfile(path, dtype=dtype)
    shape = (size[2], size[1], size[0]) + ((channels,) if channels > 1 else ())
    return data.reshape(shape)


def taps(kernel, scale):
    if not scale > 0:
        return 1
    # The host works in float; int() truncates as its conversion does.
    quotient = numpy.float32(max(numpy.float32(kernel), numpy.float32(scale))) / numpy.float32(scale)
    return (int(quotient) // 2) * 2 + 1


def box(values, count, axis):
    # A mean over `count` taps centred on each voxel, edges held.
    return ndimage.correlate1d(values, numpy.full(count, 1.0 / count), axis=axis, mode="nearest")


def smooth(case):
    dtype = "<u1" if case["bits"] == 8 else "<u2"
    brick = load(case["brick"], dtype, case["brickSize"], case["channels"])
    if case["channels"] > 1:
        brick = brick[..., case["channel"]]
    maximum = numpy.float32(255.0 if case["bits"] == 8 else 65535.0)
    f = brick.astype(numpy.float32) / maximum
    f[f < numpy.float32(case["threshold"])] = 0.0
    f = f.astype(numpy.float64)
    k = [taps(case["kernel"][a], case["scale"][a]) for a in range(3)]
    ox, oy, oz = case["offset"]
    nx, ny, nz = case["size"]
    bx, by, bz = case["brickSize"]
    reach = k[0] // 2
    # Pass 0 reads the brick itself, so along x the taps beyond the region
    # are brick voxels; past the brick's edge, the edge voxel.
    xs = numpy.clip(numpy.arange(ox - reach, ox + nx + reach), 0, bx - 1)
    ys = numpy.clip(numpy.arange(oy, oy + ny), 0, by - 1)
    zs = numpy.clip(numpy.arange(oz, oz + nz), 0, bz - 1)
    region = f[numpy.ix_(zs, ys, xs)]
    p0 = box(region, k[0], axis=2)[:, :, reach:reach + nx]
    p0 = to_byte(p0)
    # Passes 1 and 2 read the previous 8-bit image, held at the region's
    # edges.
    p1 = to_byte(box(p0.astype(numpy.float64) / 255.0, k[1], axis=1))
    p2 = to_byte(box(p1.astype(numpy.float64) / 255.0, k[2], axis=0))
    p2.tofile(case["out"])
    return {"taps": k, "nonzero": int(numpy.count_nonzero(p2)), "distinct": int(len(numpy.unique(p2)))}


def distance(case):
    size = case["size"]
    image = load(case["image"], "<u1", size)
    floor = max(1, int(round_half_away(255.0 * case["threshold"])))
    objects = image >= floor
    voxel = case["voxelSize"]
    sampling = (voxel[2], voxel[1], voxel[0])
    if objects.all():
        expected = numpy.full(image.shape, 255, dtype=numpy.uint8)
    else:
        d = ndimage.distance_transform_edt(objects, sampling=sampling)
        code = numpy.minimum(254, round_half_away(d / min(voxel)))
        expected = numpy.where(objects, 128 + numpy.minimum(127, code), 0).astype(numpy.uint8)
    expected.tofile(case["out"])
    return {"objects": int(objects.sum()), "saturated": int((expected == 255).sum())}


def main(argv):
    if len(argv) != 3 or argv[1] not in ("smooth", "distance"):
        sys.stderr.write(__doc__)
        return 2
    with open(argv[2]) as manifest:
        cases = json.load(manifest)
    model = smooth if argv[1] == "smooth" else distance
    for case in cases:
        print(json.dumps(model(case)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
