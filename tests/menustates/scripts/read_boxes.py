#!/usr/bin/python3
"""What tesseract reads inside rectangles of a picture, one line each.

Usage:
    read_boxes.py PICTURE x0 y0 x1 y1 [x0 y0 x1 y1 ...]

Each rectangle (pixels from the top-left, x1 and y1 excluded) is read on its
own as one line of text (page segmentation mode 7): cut out, made grey,
inverted (the menus draw light text on dark panels) and doubled in size, as
tesseract reads dark text of some size best. A short word alone on a large
dark page is otherwise lost to its page layout analysis. Prints one line
per rectangle: "TEXT <what was read>".
"""
import os
import subprocess
import sys
import tempfile

from PIL import Image, ImageOps


class TesseractFailed(Exception):
    pass


def read_box(picture, box, work):
    """What tesseract reads as one line in box (x0, y0, x1, y1) of a grey
    PIL picture; work is a folder for the cut-out."""
    piece = ImageOps.invert(picture.crop(box))
    piece = piece.resize((piece.width * 2, piece.height * 2), Image.BICUBIC)
    path = os.path.join(work, "box_%d_%d_%d_%d.png" % tuple(box))
    piece.save(path)
    run = subprocess.run(["tesseract", path, "-", "--psm", "7"], capture_output=True, text=True)
    if run.returncode != 0:
        raise TesseractFailed(run.stderr.strip())
    return " ".join(run.stdout.split())


def main(argv):
    if len(argv) < 6 or (len(argv) - 2) % 4 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    picture = Image.open(argv[1]).convert("L")
    numbers = [int(v) for v in argv[2:]]
    with tempfile.TemporaryDirectory() as work:
        for i in range(0, len(numbers), 4):
            try:
                text = read_box(picture, tuple(numbers[i:i + 4]), work)
            except TesseractFailed as error:
                print("FAIL tesseract: %s" % error)
                return 1
            print("TEXT " + text)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
