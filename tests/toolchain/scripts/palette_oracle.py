#!/usr/bin/python3
"""Checks the colour menus' palette that every menu handler reports.

  palette_oracle.py MANIFEST

MANIFEST is a JSON object {"handlers": {CLASS: {"names": [...],
"values": [[r, g, b, a], ...]}}}. The palette is seven colours given as
8-bit integer triples, each component divided by 255 in 32-bit floats, alpha
1, with the names Red, Orange, Yellow, Green, Cyan, Blue and Violet in that
order. Prints "OK CLASS" or "FAIL CLASS: reason" for every handler.
"""
import json
import sys

import numpy as np

NAMES = ["Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"]
RGB = [(200, 10, 10), (215, 120, 60), (200, 200, 10), (40, 160, 40), (0, 150, 200), (30, 30, 150), (140, 80, 215)]
TOLERANCE = 1e-7


def expected_values():
    rgb = np.array(RGB, dtype=np.float32) / np.float32(255.0)
    alpha = np.ones((len(RGB), 1), dtype=np.float32)
    return np.hstack([rgb, alpha])


def verdict(entry):
    names = entry.get("names")
    if names != NAMES:
        return "names %r, expected %r" % (names, NAMES)
    values = np.array(entry.get("values"), dtype=np.float64)
    want = expected_values().astype(np.float64)
    if values.shape != want.shape:
        return "values of shape %s, expected %s" % (values.shape, want.shape)
    error = np.abs(values - want)
    worst = np.unravel_index(np.argmax(error), error.shape)
    if error[worst] > TOLERANCE:
        return "colour %d component %d is %.9g, expected %.9g" % (
            worst[0], worst[1], values[worst], want[worst])
    return None


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        manifest = json.load(handle)
    handlers = manifest.get("handlers", {})
    if not handlers:
        print("FAIL manifest: no handlers")
        return
    for name in sorted(handlers):
        problem = verdict(handlers[name])
        print("OK %s" % name if problem is None else "FAIL %s: %s" % (name, problem))


if __name__ == "__main__":
    main()
