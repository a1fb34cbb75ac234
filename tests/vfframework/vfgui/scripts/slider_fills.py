#!/usr/bin/python3
"""Numpy model of slider tracks drawn into a canvas-sized target, written
from the slider program's rule alone: a track's pixels take the proxy's
colour (sRGB raised to 2.2), and the ones whose centre lies left of
value x width from the track's left edge are lightened by 0.35 toward
white; everything else stays the clear colour (0).

Usage:
    slider_fills.py REQUEST.json          prints the comparison as JSON
    slider_fills.py panel REQUEST.json    the same for tracks on a menu
                                          view's picture (below)
    slider_fills.py --self-test           checks the model on hand-worked
                                          numbers

REQUEST: {"pixels": raw RGBA8 file, bottom row first, "width", "height"
(pixels), "halfWidth", "halfHeight" (canvas units), "tracks": [{"left",
"top", "width", "height" (canvas units from the top-left corner), "value"
(0..1), "colour": sRGB grey}]}

Answer: {"tracks": [{"mismatched": pixels inside the track off the model
by more than 2 of 255, "filledColumns": [first, end) of the drawn lighter
run on the track's middle row, "modelColumns": the same from the model}],
"outside": drawn pixels outside every track}.

PANEL REQUEST: {"picture": PNG, top row first, "srgb": whether the view
stores sRGB (blending then happens in linear light), "tracks": [{"rect":
[x0, y0, x1, y1] pixels from the top-left, "handle": [x0, x1] pixels,
"radius": corner radius in pixels, "value": 0..1, "colour": a colour
variable's name}], "colours": the theme's colour file, read with
xml.etree}. A track is translucent: on its middle row each column
outside the rounded ends and the handle must be the track's shade (the
colour, lightened by 0.35 where the column's centre lies left of value x
width) blended by its alpha over what the view shows just above the track
in that column. Answer: {"tracks": [{"columns": columns checked,
"mismatched": columns off by more than 4 levels, "filled": columns the
model fills, "worst": [column, drawn, model]}]}.
"""
import json
import sys

import numpy as np


def pixel_centres(width, height, half_width, half_height):
    """Canvas coordinates of the pixel centres, rows bottom first."""
    xs = -half_width + (np.arange(width) + 0.5) * (2.0 * half_width / width)
    ys = -half_height + (np.arange(height) + 0.5) * (2.0 * half_height / height)
    return np.meshgrid(xs, ys)


def model(request):
    """The expected red channel (0..255 floats) and each track's mask."""
    width, height = request["width"], request["height"]
    hw, hh = request["halfWidth"], request["halfHeight"]
    x, y = pixel_centres(width, height, hw, hh)
    red = np.zeros((height, width))
    masks = []
    for track in request["tracks"]:
        left = -hw + track["left"]
        right = left + track["width"]
        top = hh - track["top"]
        bottom = top - track["height"]
        inside = (x > left) & (x < right) & (y > bottom) & (y < top)
        base = track["colour"] ** 2.2
        filled = (x - left) / track["width"] < min(max(track["value"], 0.0), 1.0)
        shade = base + (1.0 - base) * 0.35 * filled
        red = np.where(inside, shade * 255.0, red)
        masks.append(inside)
    return red, masks


def filled_run(row, threshold):
    lit = np.nonzero(row > threshold)[0]
    return [int(lit[0]), int(lit[-1]) + 1] if lit.size else [-1, 0]


