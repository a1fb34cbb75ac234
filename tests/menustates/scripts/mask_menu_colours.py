#!/usr/bin/python3
"""The label colours a mask program reads from a project's colour table: the
table's texture holds sRGB bytes (internal format sRGB8 with alpha), which
the sampler hands the program as linear light. Writes the decoded table as
RGBA8 bytes (alpha kept) for the numpy caster, which mixes label colours as
they are given.

usage: mask_menu_colours.py TABLE.rgba OUT.rgba     prints "ok" and the
       number of labels with a colour of some opacity
"""
import sys

import numpy as np


def decode(srgb):
    c = srgb / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def main():
    table, out = sys.argv[1:3]
    texels = np.fromfile(table, dtype=np.uint8)
    if texels.size == 0 or texels.size % 4:
        raise SystemExit("%s: %d bytes are not RGBA texels" % (table, texels.size))
    texels = texels.reshape(-1, 4).astype(float)
    linear = texels.copy()
    linear[:, :3] = decode(texels[:, :3]) * 255.0
    np.clip(np.round(linear), 0, 255).astype(np.uint8).tofile(out)
    print("ok %d" % int(np.count_nonzero(texels[:, 3] > 0)))


if __name__ == "__main__":
    main()
