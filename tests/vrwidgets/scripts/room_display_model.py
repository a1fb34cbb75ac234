#!/usr/bin/env python3
"""Checks the room display's colour texture against the picture it should
show: PIL's decode of the PNG, turned upside down (the texture's first row
is the picture's last), centred on the 3:2 canvas on a black, clear ground.

Usage: room_display_model.py PICTURE.png TEXELS.rgba WIDTH HEIGHT
Prints "ok", or what differs.
"""
import sys

import numpy as np
from PIL import Image


def model(path):
    picture = np.asarray(Image.open(path).convert("RGB"), dtype=np.uint8)
    h, w = picture.shape[:2]
    if w / h >= 1.5:
        cw, ch = w, int(np.float32(w) * np.float32(0.6666667))
    else:
        cw, ch = int(np.float32(h) * np.float32(1.5)), h
    x0 = (cw - w) // 2
    y0 = int(np.float32(ch - h) * np.float32(0.5))
    canvas = np.zeros((ch, cw, 3), dtype=np.uint8)
    canvas[y0:y0 + h, x0:x0 + w] = np.flipud(picture)
    return canvas


def main():
    path, texels, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    expected = model(path)
    data = np.fromfile(texels, dtype=np.uint8)
    if data.size != width * height * 4:
        print("the texels are %d bytes, not %d x %d x 4" % (data.size, width, height))
        return
    shown = data.reshape(height, width, 4)[:, :, :3]
    if shown.shape != expected.shape:
        print("the display is %d x %d, the model %d x %d" % (width, height, expected.shape[1], expected.shape[0]))
        return
    diff = np.abs(shown.astype(int) - expected.astype(int))
    if diff.max() != 0:
        y, x = np.unravel_index(np.argmax(diff.max(axis=2)), diff.shape[:2])
        print("%d texels differ, first at (%d, %d): %s against %s"
              % (int((diff.max(axis=2) > 0).sum()), x, y, shown[y, x].tolist(), expected[y, x].tolist()))
        return
    print("ok")


if __name__ == "__main__":
    main()
