#!/usr/bin/python3
"""Reads the room display's picture as a person would: tesseract over it.

Usage: room_display_ocr.py PICTURE.rgba WIDTH HEIGHT PHRASE...

PICTURE.rgba holds the display's texels as OpenGL reads them back (RGBA,
bottom row first). The picture is turned right side up, to grey and
inverted (the display writes light text on a dark ground, tesseract reads
dark on light), saved beside the raw file as a PNG, and read by the
settings menu's reader (menustates/scripts/configmenu_ocr.py): "OK" or one
"FAIL <phrase>" line per phrase missing, then the lines read.
"""
import os
import sys

from PIL import Image, ImageOps

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "menustates", "scripts"))
import configmenu_ocr  # noqa: E402


def main(argv):
    if len(argv) < 5:
        print(__doc__)
        return 2
    raw, width, height = argv[1], int(argv[2]), int(argv[3])
    with open(raw, "rb") as f:
        data = f.read()
    if len(data) != width * height * 4:
        print("FAIL the picture holds %d bytes, not %d x %d x 4" % (len(data), width, height))
        return 0
    picture = Image.frombytes("RGBA", (width, height), data).transpose(Image.FLIP_TOP_BOTTOM)
    grey = ImageOps.invert(picture.convert("L"))
    path = os.path.splitext(raw)[0] + ".png"
    grey.save(path)
    return configmenu_ocr.main([argv[0], path] + argv[4:])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
