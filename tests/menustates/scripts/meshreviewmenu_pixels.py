#!/usr/bin/python3
"""Colours inside rectangles of a drawn menu, read with PIL and numpy.

Usage:
    meshreviewmenu_pixels.py PICTURE x0 y0 x1 y1 [x0 y0 x1 y1 ...]
    meshreviewmenu_pixels.py --arrow PICTURE x0 y0 x1 y1 [...]

Rectangles are pixels from the top-left, x1 and y1 excluded. Prints one
line per rectangle: "BOX <r g b of the brightest pixel> <r g b median>",
the brightest by the sum of its channels (a text's ink on a darker
ground), the median channel by channel (the ground itself).

With --arrow, each rectangle holds one light triangle on a dark ground;
prints "ARROW UP" when its ink is wider at the bottom than at the top (a
triangle pointing up), "ARROW DOWN" for the reverse, "ARROW NONE" when it
holds no ink or neither.
"""
import sys

import numpy as np
from PIL import Image


def arrow(cut):
    """UP, DOWN or NONE for the ink of a grey-level cut."""
    ink = cut >= (cut.max() + np.median(cut)) / 2.0 if cut.size else cut
    if cut.size == 0 or cut.max() - np.median(cut) < 60:
        return "NONE"
    rows = np.flatnonzero(ink.any(axis=1))
    if rows.size < 4:
        return "NONE"
    widths = ink[rows[0]:rows[-1] + 1].sum(axis=1)
    quarter = max(1, widths.size // 4)
    top, bottom = widths[:quarter].mean(), widths[-quarter:].mean()
    if bottom > 1.5 * top:
        return "UP"
    if top > 1.5 * bottom:
        return "DOWN"
    return "NONE"


def main(argv):
    if len(argv) > 1 and argv[1] == "--arrow":
        picture = np.asarray(Image.open(argv[2]).convert("L")).astype(float)
        numbers = [int(v) for v in argv[3:]]
        for i in range(0, len(numbers) - 3, 4):
            x0, y0, x1, y1 = numbers[i:i + 4]
            print("ARROW " + arrow(picture[max(y0, 0):y1, max(x0, 0):x1]))
        return 0
    if len(argv) < 6 or (len(argv) - 2) % 4 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    picture = np.asarray(Image.open(argv[1]).convert("RGB")).astype(int)
    numbers = [int(v) for v in argv[2:]]
    for i in range(0, len(numbers), 4):
        x0, y0, x1, y1 = numbers[i:i + 4]
        x0, y0 = max(x0, 0), max(y0, 0)
        x1, y1 = min(x1, picture.shape[1]), min(y1, picture.shape[0])
        cut = picture[y0:y1, x0:x1].reshape(-1, 3)
        if cut.size == 0:
            print("BOX empty")
            continue
        brightest = cut[np.argmax(cut.sum(axis=1))]
        median = np.median(cut, axis=0).astype(int)
        print("BOX %d %d %d %d %d %d" % (tuple(brightest) + tuple(median)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
