#!/usr/bin/python3
"""Reads the transformation tool's six radial icons back from the built
resource archive, decodes each with the tests' own readers of the archive
and of the texture format (numpy for the texels), and checks that each is
the picture the tool means by it.

  check_transformation_icons.py DATA_VF [--key KEY]

Every icon is a white 128 x 128 RGBA8 PVR texture, transparent at its
corners, covering a fair part of its square but not all of it, and no two
are the same picture. Then the shapes: "RotateData.pvr" is ink around its
centre (a dot there and a ring about it, empty between); the laser pointer
is a long slanting stroke; the surfaces-only "ON" icon (one box) is
symmetric left to right and the "OFF" icon (two boxes offset) is not.

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_counting_icons import SIDE, alike, run_icon_check  # noqa: E402
from check_measuring_icons import principal_axes  # noqa: E402

ICONS = ("RotateData.pvr", "Transformation_LaserPointer.pvr", "Transformation_ResetMesh.pvr",
         "Transformation_SurfaceOnly_ON.pvr", "Transformation_SurfaceOnly_OFF.pvr", "Transformation_Teleport.pvr")


def check_shapes(icons, problems):
    spin = icons.get("RotateData.pvr")
    if spin is not None:
        ink = spin[:, :, 3] > 127
        ys, xs = np.mgrid[0:SIDE, 0:SIDE]
        radius = np.hypot(xs - 63.5, ys - 63.5)
        if not ink[radius < 5].all():
            problems.append("RotateData.pvr: has no dot at its centre")
        if ink[(radius > 16) & (radius < 30)].any():
            problems.append("RotateData.pvr: is inked between its dot and its ring")
        if ink[(radius > 36) & (radius < 46)].mean() < 0.6:
            problems.append("RotateData.pvr: has no ring around its centre")
    beam = icons.get("Transformation_LaserPointer.pvr")
    if beam is not None:
        angle, elongation = principal_axes(beam)
        if elongation < 3.0:
            problems.append("Transformation_LaserPointer.pvr: its ink is %.1f times as long as wide; a beam is long"
                            % elongation)
        if min(angle % 90.0, 90.0 - angle % 90.0) < 15.0:
            problems.append("Transformation_LaserPointer.pvr: lies at %.0f degrees, not slanting" % angle)
    on, off = icons.get("Transformation_SurfaceOnly_ON.pvr"), icons.get("Transformation_SurfaceOnly_OFF.pvr")
    if on is not None and alike(on, on[:, ::-1], 2) < 0.99:
        problems.append("Transformation_SurfaceOnly_ON.pvr: the box is not symmetric left to right")
    if off is not None and alike(off, off[:, ::-1], 2) > 0.9:
        problems.append("Transformation_SurfaceOnly_OFF.pvr: is symmetric left to right; its two boxes are offset")
    names = [n for n in ICONS if n in icons]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if alike(icons[a], icons[b]) > 0.97:
                problems.append("%s and %s: are the same picture" % (a, b))


def main(argv):
    return run_icon_check(argv, __doc__, {name: (255, 255, 255) for name in ICONS}, check_shapes)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