def compare(request, drawn):
    red, masks = model(request)
    drawn_red = drawn[:, :, 0].astype(float)
    answer = {"tracks": []}
    anywhere = np.zeros(red.shape, dtype=bool)
    for mask in masks:
        rows = np.nonzero(mask.any(axis=1))[0]
        middle = int(rows[len(rows) // 2])
        # Halfway between the unfilled and the filled shade.
        threshold = 50.0
        answer["tracks"].append({
            "mismatched": int(np.count_nonzero(np.abs(drawn_red - red)[mask] > 2.0)),
            "filledColumns": filled_run(np.where(mask[middle], drawn_red[middle], 0.0), threshold),
            "modelColumns": filled_run(np.where(mask[middle], red[middle], 0.0), threshold),
        })
        anywhere |= mask
    answer["outside"] = int(np.count_nonzero(drawn[:, :, :3][~anywhere] > 2))
    return answer


def srgb_decode(v):
    v = np.asarray(v, dtype=float) / 255.0
    return np.where(v <= 0.04045, v / 12.92, ((v + 0.055) / 1.055) ** 2.4)


def srgb_encode(v):
    v = np.clip(np.asarray(v, dtype=float), 0.0, 1.0)
    return 255.0 * np.where(v <= 0.0031308, v * 12.92, 1.055 * v ** (1 / 2.4) - 0.055)


def panel(request):
    import xml.etree.ElementTree as ET
    from PIL import Image
    picture = np.asarray(Image.open(request["picture"]).convert("RGB"), dtype=float)
    theme = {c.get("name"): [int(v) for v in c.get("value").split(",")]
             for c in ET.parse(request["colours"]).getroot().iter("color")}
    answer = {"tracks": []}
    for track in request["tracks"]:
        x0, y0, x1, y1 = track["rect"]
        h0, h1 = track["handle"]
        radius = track["radius"]
        row = int((y0 + y1) / 2)
        above = int(np.floor(y0)) - 3
        rgba = theme[track["colour"]]
        colour = np.array(rgba[:3], dtype=float) / 255.0
        alpha = rgba[3] / 255.0
        base = colour ** 2.2
        columns, mismatched, filled, worst = 0, 0, 0, [0, 0.0, 0.0]
        worst_error = -1.0
        for x in range(int(np.ceil(x0)), int(np.floor(x1))):
            centre = x + 0.5
            if centre < x0 + radius + 1 or centre > x1 - radius - 1:
                continue
            if h0 - 1 <= centre <= h1 + 1:
                continue
            is_filled = (centre - x0) / (x1 - x0) < min(max(track["value"], 0.0), 1.0)
            shade = base + (1.0 - base) * 0.35 * is_filled
            under = picture[above, x]
            if request["srgb"]:
                model = srgb_encode(alpha * shade + (1.0 - alpha) * srgb_decode(under))
            else:
                model = alpha * shade * 255.0 + (1.0 - alpha) * under
            drawn = picture[row, x]
            error = float(np.max(np.abs(drawn - model)))
            columns += 1
            filled += int(is_filled)
            mismatched += int(error > 4.0)
            if error > worst_error:
                worst_error = error
                worst = [x, float(drawn.mean()), float(np.mean(model))]
        answer["tracks"].append({"columns": columns, "mismatched": mismatched, "filled": filled, "worst": worst})
    return answer


def self_test():
    # One 4 x 2 pixel canvas of 4 x 2 units; a track over the left three
    # columns of the top row, filled to 0.6: columns 0 and 1 (centres at 0.5
    # and 1.5 units from its left edge, under 1.8) lighter, column 2 not.
    request = {"width": 4, "height": 2, "halfWidth": 2.0, "halfHeight": 1.0,
               "tracks": [{"left": 0.0, "top": 0.0, "width": 3.0, "height": 1.0, "value": 0.6, "colour": 0.2}]}
    red, masks = model(request)
    base = 0.2 ** 2.2
    assert masks[0].tolist() == [[False] * 4, [True, True, True, False]]
    assert np.allclose(red[1, :2], (base + (1 - base) * 0.35) * 255)
    assert np.isclose(red[1, 2], base * 255) and red[1, 3] == 0 and not red[0].any()
    drawn = np.zeros((2, 4, 4), dtype=np.uint8)
    drawn[:, :, 0] = np.rint(red)
    answer = compare(request, drawn)
    assert answer["tracks"][0] == {"mismatched": 0, "filledColumns": [0, 2], "modelColumns": [0, 2]}, answer
    assert answer["outside"] == 0
    drawn[1, 2, 0] = 200
    assert compare(request, drawn)["tracks"][0]["mismatched"] == 1
    # sRGB coding: 0.5 linear is 188 of 255; 188 decodes back to 0.5.
    assert abs(float(srgb_encode(0.5)) - 187.5) < 0.5
    assert abs(float(srgb_decode(188)) - 0.5) < 0.003
    print("ok")


def main():
    if sys.argv[1:] == ["--self-test"]:
        self_test()
        return
    if sys.argv[1] == "panel":
        with open(sys.argv[2]) as f:
            print(json.dumps(panel(json.load(f))))
        return
    with open(sys.argv[1]) as f:
        request = json.load(f)
    with open(request["pixels"], "rb") as f:
        raw = np.frombuffer(f.read(), dtype=np.uint8)
    drawn = raw.reshape(request["height"], request["width"], 4)
    print(json.dumps(compare(request, drawn)))


if __name__ == "__main__":
    main()
