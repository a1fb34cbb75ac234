#!/usr/bin/python3
"""Reads the mesh corrector tool's radial icons and its catalogue icon back
from the built resource archive, decodes each with the tests' own readers
of the archive and of the texture format (numpy for the texels), and
checks that each is the picture the tool means by it.

  check_meshcorrector_icons.py DATA_VF [--key KEY]

Every icon is a white 128 x 128 RGBA8 PVR texture, transparent at its
corners, covering a fair part of its square but not all of it, and no two
of them, nor any of them and the icons the tool borrows ("erase.pvr",
"Transformation_ResetMesh.pvr", "checkMark.pvr"), are the same picture.
Then the shapes: "splitMesh.pvr" and "mergeMesh.pvr" are symmetric left to
right (two halves, two surfaces) and the cut of "splitMesh.pvr" runs down
the middle column, which "mergeMesh.pvr" leaves empty at its top and
bottom; "eraseVertices.pvr" is not symmetric left to right (one corner is
brushed away).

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

OWN = ("splitMesh.pvr", "mergeMesh.pvr", "eraseVertices.pvr", "tool_meshcorrector.pvr")
WHITE = OWN + ("erase.pvr", "Transformation_ResetMesh.pvr", "checkMark.pvr")


def symmetric(image, share=0.99):
    return alike(image, image[:, ::-1], 2) >= share


def check_shapes(icons, problems):
    for name in ("splitMesh.pvr", "mergeMesh.pvr"):
        if name in icons and not symmetric(icons[name]):
            problems.append("%s: is not symmetric left to right" % name)
    split, merge = icons.get("splitMesh.pvr"), icons.get("mergeMesh.pvr")
    middle = slice(SIDE // 2 - 1, SIDE // 2 + 1)
    ends = np.r_[0:SIDE // 8, SIDE * 7 // 8:SIDE]
    if split is not None and (split[ends][:, middle, 3] > 127).sum() == 0:
        problems.append("splitMesh.pvr: no cut runs down its middle to the top and bottom")
    if merge is not None and (merge[ends][:, middle, 3] > 0).sum() > 0:
        problems.append("mergeMesh.pvr: its middle column is inked at the top or bottom, as a cut would be")
    erase = icons.get("eraseVertices.pvr")
    if erase is not None and symmetric(erase, 0.9):
        problems.append("eraseVertices.pvr: is symmetric left to right; its brushed corner is missing")
    names = [n for n in WHITE if n in icons]
    for i, a in enumerate(names):
        for b in names[i + 1:]:
            if (a in OWN or b in OWN) and alike(icons[a], icons[b]) > 0.97:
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
    for name in WHITE:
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
        check_one(name, image, (255, 255, 255), problems)
    check_shapes(icons, problems)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
