#!/usr/bin/python3
"""Where a pinhole camera shows points of a menu panel in the window.

Usage:
    panel_pixel.py MANIFEST

MANIFEST is JSON: "projection" and "view" (the desktop camera's matrices)
and "panel" (the panel's frame), each 16 floats column after column;
"halfSize" (the panel's half width and half height in metres); "canvas"
(the half width and half height of the view's canvas in canvas units);
"window" (width, height in pixels); "points" (name -> canvas point, y up,
origin at the canvas's centre).

Prints "<name> <x> <y>" per point: the window pixel (origin top-left, y
down, as xdotool takes it). The panel spans its frame's x in [-a, a] and y
in [-b, b] at z = 0, the canvas's edges on the panel's edges.
"""
import json
import sys

import numpy as np


def from_gl(values):
    return np.asarray(values, dtype=float).reshape(4, 4).T


def main():
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    a, b = manifest["halfSize"]
    cw, ch = manifest["canvas"]
    w, h = manifest["window"]
    transform = from_gl(manifest["projection"]) @ from_gl(manifest["view"]) @ from_gl(manifest["panel"])
    for name, (cx, cy) in sorted(manifest["points"].items()):
        clip = transform @ np.array([cx / cw * a, cy / ch * b, 0.0, 1.0])
        if clip[3] <= 0.0:
            sys.exit("%s lies behind the camera" % name)
        ndc = clip[:3] / clip[3]
        print(name, int(round((ndc[0] + 1.0) / 2.0 * w - 0.5)), int(round((1.0 - ndc[1]) / 2.0 * h - 0.5)))


if __name__ == "__main__":
    main()
