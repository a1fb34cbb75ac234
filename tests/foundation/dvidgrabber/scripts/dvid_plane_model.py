#!/usr/bin/python3
"""numpy's model of a DVID slice: the voxels a plane's pixels take.

    dvid_plane_model.py request.json

request: {"cases": [{"volume": path of the stand-in's volume.raw, "shape":
[z, y, x], "origin": [x, y, z], "width", "height", "center": [3 floats],
"axisU", "axisV": [3 floats each]}]}; prints {"cases": [{"hex": the plane's
width x height bytes, rows along axisU, as hexadecimal, "cubes": the
lowest corners [x, y, z] of the 64-voxel cubes holding those voxels, ordered
by z, then y, then x}]}.

The rule: the centre is truncated toward zero; pixel (i, j) lies at
c + (i - width // 2) * U + (j - height // 2) * V (each component, in that
order, in float64) and takes the voxel floor(p + 0.5); voxels outside the
volume are 0.
"""
import json
import sys

import numpy


def plane(case):
    shape = case["shape"]
    volume = numpy.fromfile(case["volume"], dtype=numpy.uint8).reshape(shape)
    origin = case["origin"]
    width, height = case["width"], case["height"]
    centre = numpy.trunc(numpy.array(case["center"], dtype=numpy.float32).astype(numpy.float64))
    u = numpy.array(case["axisU"], dtype=numpy.float32).astype(numpy.float64)
    v = numpy.array(case["axisV"], dtype=numpy.float32).astype(numpy.float64)
    a = (numpy.arange(width) - width // 2).astype(numpy.float64)[None, :]
    b = (numpy.arange(height) - height // 2).astype(numpy.float64)[:, None]
    voxel = [numpy.floor(centre[k] + a * u[k] + b * v[k] + 0.5).astype(numpy.int64) for k in range(3)]
    x, y, z = (voxel[k] - origin[k] for k in range(3))
    inside = (x >= 0) & (x < shape[2]) & (y >= 0) & (y < shape[1]) & (z >= 0) & (z < shape[0])
    out = numpy.zeros((height, width), dtype=numpy.uint8)
    out[inside] = volume[z[inside], y[inside], x[inside]]
    corners = numpy.stack([(voxel[k] // 64 * 64).ravel() for k in (2, 1, 0)], axis=1)
    cubes = [[int(c[2]), int(c[1]), int(c[0])] for c in numpy.unique(corners, axis=0)]
    return {"hex": out.tobytes().hex(), "cubes": cubes}


def main():
    with open(sys.argv[1]) as source:
        request = json.load(source)
    print(json.dumps({"cases": [plane(case) for case in request["cases"]]}))


if __name__ == "__main__":
    main()
