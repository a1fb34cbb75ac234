#!/usr/bin/python3
"""Reads the measuring tool's three radial icons and its catalogue icon
back from the built resource archive, decodes each with the tests' own
readers of the archive and of the texture format (numpy for the texels),
and checks that each is the picture the tool means by it.

  check_measuring_icons.py DATA_VF [--key KEY]

Every icon is a white 128 x 128 RGBA8 PVR texture, transparent at its
corners, covering a fair part of its square but not all of it. Then the
shapes: "Measure_Ruler.pvr" is a long bar (its ink's principal axis at
least three times its width) laid slanting, neither along a row nor a
column; "Measure_Angle.pvr" has its vertex at the bottom left (the ink's
lowest-leftmost texel lies in that quarter) and an arm along its bottom;
"checkMark.pvr" is the same tick as the prompt's "checkMarkCyan.pvr", in
white; "tool_measuring.pvr" is a span symmetric left to right.

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import argparse
import math
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_catalogue  # noqa: E402
from check_counting_icons import SIDE, alike, check_one, decode  # noqa: E402

WHITE = ("Measure_Ruler.pvr", "Measure_Angle.pvr", "checkMark.pvr", "tool_measuring.pvr")
REFERENCE = "checkMarkCyan.pvr"


def principal_axes(image):
    """The ink's principal directions: (angle of the long axis in degrees,
    long over short standard deviation)."""
    alpha = image[:, :, 3].astype(np.float64)
    ys, xs = np.mgrid[0:SIDE, 0:SIDE]
    total = alpha.sum()
    cx, cy = (alpha * xs).sum() / total, (alpha * ys).sum() / total
    dx, dy = xs - cx, ys - cy
    cov = np.array([[(alpha * dx * dx).sum(), (alpha * dx * dy).sum()],
                    [(alpha * dx * dy).sum(), (alpha * dy * dy).sum()]]) / total
    values, vectors = np.linalg.eigh(cov)
    long_axis = vectors[:, 1]
    angle = math.degrees(math.atan2(long_axis[1], long_axis[0])) % 180.0
    return angle, math.sqrt(values[1] / max(values[0], 1e-9))


def check_shapes(icons, problems):
    ruler = icons.get("Measure_Ruler.pvr")
    if ruler is not None:
        angle, elongation = principal_axes(ruler)
        if elongation < 3.0:
            problems.append("Measure_Ruler.pvr: its ink is %.1f times as long as wide; a ruler is a long bar"
                            % elongation)
        if min(angle % 90.0, 90.0 - angle % 90.0) < 15.0:
            problems.append("Measure_Ruler.pvr: lies at %.0f degrees, along a row or column, not slanting" % angle)
    angle_icon = icons.get("Measure_Angle.pvr")
    if angle_icon is not None:
        ink = angle_icon[:, :, 3] > 127
        ys, xs = np.nonzero(ink)
        if xs.size == 0:
            problems.append("Measure_Angle.pvr: has no ink")
        else:
            corner = np.argmax(ys - xs)
            if not (xs[corner] < SIDE / 2 and ys[corner] >= SIDE / 2):
                problems.append("Measure_Angle.pvr: its vertex (%d, %d) is not in the bottom left quarter"
                                % (xs[corner], ys[corner]))
            bottom_row = ink[ys.max()]
            if bottom_row.sum() < SIDE / 2:
                problems.append("Measure_Angle.pvr: its lowest row holds %d inked texels; an arm should run "
                                "along the bottom" % bottom_row.sum())
    mark, reference = icons.get("checkMark.pvr"), icons.get(REFERENCE)
    if mark is not None and reference is not None and alike(mark, reference, 2) < 0.999:
        problems.append("checkMark.pvr: is not the tick of %s" % REFERENCE)
    tool = icons.get("tool_measuring.pvr")
    if tool is not None and alike(tool, tool[:, ::-1], 2) < 0.99:
        problems.append("tool_measuring.pvr: the span is not symmetric left to right")
    names = [n for n in WHITE if n in icons]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if alike(icons[a], icons[b]) > 0.97:
                problems.append("%s and %s: are the same picture" % (a, b))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("archive")
    parser.add_argument("--key", default="")
    args = parser.parse_args(argv)
    key = os.environ.get("VOXMIRA_RESOURCE_ARCHIVE_KEY") or args.key
    label = os.path.basename(args.archive)
    try:
        entries, data, state = check_catalogue.read_archive(args.archive, key)
    except check_catalogue.ArchiveError as error:
        print("%s: %s" % (label, error))
        return 1
    except struct.error:
        print("%s: is cut short or damaged: a record runs past its end" % label)
        return 1
    problems = []
    icons = {}
    for name in WHITE + (REFERENCE,):
        entry = entries.get("Textures/" + name)
        if entry is None:
            problems.append("%s: is not in %s (looked for Textures/%s)" % (name, label, name))
            continue
        try:
            image = decode(name, check_catalogue.entry_bytes(data, state, entry), problems)
        except (check_catalogue.ArchiveError, struct.error) as error:
            problems.append("%s: cannot be read from %s (%s)" % (name, label, error))
            continue
        if image is None:
            continue
        icons[name] = image
        if name in WHITE:
            check_one(name, image, (255, 255, 255), problems)
    check_shapes(icons, problems)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
