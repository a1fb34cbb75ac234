#!/usr/bin/python3
"""A played world-state track seen in captures: the picture at the first key
frame's time against the one taken when it was added (PSNR), and the cut
planes halfway against the numpy blend of the two key frames' planes
(worldstate_model.blend_plane), with that picture against both key frames'.

Usage: playback_check.py request.json; prints one JSON document.
request: size, t0, t1, t (the blend's times), from and to (ten planes
[nx, ny, nz, d] each), planes (the ten planes of the room's world state at
t), added_first, added_second, first, half (raw RGB8 captures, bottom row
first, rows padded to 4 bytes), png_folder (optional: the captures as PNGs).
answer: psnr_first (dB, the played first against its added picture; 1000
for equal pictures), expected (the blended planes), plane_error (largest
difference), half_changed_from_first and half_changed_from_second (share
of pixels differing by more than 8 levels).
"""
import json
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from framepictures import read_rgb  # noqa: E402
from worldstate_model import blend_plane  # noqa: E402


def psnr(a, b):
    mse = float(np.mean((a - b) ** 2))
    return 1000.0 if mse == 0 else 10 * math.log10(255.0 ** 2 / mse)


def changed(a, b):
    return float((np.abs(a - b).max(axis=2) > 8).mean())


def main():
    with open(sys.argv[1]) as f:
        req = json.load(f)
    size = req["size"]
    pictures = {name: read_rgb(req[name], size) for name in ("added_first", "added_second", "first", "half")}
    expected = []
    for pf, po in zip(req["from"], req["to"]):
        expected.append(blend_plane(req["t0"], pf, req["t1"], po, req["t"]) if any(pf) and any(po) else list(pf))
    error = max(abs(a - e) for pa, pe in zip(req["planes"], expected) for a, e in zip(pa, pe))
    if req.get("png_folder"):
        from PIL import Image
        for name, picture in pictures.items():
            Image.fromarray(picture[::-1].astype(np.uint8)).save(os.path.join(req["png_folder"], name + ".png"))
    print(json.dumps({"psnr_first": psnr(pictures["first"], pictures["added_first"]),
                      "added_differ": changed(pictures["added_first"], pictures["added_second"]),
                      "expected": expected, "plane_error": error,
                      "half_changed_from_first": changed(pictures["half"], pictures["added_first"]),
                      "half_changed_from_second": changed(pictures["half"], pictures["added_second"])}))


if __name__ == "__main__":
    main()
