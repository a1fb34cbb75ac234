#!/usr/bin/python3
"""The screen of the menu-panel pointer test, and where a pinhole camera
shows its button and scroll window in the window.

Usage:
    menu_panel_screen.py OUTDIR MANIFEST

MANIFEST is JSON: "projection" and "view" (the desktop camera's matrices)
and "panel" (the main panel's frame), each 16 floats column after column;
"halfSize" (the panel's half width and half height in metres); "aspect"
(the view's canvas width / height); "window" (width, height in pixels).

Writes OUTDIR/menu.xml (a button and a scroll window on a dark ground) and
prints, per element, "<name> <x> <y>": the window pixel (origin top-left,
y down, as xdotool takes it) where the element's centre appears. The panel
spans its frame's x in [-a, a] and y in [-b, b] at z = 0; canvas point
(cx, cy) of a canvas of the given aspect lies at (cx / aspect * a, cy * b).
"""
import json
import os
import sys

import numpy as np

# left, top, width, height in canvas units from the canvas's top-left; the
# canvas is 2 units high.
BUTTON = (0.3, 0.55, 0.9, 0.6)
LIST = (1.6, 0.3, 1.1, 1.4)


def from_gl(values):
    return np.asarray(values, dtype=float).reshape(4, 4).T


def centre(box, aspect):
    left, top, width, height = box
    return (-aspect + left + width / 2.0, 1.0 - (top + height / 2.0))


def window_pixel(manifest, canvas_point):
    a, b = manifest["halfSize"]
    aspect = manifest["aspect"]
    local = np.array([canvas_point[0] / aspect * a, canvas_point[1] * b, 0.0, 1.0])
    clip = from_gl(manifest["projection"]) @ from_gl(manifest["view"]) @ from_gl(manifest["panel"]) @ local
    ndc = clip[:3] / clip[3]
    w, h = manifest["window"]
    return (int(round((ndc[0] + 1.0) / 2.0 * w - 0.5)), int(round((1.0 - ndc[1]) / 2.0 * h - 0.5)))


def screen_xml():
    return """<gui><body name="root" class="Static">
  <proxy shader="guiPanel" color="25,25,35,255"/>
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="apply" class="Button" action="apply" argument="now">
    <proxy shader="guiPanel" color="40,120,40,255"/>
    <position left.abs="%g" top.abs="%g" width.abs="%g" height.abs="%g"/>
  </element>
  <element name="list" class="ScrollWindow" internalLengthPt="850">
    <proxy shader="guiScrollWindow" color="90,90,140,255"/>
    <position left.abs="%g" top.abs="%g" width.abs="%g" height.abs="%g"/>
  </element>
</body></gui>
""" % (BUTTON + LIST)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[2]) as f:
        manifest = json.load(f)
    with open(os.path.join(sys.argv[1], "menu.xml"), "w") as f:
        f.write(screen_xml())
    for name, box in (("apply", BUTTON), ("list", LIST)):
        x, y = window_pixel(manifest, centre(box, manifest["aspect"]))
        print(name, x, y)
    return 0


if __name__ == "__main__":
    sys.exit(main())
