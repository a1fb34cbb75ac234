#!/usr/bin/python3
"""Which form of a tab title a drawn help menu shows: for each label named,
the FreeType model's ink of the plain title and of the bold one ("<b>...</b>")
is compared with the picture's ink where the model puts it, as the menu
screen harness compares a small view's labels.

Usage:
    help_tab_titles.py MANIFEST.json LABEL=TITLE [LABEL=TITLE ...]

The manifest is the menu screen harness's (scripts/menu_screen.py). Output,
one line per label:
    SHOWS <label> plain|bold     the picture's ink is that form's: it
                                 differs from it in at most a quarter of
                                 the ink pixels, and from the other form in
                                 at least twice as many
    UNCLEAR <label>: <the counts of both forms>

A view as large as a menu's differs from the model by a few per cent along
the glyphs' edges; a bold title and a plain one differ by most of their ink.
"""
import copy
import json
import os
import sys
import tempfile

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import menu_screen  # noqa: E402


def ink_difference(alpha, box, colour, scene, picture):
    """(pixels where the model's ink and the picture's differ, the larger
    of the two ink counts) around the model's box, as the harness tells
    ink from background."""
    if box is None:
        return (10 ** 9, 0)
    x0, y0, x1, y1 = box
    h, w = picture.shape[:2]
    X0, Y0, X1, Y1 = max(0, x0 - 6), max(0, y0 - 6), min(w, x1 + 6), min(h, y1 + 6)
    expected_ink = alpha[Y0:Y1, X0:X1] > 127
    drawn_ink = np.zeros_like(expected_ink)
    text_rgb = scene.stored(colour)
    for y in range(Y0, Y1):
        for x in range(X0, X1):
            under = scene.expected(x, y)
            if under is None:
                continue
            shift = np.abs(picture[y, x, :3].astype(float) - under)
            contrast = np.abs(text_rgb - under)
            drawn_ink[y - Y0, x - X0] = np.max(contrast) > menu_screen.INK_LEVEL and np.max(shift - contrast / 2) > 0
    differing = int(np.count_nonzero(expected_ink != drawn_ink))
    return (differing, max(int(np.count_nonzero(expected_ink)), int(np.count_nonzero(drawn_ink))))


def main(argv):
    if len(argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    surface = manifest["surface"]
    colours = menu_screen.read_colours(manifest["colours"])
    placed = menu_screen.rectangles(menu_screen.load_tree(manifest), surface)
    by_name = {}
    for node, element, rect in placed:
        by_name.setdefault(node.name, (node, element, rect))
    picture = np.asarray(Image.open(manifest["picture"]).convert("RGBA"))
    scene = menu_screen.Scene(placed, manifest, colours)
    styles, files = menu_screen.read_fonts(manifest["fonts"])
    for pair in argv[2:]:
        name, title = pair.split("=", 1)
        if name not in by_name:
            print("UNCLEAR %s: no element of that name" % name)
            continue
        counts = {}
        for form, text in (("plain", title), ("bold", "<b>%s</b>" % title)):
            variant = copy.deepcopy(manifest)
            variant.setdefault("text", {})[name] = text
            with tempfile.TemporaryDirectory() as workdir:
                places = menu_screen.text_places([by_name[name]], variant, styles, files, surface, workdir)
            alpha, box = places[name]
            colour = variant.get("textColour", {}).get(name, [255, 255, 255, 255])
            counts[form] = ink_difference(alpha, box, colour, scene, picture)
        best, other = sorted(counts, key=lambda f: counts[f][0])
        differing, ink = counts[best]
        if differing <= ink / 4 and counts[other][0] >= 2 * max(differing, 1):
            print("SHOWS %s %s" % (name, best))
        else:
            print("UNCLEAR %s: %r" % (name, counts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
