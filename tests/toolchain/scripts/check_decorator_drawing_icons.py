#!/usr/bin/python3
"""Reads the decorator and drawing tools' radial-menu icons back from the
built resource archive, decodes each with the tests' own reader of the
archive and of the texture format (numpy for the texels, scipy for
connected shapes), and checks that each is the picture a person would take
it for.

  check_decorator_drawing_icons.py DATA_VF [--key KEY]

--key  the archive key the build packed with (the environment variable
       VOXMIRA_RESOURCE_ARCHIVE_KEY, when set, wins as in the engine)

Every icon is an uncompressed RGBA8 PVR (version 3) texture of 128 x 128
texels, one face and one level, white (the menu tints it), transparent at
its corners, its shape covering a fair part of the square but not all of
it, no two alike. Then, looking at the texels more than half covered:

- "Decorator_Arrow.pvr" is one shape whose long axis runs along the
  diagonal from the upper left to the lower right, with its head at the
  upper-left end: the upper-left third of its length much wider across
  than the lower-right third (no head, two heads or a head at the tail
  all fail).
- "Decorator_Box.pvr" is one shape, hollow in the middle, whose edges
  enclose at least three clear regions: a box seen at a slant (a flat
  frame encloses one).
- "x.pvr" is one shape covering both diagonals over their middle half and
  leaving the middle of every side clear, the same after a left-right flip
  and a transpose: a cross, not a plus, a square or a stroke.
- "stopIcon.pvr" is one filled square without holes, centred, filling its
  bounding box.
- "singleVolume.pvr" is three shapes of like size, the faces of a cube:
  one above the middle (the top face), one lower left and one lower right,
  and its outline the same after a left-right flip.

The icons these tools share with the counting tool ("show.pvr", "hide.pvr",
"next_icon.pvr", "previous_icon.pvr") must be in the archive as icons too;
their pictures are the counting icons' check's.

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import math
import os
import sys

import numpy as np
from scipy import ndimage

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_cutplane_textures as textures  # noqa: E402

ARROW = "Decorator_Arrow.pvr"
BOX = "Decorator_Box.pvr"
CROSS = "x.pvr"
SQUARE = "stopIcon.pvr"
CUBE = "singleVolume.pvr"
OWN = (ARROW, BOX, CROSS, SQUARE, CUBE)
SHARED = ("show.pvr", "hide.pvr", "next_icon.pvr", "previous_icon.pvr")
NAMES = OWN + SHARED
SIDE = textures.ICON_SIDE
MIDDLE = SIDE / 2.0


def ink(image):
    """The texels more than half covered."""
    return image[:, :, 3] > 127


def count_shapes(mask):
    return ndimage.label(mask)[1]


def check_arrow(image, problems):
    mask = ink(image)
    if count_shapes(mask) != 1:
        problems.append("%s: is %d shapes; an arrow is one" % (ARROW, count_shapes(mask)))
    rows, columns = np.nonzero(mask)
    if rows.size < 10:
        return
    x, y = columns + 0.5, rows + 0.5
    # The long axis, in degrees from the x axis with rows running down:
    # 45 is the diagonal from the upper left to the lower right.
    covariance = np.cov(np.vstack((x, y)))
    values, vectors = np.linalg.eigh(covariance)
    major = vectors[:, np.argmax(values)]
    angle = math.degrees(math.atan2(major[1], major[0])) % 180.0
    if abs(angle - 45.0) > 15.0:
        problems.append("%s: its long axis runs at %.0f degrees; the arrow runs along the diagonal from the upper "
                        "left to the lower right (45)" % (ARROW, angle))
        return
    along = (x + y) / math.sqrt(2.0)  # grows towards the lower right
    across = (x - y) / math.sqrt(2.0)
    start, length = along.min(), along.max() - along.min()
    widths = []
    for third in range(3):
        low, high = start + third * length / 3.0, start + (third + 1) * length / 3.0
        chosen = (along >= low) & (along <= high)
        widths.append(float(across[chosen].max() - across[chosen].min()) if chosen.any() else 0.0)
    if widths[2] >= 1.8 * widths[0]:
        problems.append("%s: its head (the wide end) is at the lower right: its lower-right third is %.0f texels "
                        "across and its upper-left third %.0f; the arrow points up and to the left"
                        % (ARROW, widths[2], widths[0]))
    elif not widths[0] >= 1.8 * widths[2]:
        problems.append("%s: has no head at one end: its upper-left third is %.0f texels across and its lower-right "
                        "third %.0f; the head, at the upper-left end alone, is much wider than the tail"
                        % (ARROW, widths[0], widths[2]))


def check_box(image, problems):
    mask = ink(image)
    if count_shapes(mask) != 1:
        problems.append("%s: is %d shapes; the box's edges are joined into one" % (BOX, count_shapes(mask)))
    centre = image[SIDE // 2 - 8:SIDE // 2 + 8, SIDE // 2 - 8:SIDE // 2 + 8, 3]
    if (centre >= 32).any():
        problems.append("%s: its middle is covered; a box frames a region and is hollow" % BOX)
    labels, count = ndimage.label(~mask)
    border = set(labels[0, :]) | set(labels[-1, :]) | set(labels[:, 0]) | set(labels[:, -1])
    enclosed = len(set(range(1, count + 1)) - border)
    if enclosed < 3:
        problems.append("%s: its edges enclose %d clear regions; a box seen at a slant encloses at least three (a "
                        "flat frame one)" % (BOX, enclosed))


def check_cross(image, problems):
    mask = ink(image)
    if count_shapes(mask) != 1:
        problems.append("%s: is %d shapes; a cross is one" % (CROSS, count_shapes(mask)))
    steps = np.arange(SIDE // 4, 3 * SIDE // 4)
    for name, columns in (("from the upper left to the lower right", steps),
                          ("from the upper right to the lower left", SIDE - 1 - steps)):
        missed = int((~mask[steps, columns]).sum())
        if missed:
            problems.append("%s: %d texels of the middle half of the diagonal %s are not covered; a cross covers "
                            "both diagonals" % (CROSS, missed, name))
    for side, (row, column) in (("top", (SIDE // 8, SIDE // 2)), ("bottom", (SIDE - 1 - SIDE // 8, SIDE // 2)),
                                ("left", (SIDE // 2, SIDE // 8)), ("right", (SIDE // 2, SIDE - 1 - SIDE // 8))):
        if image[row, column, 3] >= 32:
            problems.append("%s: the middle of its %s side is covered; a cross leaves it clear" % (CROSS, side))
    for axis, turned in (("a left-right flip", image[:, ::-1]), ("a transpose", image.transpose(1, 0, 2))):
        if textures.alike(image, turned, 2) < 0.99:
            problems.append("%s: is not the same after %s; a cross is" % (CROSS, axis))


def check_square(image, problems):
    mask = ink(image)
    if count_shapes(mask) != 1:
        problems.append("%s: is %d shapes; the plane brush's square is one" % (SQUARE, count_shapes(mask)))
    rows, columns = np.nonzero(mask)
    if rows.size == 0:
        return
    holes = int((ndimage.binary_fill_holes(mask) & ~mask).sum())
    if holes:
        problems.append("%s: has %d clear texels inside it; the square is filled" % (SQUARE, holes))
    width, height = columns.max() - columns.min() + 1, rows.max() - rows.min() + 1
    filled = rows.size / float(width * height)
    if filled < 0.95:
        problems.append("%s: fills %.0f %% of its bounding box; a square fills it" % (SQUARE, 100 * filled))
    if not 0.92 <= width / float(height) <= 1.08:
        problems.append("%s: is %d x %d texels; a square is as wide as it is high" % (SQUARE, width, height))
    cx, cy = (columns.max() + columns.min() + 1) / 2.0, (rows.max() + rows.min() + 1) / 2.0
    if abs(cx - MIDDLE) > 4 or abs(cy - MIDDLE) > 4:
        problems.append("%s: its middle is at (%.0f, %.0f), not at the icon's (%g, %g)"
                        % (SQUARE, cx, cy, MIDDLE, MIDDLE))


def check_cube(image, problems):
    mask = ink(image)
    labels, count = ndimage.label(mask)
    if count != 3:
        problems.append("%s: is %d shapes; a cube shows three faces apart by their edges" % (CUBE, count))
        return
    sizes = ndimage.sum(mask, labels, range(1, 4))
    total = float(sizes.sum())
    if any(not 0.2 <= size / total <= 0.45 for size in sizes):
        problems.append("%s: its faces cover %s of the cube; a cube's three faces are of like size"
                        % (CUBE, ", ".join("%.0f %%" % (100 * size / total) for size in sizes)))
    centres = ndimage.center_of_mass(mask, labels, range(1, 4))  # (row, column)
    rows, columns = np.nonzero(mask)
    middle_row, middle_column = rows.mean(), columns.mean()
    top = min(centres, key=lambda c: c[0])
    others = sorted((c for c in centres if c is not top), key=lambda c: c[1])
    if not (top[0] < middle_row - 10 and abs(top[1] - middle_column) < 8):
        problems.append("%s: no face lies above the middle (the top face); the faces' middles are at %s"
                        % (CUBE, ", ".join("(%.0f, %.0f)" % (c[1], c[0]) for c in centres)))
    elif not (others[0][1] < middle_column - 10 < middle_column + 10 < others[1][1]
              and min(others[0][0], others[1][0]) > top[0] + 10):
        problems.append("%s: below the top face there is not one face on the left and one on the right; the faces' "
                        "middles are at %s" % (CUBE, ", ".join("(%.0f, %.0f)" % (c[1], c[0]) for c in centres)))
    outline = image[:, :, 3] > 0
    if float((outline == outline[:, ::-1]).mean()) < 0.98:
        problems.append("%s: its outline is not the same after a left-right flip; a cube seen from above a corner "
                        "is" % CUBE)


PICTURES = {ARROW: check_arrow, BOX: check_box, CROSS: check_cross, SQUARE: check_square, CUBE: check_cube}


def check_textures(files):
    """The problems of the icons in `files` ({name: bytes}; an icon missing
    from it is reported as missing from the archive)."""
    problems = []
    icons = {}
    for name in NAMES:
        data = files.get(name)
        if data is None:
            problems.append("%s: is not in the archive (looked for Textures/%s)" % (name, name))
            continue
        image = textures.decode(name, data, problems)
        if image is not None and textures.check_icon(name, image, problems):
            icons[name] = image
    own = [n for n in OWN if n in icons]
    for i, a in enumerate(own):
        for b in own[i + 1:]:
            if textures.alike(icons[a], icons[b], 2) > 0.995:
                problems.append("%s: is the same picture as %s; each section needs its own" % (a, b))
    for name in own:
        PICTURES[name](icons[name], problems)
    return problems


def read_textures(archive, key):
    """{name: bytes} of the icons found in the archive."""
    return textures.read_named_textures(archive, key, NAMES)


def main(argv):
    return textures.run(argv, __doc__, NAMES, check_textures)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
