#!/usr/bin/env python3
"""Writes the built-in colour maps ColorMap_1.pvr ... ColorMap_16.pvr.

Each map is an uncompressed RGBA8 PVR (version 3) texture of 4 x 256 texels
that runs from the highest intensity in the first row to the lowest in the
last, the same orientation as the transfer-function ramp, so a shader reads
any palette at (0.5, 1 - intensity). The colours are piecewise-linear ramps
through the stops below; alpha is opaque.

Usage: generate_colormaps.py OUTPUT_FOLDER
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'textures'))
import pvr_rgba8  # noqa: E402

WIDTH = 4
HEIGHT = 256

# (position, (r, g, b)) stops per map, positions ascending from 0 to 1.
MAPS = [
    [(0.0, (0, 0, 0)), (1.0, (255, 255, 255))],                                  # grey
    [(0.0, (255, 255, 255)), (1.0, (0, 0, 0))],                                  # inverted grey
    [(0.0, (0, 0, 0)), (0.375, (255, 0, 0)), (0.75, (255, 255, 0)), (1.0, (255, 255, 255))],  # hot
    [(0.0, (0, 255, 255)), (1.0, (255, 0, 255))],                                # cool
    [(0.0, (0, 0, 128)), (0.125, (0, 0, 255)), (0.375, (0, 255, 255)), (0.625, (255, 255, 0)),
     (0.875, (255, 0, 0)), (1.0, (128, 0, 0))],                                  # jet
    [(0.0, (0, 0, 0)), (1.0, (255, 0, 0))],                                      # red
    [(0.0, (0, 0, 0)), (1.0, (0, 255, 0))],                                      # green
    [(0.0, (0, 0, 0)), (1.0, (0, 0, 255))],                                      # blue
    [(0.0, (0, 0, 0)), (1.0, (255, 0, 255))],                                    # magenta
    [(0.0, (0, 0, 0)), (1.0, (0, 255, 255))],                                    # cyan
    [(0.0, (0, 0, 0)), (1.0, (255, 255, 0))],                                    # yellow
    [(0.0, (68, 1, 84)), (0.25, (59, 82, 139)), (0.5, (33, 145, 140)), (0.75, (94, 201, 98)),
     (1.0, (253, 231, 37))],                                                     # viridis-like
    [(0.0, (0, 0, 4)), (0.25, (87, 16, 110)), (0.5, (188, 55, 84)), (0.75, (249, 142, 9)),
     (1.0, (252, 255, 164))],                                                    # inferno-like
    [(0.0, (0, 0, 0)), (0.5, (0, 96, 255)), (1.0, (224, 255, 255))],             # ice
    [(0.0, (255, 0, 0)), (0.2, (255, 255, 0)), (0.4, (0, 255, 0)), (0.6, (0, 255, 255)),
     (0.8, (0, 0, 255)), (1.0, (255, 0, 255))],                                  # rainbow
    [(0.0, (0, 0, 0)), (0.5, (128, 128, 128)), (0.5, (0, 128, 0)), (1.0, (255, 255, 255))],  # split
]


def ramp(stops, t):
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            w = 0.0 if p1 <= p0 else (t - p0) / (p1 - p0)
            return tuple(int(round(a + (b - a) * w)) for a, b in zip(c0, c1))
    return stops[-1][1]


def pvr_bytes(stops):
    rows = []
    for row in range(HEIGHT):
        intensity = (HEIGHT - 1 - row) / (HEIGHT - 1)
        r, g, b = ramp(stops, intensity)
        rows.append(bytes((r, g, b, 255)) * WIDTH)
    return pvr_rgba8.rgba8(WIDTH, HEIGHT, [b''.join(rows)])


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    for index, stops in enumerate(MAPS, start=1):
        path = os.path.join(folder, 'ColorMap_%d.pvr' % index)
        with open(path, 'wb') as out:
            out.write(pvr_bytes(stops))


if __name__ == '__main__':
    main()
