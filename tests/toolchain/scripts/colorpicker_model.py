#!/usr/bin/python3
"""The mask colour picker's colour model in numpy (float64), for the ROI
tool's panel tests.

  colorpicker_model.py cases SEED COUNT
      COUNT random slider positions and cursor positions (h in 0..1, x in
      -1..1, y in -0.5..0.5) after the fixed cases below, each with the hue
      colour, the picked colour and the bytes that confirming writes (each
      component times 255, truncated), and "edge" true where a byte lies
      within 1e-3 of the next integer (float32 may fall either side).
      JSON on stdout.

  colorpicker_model.py square PICTURE HUE CURSOR_X CURSOR_Y SRGB
      Reads PICTURE (the picker's prompt view as drawn, PNG, top row first)
      with PIL and compares the picker's square with what the formula gives
      for slider position HUE, outside the cursor at canvas (CURSOR_X,
      CURSOR_Y), 24 points across (a box 6 % of the height across is left
      out around it): the square spans canvas x -1..1 and y
      -0.5..0.5, the canvas 2 units high and as wide as the picture's
      aspect says, so its pixels are found from the picture's size alone.
      The program writes the linear value c ** 2.2; a target that
      stores sRGB (SRGB 1) encodes it, another (SRGB 0) keeps it as it is. Prints "OK square" or "FAIL square ..." with the worst
      pixel, then the mean hue of the square's saturated part in degrees.

  colorpicker_model.py hue HUE X Y PIXELS
      The hue in degrees of the colour picked at slider position HUE and
      cursor (X, Y) as the volume pass draws a mask of it, and the largest
      angle between it and the hue of the pixels listed in PIXELS (three
      bytes r g b a line). Confirming stores the picked colour's bytes; the
      project's colour map texture holds them as sRGB, which the sampler
      hands the program as linear light, and the volume pass writes its
      target with sRGB encoding off: the drawn mask shows the decoded bytes
      (times its intensity, which leaves the hue alone). "PICKED" is that
      hue, "SWATCH" the hue of the bytes themselves, as the picker's preview
      and the panel's swatch show them.

The formula: a = 6h, c(k) = clamp(|((a + k) mod 6) - 3| - 1, 0, 1), hue
colour (c(0), c(4), c(2)); saturation (x + 1) / 2, darkness 0.5 - y;
S(t) = u^2 (3 - 2u), u = clamp((t - 0.05) / 0.9, 0, 1); picked colour
(1 + S(saturation) (hue - 1)) (1 - S(darkness)).
"""
import json
import sys

import numpy as np


def hue_colour(h):
    a = 6.0 * np.asarray(h, dtype=np.float64)[..., None]
    k = np.array([0.0, 4.0, 2.0])
    return np.clip(np.abs(np.mod(a + k, 6.0) - 3.0) - 1.0, 0.0, 1.0)


def edge_step(t):
    u = np.clip((np.asarray(t, dtype=np.float64) - 0.05) / 0.9, 0.0, 1.0)
    return u * u * (3.0 - 2.0 * u)


def picked(h, x, y):
    hue = hue_colour(h)
    s = edge_step((np.asarray(x) + 1.0) * 0.5)[..., None]
    keep = 1.0 - edge_step(0.5 - np.asarray(y))[..., None]
    return hue, (1.0 + s * (hue - 1.0)) * keep


# (h, x, y): the picker as opened, the named hues, the flat ends of the
# smoothstep (saturation and darkness 0.03 and 0.97) and half darkness.
FIXED = [(0.0, 1.0, 0.5), (0.5, 1.0, 0.5), (1.0 / 6.0, 1.0, 0.5), (1.0 / 3.0, 1.0, 0.5), (2.0 / 3.0, 1.0, 0.5),
         (1.0, 1.0, 0.5), (0.25, -0.94, 0.5), (0.25, 0.94, 0.5), (0.25, 1.0, 0.47), (0.25, 1.0, -0.47),
         (0.0, 1.0, 0.0), (0.8, -1.0, -0.5)]


