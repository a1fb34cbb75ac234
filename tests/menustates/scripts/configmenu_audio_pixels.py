#!/usr/bin/python3
"""The colour of a drawn menu at some pixels, read by PIL.

Usage: configmenu_audio_pixels.py PICTURE x y [x y ...]

Pixels are counted from the top-left. Prints one line "r g b" (0-255) per
point, the mean of the 3 x 3 pixels around it (text and edges nearby do
not decide it), or "OUTSIDE" for a point off the picture.
"""
import sys

from PIL import Image


def main(argv):
    if len(argv) < 4 or (len(argv) - 2) % 2 != 0:
        print(__doc__, file=sys.stderr)
        return 2
    picture = Image.open(argv[1]).convert("RGB")
    numbers = [int(v) for v in argv[2:]]
    for i in range(0, len(numbers), 2):
        x, y = numbers[i], numbers[i + 1]
        if not (1 <= x < picture.width - 1 and 1 <= y < picture.height - 1):
            print("OUTSIDE")
            continue
        around = [picture.getpixel((x + dx, y + dy)) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]
        print(" ".join(str(round(sum(p[c] for p in around) / 9.0)) for c in range(3)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
