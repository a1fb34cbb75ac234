#!/usr/bin/python3
"""Reads the ray caster tool's three radial icons back from the built
resource archive, decodes each with the tests' own readers of the archive
and of the texture format (numpy for the texels), and checks that each is
the picture the tool means by it.

  check_raycaster_icons.py DATA_VF [--key KEY]

Every icon is a white 128 x 128 RGBA8 PVR texture, transparent at its
corners, covering a fair part of its square but not all of it. Then the
shapes: "Drone_SelfieStickDOWN.pvr" is "Drone_SelfieStickUP.pvr" turned
upside down, and the UP icon's arrow points up: the widest inked row of
its right half (the arrow's head) lies in the top half, while the arrow's
tip row is narrow. "roiButton.pvr" (the saved site) has an empty ring
between its outline and its pin: its middle is inked, and so is its
border, but not the square between them.

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_counting_icons import SIDE, alike, run_icon_check  # noqa: E402

UP, DOWN, SITE = "Drone_SelfieStickUP.pvr", "Drone_SelfieStickDOWN.pvr", "roiButton.pvr"
WHITE = (UP, DOWN, SITE)


def check_shapes(icons, problems):
    up, down = icons.get(UP), icons.get(DOWN)
    if up is not None and down is not None:
        if alike(up, down[::-1, :], 2) < 0.99:
            problems.append("%s: is not %s turned upside down" % (DOWN, UP))
        if alike(up, down) > 0.97:
            problems.append("%s and %s: are the same picture; one lengthens, one shortens" % (UP, DOWN))
    if up is not None:
        right = up[:, SIDE // 2:, 3] > 127
        widths = right.sum(axis=1)
        rows = np.nonzero(widths)[0]
        if rows.size == 0:
            problems.append("%s: its right half (the arrow) has no ink" % UP)
        else:
            widest = int(np.argmax(widths))
            if widest >= SIDE // 2:
                problems.append("%s: the arrow's head (row %d, its widest) is in the bottom half; it must point up"
                                % (UP, widest))
            if widths[rows.min()] * 3 > widths[widest]:
                problems.append("%s: the arrow's top row is %d texels wide; a head narrows to its tip"
                                % (UP, widths[rows.min()]))
    site = icons.get(SITE)
    if site is not None:
        ink = site[:, :, 3] > 127
        middle = ink[44:60, 56:72].mean()
        gap = np.concatenate([ink[24:32, 24:104].ravel(), ink[96:104, 24:104].ravel()]).mean()
        border = np.concatenate([ink[10:18, :].ravel(), ink[110:118, :].ravel()]).mean()
        if middle < 0.3:
            problems.append("%s: its middle is empty; the pin of the site stands there" % SITE)
        if border < 0.3:
            problems.append("%s: its border is empty; the site's outline runs there" % SITE)
        if gap > 0.05:
            problems.append("%s: the space between the outline and the pin is inked" % SITE)
    names = [n for n in WHITE if n in icons]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if alike(icons[a], icons[b]) > 0.97:
                problems.append("%s and %s: are the same picture" % (a, b))


def main(argv):
    return run_icon_check(argv, __doc__, {name: (255, 255, 255) for name in WHITE}, check_shapes)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