def cases(seed, count):
    rng = np.random.default_rng(seed)
    h = np.concatenate([[c[0] for c in FIXED], rng.uniform(0.0, 1.0, count)])
    x = np.concatenate([[c[1] for c in FIXED], rng.uniform(-1.0, 1.0, count)])
    y = np.concatenate([[c[2] for c in FIXED], rng.uniform(-0.5, 0.5, count)])
    # What float32 holds is what the engine is given.
    h, x, y = (v.astype(np.float32).astype(np.float64) for v in (h, x, y))
    hue, pick = picked(h, x, y)
    scaled = pick * 255.0
    out = []
    for i in range(len(h)):
        frac = scaled[i] - np.floor(scaled[i])
        near = np.minimum(frac, 1.0 - frac)
        out.append({"h": h[i], "x": x[i], "y": y[i], "hue": hue[i].tolist(), "picked": pick[i].tolist(),
                    "bytes": np.floor(scaled[i]).astype(int).tolist(),
                    "edge": bool(np.any((near < 1e-3) & (frac != 0.0)))})
    return {"cases": out}


def srgb_encode(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1.0 / 2.4) - 0.055)


def hue_degrees(rgb):
    r, g, b = rgb[..., 0], rgb[..., 1], rgb[..., 2]
    angle = np.degrees(np.arctan2(np.sqrt(3.0) * (g - b), 2.0 * r - g - b))
    return np.mod(angle, 360.0)


def square(picture, h, cursor, srgb):
    from PIL import Image
    pixels = np.asarray(Image.open(picture).convert("RGB"), dtype=np.float64)
    height, width = pixels.shape[:2]
    aspect = width / height
    # Canvas (x right, y up, 2 units high) to pixel centres; a 3-pixel rim
    # is left out, where the edge of the quad blends.
    left = int(np.ceil((1.0 - 1.0 / aspect) * 0.5 * width)) + 3
    right = int(np.floor((1.0 + 1.0 / aspect) * 0.5 * width)) - 3
    top = int(np.ceil(0.25 * height)) + 3
    bottom = int(np.floor(0.75 * height)) - 3
    cols = np.arange(left, right)
    rows = np.arange(top, bottom)
    cx = ((cols + 0.5) / width * 2.0 - 1.0) * aspect
    cy = 1.0 - (rows + 0.5) / height * 2.0
    X, Y = np.meshgrid(cx, cy)
    _, pick = picked(np.full(X.shape, h), X, Y)
    linear = np.power(pick, 2.2)
    want = (srgb_encode(linear) if srgb else linear) * 255.0
    got = pixels[top:bottom, left:right]
    # The smoothstep's steepest slope is 1.67 per unit of saturation, the
    # power's 2.2: a pixel of placement moves a byte by at most
    # 255 * 1.67 * 2.2 / width.
    bound = 3.0 + 255.0 * 1.67 * 2.2 / (right - left)
    error = np.abs(got - want).max(axis=2)
    error[(np.abs(X - cursor[0]) < 0.06) & (np.abs(Y - cursor[1]) < 0.06)] = 0.0
    worst = np.unravel_index(np.argmax(error), error.shape)
    if error[worst] <= bound:
        print("OK square")
    else:
        print("FAIL square pixel (%d, %d) is %s, the formula gives %s (bound %.1f)"
              % (left + worst[1], top + worst[0], got[worst].astype(int).tolist(), np.round(want[worst]).tolist(),
                 bound))
    saturated = (X > 0.8) & (Y > 0.3)
    print("HUE %.2f" % hue_degrees(got[saturated] / 255.0).mean())


def hue_distance(h, x, y, pixels):
    """The picked colour's hue and, over the pixels (r g b bytes, three
    numbers a line, as the eye shows them), the largest angle between a
    pixel's hue and it."""
    _, pick = picked(h, x, y)
    stored = np.floor(pick * 255.0) / 255.0
    drawn = np.where(stored <= 0.04045, stored / 12.92, ((stored + 0.055) / 1.055) ** 2.4)
    want = hue_degrees(drawn)
    rgb = np.loadtxt(pixels, ndmin=2) / 255.0
    got = hue_degrees(rgb)
    apart = np.abs(np.mod(got - want + 180.0, 360.0) - 180.0)
    print("PICKED %.2f SWATCH %.2f WORST %.2f OF %d" % (want, hue_degrees(stored), apart.max(), len(rgb)))


def main():
    if sys.argv[1] == "hue":
        hue_distance(float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), sys.argv[5])
    elif sys.argv[1] == "cases":
        print(json.dumps(cases(int(sys.argv[2]), int(sys.argv[3]))))
    elif sys.argv[1] == "square":
        square(sys.argv[2], float(sys.argv[3]), (float(sys.argv[4]), float(sys.argv[5])),
               sys.argv[6] == "1")
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
