#!/usr/bin/python3
"""Reads the ROI tool's radial and cursor icons and its catalogue icon back
from the built resource archive, decodes each with the tests' own readers
of the archive and of the texture format (numpy for the texels), and
checks that each is the picture the tool means by it.

  check_roi_icons.py DATA_VF [--key KEY]

Every icon is a white 128 x 128 RGBA8 PVR texture, transparent at its
corners, covering a fair part of its square but not all of it, and no two
are the same picture. Then the shapes: "new.pvr" is a plus (symmetric left
to right and top to bottom, its ink in the middle row and column); the two
padlocks share their body (the lower half alike) and differ in the shackle,
which is symmetric left to right only on "lock.pvr"; "resize.pvr" is
symmetric under a half turn, "drag.pvr" under a quarter turn; "merge.pvr"
is symmetric left to right with its one head at the bottom (more ink in the
lowest quarter's middle than in the top's); the close cross "x.pvr" is
there.

Prints one line per problem, naming the icon and what is wrong, and exits 1
when there is any; prints nothing and exits 0 otherwise.
"""
import argparse
import os
import struct
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check_catalogue  # noqa: E402
from check_counting_icons import SIDE, alike, check_one, decode  # noqa: E402

WHITE = ("paint.pvr", "new.pvr", "lock.pvr", "unlock.pvr", "trash.pvr", "color_picker.pvr", "merge.pvr",
         "newROI.pvr", "resize.pvr", "drag.pvr", "erase.pvr", "tool_roi.pvr")
OTHERS = ("x.pvr",)


def symmetric(image, transform, share=0.99):
    return alike(image, transform(image), 2) >= share


def check_shapes(icons, problems):
    plus = icons.get("new.pvr")
    if plus is not None:
        if not (symmetric(plus, lambda a: a[:, ::-1]) and symmetric(plus, lambda a: a[::-1])):
            problems.append("new.pvr: is not symmetric left to right and top to bottom, as a plus is")
        ink = plus[:, :, 3] > 127
        if ink[SIDE // 2].sum() < SIDE / 2 or ink[:, SIDE // 2].sum() < SIDE / 2:
            problems.append("new.pvr: its middle row or column is not inked across; a plus has both")
    lock, unlock = icons.get("lock.pvr"), icons.get("unlock.pvr")
    if lock is not None and unlock is not None:
        if alike(lock[SIDE // 2:], unlock[SIDE // 2:], 2) < 0.99:
            problems.append("lock.pvr and unlock.pvr: their lower halves (the body) differ")
        if not symmetric(lock, lambda a: a[:, ::-1]):
            problems.append("lock.pvr: its shackle is not closed symmetrically over the body")
        if symmetric(unlock, lambda a: a[:, ::-1], 0.97):
            problems.append("unlock.pvr: its shackle stands as a closed one's")
    resize = icons.get("resize.pvr")
    if resize is not None and not symmetric(resize, lambda a: np.rot90(a, 2)):
        problems.append("resize.pvr: the double arrow is not the same after a half turn")
    drag = icons.get("drag.pvr")
    if drag is not None and not symmetric(drag, lambda a: np.rot90(a, 1)):
        problems.append("drag.pvr: the four arrows are not the same after a quarter turn")
    merge = icons.get("merge.pvr")
    if merge is not None:
        if not symmetric(merge, lambda a: a[:, ::-1]):
            problems.append("merge.pvr: is not symmetric left to right")
        alpha = merge[:, :, 3].astype(np.float64)
        middle = slice(SIDE * 3 // 8, SIDE * 5 // 8)
        if alpha[SIDE * 3 // 4:, middle].sum() <= alpha[:SIDE // 4, middle].sum():
            problems.append("merge.pvr: its head is not at the bottom (less ink below than above in the middle)")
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
    for name in WHITE + OTHERS:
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
