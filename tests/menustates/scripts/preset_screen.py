#!/usr/bin/python3
"""What the volume menu's drawn preset buttons show, read from the view's
picture with PIL and numpy.

  preset_screen.py MANIFEST.json

MANIFEST: {"picture": PNG (top row first), "srgb": the target stores sRGB,
"buttons": [{"rect": [x0, y0, x1, y1] pixels from the top-left,
"colour": the sRGB colour given to the proxy, four numbers 0-255}, ...]}
in menu order, buttons 1 and 2 side by side with a gap between them.

For each button, one line "BUTTON <n> OK" or "BUTTON <n> FAIL <why>": the
pixel a fifth of the way in from its left edge, on its middle row (clear of
its rounded corners and of its number), must be the proxy colour blended
with source alpha (clamped to 1, as a fixed-point target clamps it) over
the ground, the ground read in the middle of the gap between buttons 1 and
2 on that row; an sRGB target blends in linear light and stores the sRGB
encoding, a plain one blends the stored values. Within 4 levels.
Then "INK <n> <count>": the pixels of the button's inner half that differ
from that fill by more than 40 levels in some channel (its number's ink).
"""
import json
import sys

import numpy as np
from PIL import Image

TOLERANCE = 4.0
INK_LEVEL = 40


def to_linear(stored):
    c = stored / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def to_stored(light):
    light = np.clip(light, 0.0, 1.0)
    return 255.0 * np.where(light <= 0.0031308, 12.92 * light, 1.055 * np.power(light, 1 / 2.4) - 0.055)


def main():
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    picture = np.asarray(Image.open(manifest["picture"]).convert("RGBA")).astype(float)
    srgb = bool(manifest["srgb"])
    buttons = manifest["buttons"]
    first, second = buttons[0]["rect"], buttons[1]["rect"]
    gap_x = (first[2] + second[0]) // 2
    for n, button in enumerate(buttons, start=1):
        x0, y0, x1, y1 = button["rect"]
        cy = (y0 + y1) // 2
        sx = x0 + (x1 - x0) // 5
        ground = picture[cy, gap_x, :3]
        colour = np.asarray(button["colour"], dtype=float)
        alpha = min(colour[3] / 255.0, 1.0)
        light = (np.clip(colour[:3], 0.0, 255.0 * 1.25) / 255.0) ** 2.2
        if srgb:
            want = to_stored(np.clip(light, 0.0, 1.0) * alpha + to_linear(ground) * (1.0 - alpha))
        else:
            want = np.clip(light, 0.0, 1.0) * 255.0 * alpha + ground * (1.0 - alpha)
        got = picture[cy, sx, :3]
        if np.all(np.abs(got - want) <= TOLERANCE):
            print("BUTTON %d OK" % n)
        else:
            print("BUTTON %d FAIL at (%d, %d) the picture shows %s, expected %s over the ground %s" % (
                n, sx, cy, [int(v) for v in got], [int(round(v)) for v in want], [int(v) for v in ground]))
        inner = picture[y0 + (y1 - y0) // 4:y1 - (y1 - y0) // 4, x0 + (x1 - x0) // 4:x1 - (x1 - x0) // 4, :3]
        ink = np.any(np.abs(inner - got) > INK_LEVEL, axis=2)
        print("INK %d %d" % (n, int(ink.sum())))


if __name__ == "__main__":
    main()
