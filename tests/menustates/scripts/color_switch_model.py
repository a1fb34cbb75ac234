#!/usr/bin/python3
"""The colour switch menu's numbers and picture, from the menu's rules
alone (numpy, PIL), for tests/menustates/colorswitchmenu_test.cpp.

Usage:
    color_switch_model.py drops < INPUT.json
        {"top": T, "slot": s, "heights": [y, ...]}      (float32 values)
        prints one colour id per height: round((T - s/2 - y) / s / 2),
        halves away from zero, clamped to 0..9, the arithmetic in float32
        as the engine does it.

    color_switch_model.py spline < INPUT.json
        {"wire": {"centre": [x, y], "half": [w, h]},
         "rows": [y, ...], "ends": [[x, y], ...]}
        prints one "v0 v1 u1" line per channel: the row's height at the
        wire quad's left edge, then the end point's height and horizontal
        place, in the quad's texture coordinates (u from the left edge, v
        from the top edge).

    color_switch_model.py wires < INPUT.json
        {"picture": "/abs/view.png",
         "quad": [x0, y0, x1, y1],                       (pixels, top-left)
         "wires": [{"start": [x, y], "end": [x, y], "endRadius": r}, ...],
         "hidden": [[x, y], ...]}                        (starts of hidden wires)
        checks that each wire's ink runs, unbroken, from its row's height
        at the quad's left edge to its end point, along the level-ended
        cubic between the two, and touches no other wire's start; and that
        no ink starts where a hidden wire would. Prints "OK wire<n>" or
        "FAIL wire<n>: reason" per wire and "OK hidden" or "FAIL hidden: ...".
"""
import json
import sys
from collections import deque

import numpy as np
from PIL import Image

f32 = np.float32


def drop_ids(data):
    top = f32(data["top"])
    slot = f32(data["slot"])
    out = []
    for y in data["heights"]:
        x = (top - slot / f32(2.0) - f32(y)) / slot / f32(2.0)
        # np.round would take halves to even; the menu takes them away from
        # zero. In float64, where adding the half cannot round.
        x = float(x)
        rounded = np.sign(x) * np.floor(abs(x) + 0.5)
        out.append(int(min(max(rounded, 0.0), 9.0)))
    return out


def spline(data):
    cx, cy = data["wire"]["centre"]
    w, h = data["wire"]["half"]
    bottom = cy - h
    lines = []
    for row, (ex, ey) in zip(data["rows"], data["ends"]):
        v0 = 1.0 - (row - bottom) / (2.0 * h)
        u1 = (ex - (cx - w)) / (2.0 * w)
        v1 = 1.0 - (ey - bottom) / (2.0 * h)
        lines.append("%.9g %.9g %.9g" % (v0, v1, u1))
    return lines


def curve_y(start, end, x):
    t = np.clip((x - start[0]) / max(end[0] - start[0], 1e-9), 0.0, 1.0)
    return start[1] + (end[1] - start[1]) * (3 * t * t - 2 * t * t * t)


def check_wires(data):
    picture = np.asarray(Image.open(data["picture"]).convert("RGB")).astype(float)
    x0, y0, x1, y1 = [int(v) for v in data["quad"]]
    region = picture[y0:y1, x0:x1]
    # Most of the quad is the menu's background.
    background = np.median(region.reshape(-1, 3), axis=0)
    ink = np.zeros(picture.shape[:2], dtype=bool)
    ink[y0:y1, x0:x1] = np.abs(region - background).max(axis=2) > 40
    h, w = ink.shape
    wires = data["wires"]
    results = []

    def near_ink(x, y, radius):
        xs = slice(max(0, int(x) - radius), min(w, int(x) + radius + 1))
        ys = slice(max(0, int(y) - radius), min(h, int(y) + radius + 1))
        found = np.argwhere(ink[ys, xs])
        if len(found) == 0:
            return None
        return int(found[0][1] + xs.start), int(found[0][0] + ys.start)

    for n, wire in enumerate(wires, 1):
        start, end, radius = wire["start"], wire["end"], wire["endRadius"]
        seed = near_ink(start[0] + 2, start[1], 3)
        if seed is None:
            results.append("FAIL wire%d: no ink at its row's height %r at the quad's left edge" % (n, start))
            continue
        seen = np.zeros_like(ink)
        queue = deque([seed])
        seen[seed[1], seed[0]] = True
        while queue:
            x, y = queue.popleft()
            for dx in (-1, 0, 1):
                for dy in (-1, 0, 1):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < w and 0 <= ny < h and ink[ny, nx] and not seen[ny, nx]:
                        seen[ny, nx] = True
                        queue.append((nx, ny))
        ys, xs = np.nonzero(seen)
        if np.hypot(xs - end[0], ys - end[1]).min() > 2:
            results.append("FAIL wire%d: its ink from %r does not reach the end point at %r" % (n, start, end))
            continue
        problem = None
        for other_n, other in enumerate(wires, 1):
            if other_n != n and np.hypot(xs - other["start"][0], ys - other["start"][1]).min() <= 3:
                problem = "its ink runs into wire%d's start" % other_n
        # Along the way the ink follows the curve: at each of these columns
        # it covers the curve's height within 2 pixels.
        for x in np.linspace(start[0] + 4, end[0] - radius - 2, 12):
            column = ys[np.abs(xs - int(round(x))) == 0]
            want = curve_y(start, end, x)
            if len(column) == 0 or np.abs(column - want).min() > 2.0:
                problem = "at x %d its ink is at %s, the curve at %.1f" % (
                    int(round(x)), sorted(set(column.tolist()))[:6], want)
                break
        results.append("FAIL wire%d: %s" % (n, problem) if problem else "OK wire%d" % n)

    stray = [p for p in data.get("hidden", []) if near_ink(p[0] + 2, p[1], 3) is not None]
    results.append("FAIL hidden: ink where hidden wires would start: %r" % stray if stray else "OK hidden")
    return results


def main(argv):
    data = json.load(sys.stdin)
    if argv[1] == "drops":
        print(" ".join(str(i) for i in drop_ids(data)))
    elif argv[1] == "spline":
        print("\n".join(spline(data)))
    elif argv[1] == "wires":
        print("\n".join(check_wires(data)))
    else:
        print("unknown command " + argv[1])
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
