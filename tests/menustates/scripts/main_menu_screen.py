#!/usr/bin/python3
"""What a person sees of the main menu's list on its view: the texts read
by tesseract inside the rectangles where the rows, tiles, letters and
notices stand, the lock mark where only the signed project shows it, the
letter drawn in bold once the list has been scrolled to it, and a
thumbnail the right way up.

Usage:
    main_menu_screen.py MANIFEST.json

Manifest (written by the C++ test after it has drawn the view):

    {
      "picture": "/abs/view0.png",          # the view's target, top row first
      "texts": [{"name": "row 3", "rect": [x0, y0, x1, y1], "want": "Cochlea",
                 "single": false,           # single: one letter alone
                 "symbol": false,           # symbol: "^" or "#", which
                                            # tesseract does not read alone:
                                            # only its ink is looked for
                 "contains": false,         # the wanted words begin or
                                            # stand inside what is read
                 "words": false}],          # every word of the wanted text
                                            # is read (paths, holding "/",
                                            # are left out)
      "locks": [{"name": "Thalamus", "rect": [x0, y0, x1, y1],
                 "signed": true}],          # where each row's lock would be
      "bold": {"name": "R", "rect": [x0, y0, x1, y1],
               "plain": "/abs/before.png"}, # the same letter before, not bold
      "upright": [{"name": "Cochlea", "rect": [x0, y0, x1, y1]}]
                                            # thumbnails whose picture is red
                                            # above and blue below
    }

Rectangles are pixels from the top-left, x1 and y1 excluded.

Output, one line each: "OK <name>" or "FAIL <name>: <reason>"; texts as
"READ <name>: <what tesseract read>" too, for a look after a failure.

Texts are cut out, made grey, inverted (the menu draws light text on dark
panels) and enlarged before tesseract reads them as one line (one
letter, made black on white, for single letters). A text passes when what
is read equals the wanted text once letter case, blanks and punctuation are
set aside (an ellipsis or a longer name does not pass); a single letter
must be read as itself in either case. A lock is shown when its rectangle
differs clearly from the same place in the unsigned rows, which must all
look alike there. A letter is bold when it has clearly more ink than in
the plain picture. A thumbnail
is upright when the upper quarter of its rectangle is red and the lower
quarter blue, as the picture given to it.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

import numpy as np
from PIL import Image, ImageOps

LOCK_DIFFERENCE = 20.0  # mean levels between a shown lock and no lock
LOCK_ALIKE = 4.0        # mean levels among the rows without a lock
INK_LEVEL = 128         # a pixel brighter than this is ink
BOLD_GAIN = 1.15        # bold ink over plain ink
SYMBOL_INK = 20         # pixels of ink a drawn symbol has at least
UPRIGHT_CONTRAST = 60   # levels between red and blue in a thumbnail's part


def normal(text):
    return re.sub(r"[^0-9a-z]", "", text.lower())


def read(picture, rect, single, work, index):
    piece = ImageOps.invert(picture.crop(tuple(rect)))
    scale = 4 if single else 2
    piece = piece.resize((piece.width * scale, piece.height * scale), Image.BICUBIC)
    if single:
        # A lone glyph is read far better as black on white.
        piece = piece.point(lambda v: 0 if v < 160 else 255)
    # A margin of background: tesseract loses glyphs that touch the edge.
    framed = Image.new("L", (piece.width + 40, piece.height + 40), 255)
    framed.paste(piece, (20, 20))
    path = os.path.join(work, "text%d.png" % index)
    framed.save(path)
    run = subprocess.run(["tesseract", path, "-", "--psm", "10" if single else "7"], capture_output=True, text=True)
    if run.returncode != 0:
        return None, run.stderr.strip()
    return " ".join(run.stdout.split()), None


def check_text(item, picture, work, index):
    if item.get("symbol", False):
        count = ink(picture, item["rect"])
        return None if count >= SYMBOL_INK else "only %d pixels of ink in %r" % (count, item["rect"])
    text, problem = read(picture, item["rect"], item.get("single", False), work, index)
    if text is None:
        return "tesseract failed: " + problem
    print("READ %s: %s" % (item["name"], text))
    want = item["want"]
    if item.get("single", False):
        # Alone, "P" and "p" have one shape but for its size: tesseract may
        # give both ("Pp") for one glyph, depending on the pixel the glyph
        # starts at. Any other letter read fails.
        read_letters = text.replace(" ", "").upper()
        if not read_letters or set(read_letters) != {want.upper()}:
            return "tesseract reads %r in %r, expected %r" % (text, item["rect"], want)
    elif item.get("words", False):
        read_words = [normal(w) for w in text.split()]
        missing = [w for w in want.split() if "/" not in w and normal(w) and normal(w) not in read_words]
        if missing:
            return "tesseract reads %r in %r: %r of %r are not shown" % (text, item["rect"], missing, want)
    elif item.get("contains", False):
        if normal(want) not in normal(text):
            return "tesseract reads %r in %r, which does not hold %r" % (text, item["rect"], want)
    elif normal(text) != normal(want):
        return "tesseract reads %r in %r, expected %r" % (text, item["rect"], want)
    return None


def region(pixels, rect):
    x0, y0, x1, y1 = rect
    return pixels[y0:y1, x0:x1, :3].astype(float)


def check_locks(locks, pixels):
    unsigned = [region(pixels, lock["rect"]) for lock in locks if not lock["signed"]]
    verdicts = []
    if not unsigned:
        return [(lock["name"], "no row without a lock to compare with") for lock in locks]
    shapes = {r.shape for r in unsigned}
    if len(shapes) != 1:
        return [(lock["name"], "the lock rectangles differ in size: %r" % sorted(shapes)) for lock in locks]
    plain = np.median(np.stack(unsigned), axis=0)
    for lock in locks:
        here = region(pixels, lock["rect"])
        if here.shape != plain.shape:
            verdicts.append((lock["name"], "its lock rectangle is %r, the others %r" % (here.shape, plain.shape)))
            continue
        difference = float(np.mean(np.abs(here - plain)))
        if lock["signed"] and difference < LOCK_DIFFERENCE:
            verdicts.append((lock["name"], "no lock shows: it differs from the rows without one by %.1f levels"
                             % difference))
        elif not lock["signed"] and difference > LOCK_ALIKE:
            verdicts.append((lock["name"], "something shows where no lock should: %.1f levels from the others"
                             % difference))
        else:
            verdicts.append((lock["name"], None))
    return verdicts


def ink(picture, rect):
    grey = np.asarray(picture.crop(tuple(rect)), dtype=np.uint8)
    return int(np.count_nonzero(grey > INK_LEVEL))


def check_bold(bold, picture):
    plain = Image.open(bold["plain"]).convert("L")
    now, before = ink(picture, bold["rect"]), ink(plain, bold["rect"])
    if before == 0:
        return "the plain picture shows no ink in %r" % (bold["rect"],)
    if now < BOLD_GAIN * before:
        return "it has %d ink pixels, %d before: not bold" % (now, before)
    return None


def check_upright(item, pixels):
    x0, y0, x1, y1 = item["rect"]
    quarter = max(1, (y1 - y0) // 4)
    # The middle half across: the rectangle's rounded corners and frame
    # are left out.
    xa, xb = x0 + (x1 - x0) // 4, x1 - (x1 - x0) // 4
    top = pixels[y0 + quarter // 2:y0 + quarter, xa:xb, :3].astype(float).mean(axis=(0, 1))
    bottom = pixels[y1 - quarter:y1 - quarter // 2, xa:xb, :3].astype(float).mean(axis=(0, 1))
    if not (top[0] > top[2] + UPRIGHT_CONTRAST and bottom[2] > bottom[0] + UPRIGHT_CONTRAST):
        return "its upper part shows %s and its lower part %s: not red above blue" % (
            [int(v) for v in top], [int(v) for v in bottom])
    return None


def main(argv):
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        manifest = json.load(f)
    image = Image.open(manifest["picture"])
    grey = image.convert("L")
    pixels = np.asarray(image.convert("RGB"))
    with tempfile.TemporaryDirectory() as work:
        for index, item in enumerate(manifest.get("texts", [])):
            reason = check_text(item, grey, work, index)
            print("OK %s" % item["name"] if reason is None else "FAIL %s: %s" % (item["name"], reason))
    for name, reason in check_locks(manifest.get("locks", []), pixels) if manifest.get("locks") else []:
        print("OK lock %s" % name if reason is None else "FAIL lock %s: %s" % (name, reason))
    for item in manifest.get("upright", []):
        reason = check_upright(item, pixels)
        name = "upright " + item["name"]
        print("OK %s" % name if reason is None else "FAIL %s: %s" % (name, reason))
    if "bold" in manifest:
        reason = check_bold(manifest["bold"], grey)
        name = "bold " + manifest["bold"]["name"]
        print("OK %s" % name if reason is None else "FAIL %s: %s" % (name, reason))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
