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
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from check_counting_icons import SIDE, alike, run_icon_check  # noqa: E402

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
    return run_icon_check(argv, __doc__, {name: (255, 255, 255) for name in WHITE}, check_shapes)


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
