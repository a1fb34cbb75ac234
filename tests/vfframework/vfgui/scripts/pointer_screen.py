#!/usr/bin/python3
"""Writes the screen for the end-to-end pointer test and what a mouse drag
and a click on the real window must do to it.

Usage:
    pointer_screen.py OUTDIR WIDTH HEIGHT

Writes OUTDIR/pointer.xml (a canvas-filling screen holding a slider with its
handle and a button) and OUTDIR/expected.json:
    {"drags": [{"press": [px, py], "release": [px, py], "value": v,
                "handleCentrePixel": x, "row": py}, ...],
     "click": [px, py], "clickAction": "apply", "sliderAction": "opacity",
     "min": .., "max": ..}
Pixels are the window's (origin top-left, y down), as xdotool takes them.
The test adapter maps a cursor position (x, y) in a window of w x h pixels to
canvas units of a screen filling it: ((x / w * 2 - 1) * w / h, 1 - y / h * 2).
The expected values come from the slider model of slider_model.py.
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import slider_model  # noqa: E402

SLIDER = [0.25, 0.5, 1.5, 0.25]  # left, top, width, height (abs from the top-left)
HANDLE_WIDTH = 0.125
MINIMUM = 5.0
MAXIMUM = 105.0
BUTTON = [0.25, 1.25, 0.5, 0.3]


def canvas(px, py, w, h):
    aspect = w / h
    return ((px / w * 2 - 1) * aspect, 1 - py / h * 2)


def pixel(x, y, w, h):
    aspect = w / h
    return (round((x / aspect + 1) / 2 * w), round((1 - y) / 2 * h))


def screen_xml():
    s = SLIDER
    b = BUTTON
    return """<gui><body name="root" class="Static">
  <position left.abs="0" right.abs="0" top.abs="0" bottom.abs="0"/>
  <element name="slider" class="Slider" min="%g" max="%g" action="opacity" argument="layer1">
    <proxy shader="guiSlider" color="60,60,60,255"/>
    <position left.abs="%g" top.abs="%g" width.abs="%g" height.abs="%g"/>
    <element name="handle" class="Static">
      <proxy shader="guiPanel" color="230,230,230,255"/>
      <position left.abs="0" width.abs="%g" top.abs="0" bottom.abs="0"/>
    </element>
  </element>
  <element name="apply" class="Button" action="apply" argument="now">
    <proxy shader="guiPanel" color="40,120,40,255"/>
    <position left.abs="%g" top.abs="%g" width.abs="%g" height.abs="%g"/>
  </element>
</body></gui>
""" % (MINIMUM, MAXIMUM, s[0], s[1], s[2], s[3], HANDLE_WIDTH, b[0], b[1], b[2], b[3])


def expected_drag(press, release, w, h):
    case = slider_model.base_case("e2e", aspect=w / h, slider=SLIDER, handleWidth=HANDLE_WIDTH, min=MINIMUM,
                                  max=MAXIMUM, action="opacity", argument="layer1")
    model = slider_model.Slider(case)
    px, py = canvas(press[0], press[1], w, h)
    rx, ry = canvas(release[0], release[1], w, h)
    for step in (slider_model.move(px, py), slider_model.press(), slider_model.move(rx, ry),
                 slider_model.release()):
        model.run(step)
    f = model.fraction(model.value)
    handle_centre = model.cx - model.hw + model.e + f * model.track()
    return model.value, (handle_centre / (w / h) + 1) / 2 * w


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    out, w, h = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(os.path.join(out, "pointer.xml"), "w") as f:
        f.write(screen_xml())
    aspect = w / h
    left = -aspect + SLIDER[0]
    mid_y = 1 - SLIDER[1] - SLIDER[3] / 2
    drags = []
    # Along the track, past its right end, and off the track below its left
    # end (the drag keeps the pointer).
    for start, end, end_dy in ((0.3, 1.1, 0.0), (0.5, 2.0, 0.0), (1.0, 0.02, -0.5)):
        press = pixel(left + start, mid_y, w, h)
        release = pixel(left + end, mid_y + end_dy, w, h)
        value, handle_pixel = expected_drag(press, release, w, h)
        drags.append({"press": press, "release": release, "value": value, "handleCentrePixel": handle_pixel,
                      "row": round((SLIDER[1] + SLIDER[3] / 2) / 2 * h)})
    b = BUTTON
    click = pixel(-aspect + b[0] + b[2] / 2, 1 - b[1] - b[3] / 2, w, h)
    with open(os.path.join(out, "expected.json"), "w") as f:
        json.dump({"drags": drags, "click": click, "clickAction": "apply", "sliderAction": "opacity",
                   "min": MINIMUM, "max": MAXIMUM}, f)
    return 0


if __name__ == "__main__":
    sys.exit(main())
