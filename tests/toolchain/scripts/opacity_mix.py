#!/usr/bin/python3
"""Whether a surface drawn at opacity ALPHA over a background is numpy's
mix of the same surface drawn opaque and that background.

  opacity_mix.py REQUEST.json

REQUEST: {"opaque": RGBA file, "translucent": RGBA file, "size": N,
          "background": [r, g, b] (0 to 255), "alpha": a}
Prints {"covered": pixels the opaque picture covers (any channel more than
8 levels from the background), "worst": the largest difference of a
covered pixel of the translucent picture from a x opaque + (1 - a) x
background, "outside": the largest difference of an uncovered pixel from
the background}.
"""
import json
import sys

import numpy as np


def main(path):
    with open(path) as f:
        request = json.load(f)
    n = int(request["size"])
    opaque = np.fromfile(request["opaque"], dtype=np.uint8).reshape(n, n, 4)[:, :, :3].astype(np.float64)
    mixed = np.fromfile(request["translucent"], dtype=np.uint8).reshape(n, n, 4)[:, :, :3].astype(np.float64)
    background = np.asarray(request["background"], dtype=np.float64).reshape(1, 1, 3)
    a = float(request["alpha"])
    covered = np.any(np.abs(opaque - background) > 8.0, axis=2)
    want = a * opaque + (1.0 - a) * background
    error = np.max(np.abs(mixed - want), axis=2)
    outside = np.max(np.abs(mixed - background), axis=2)
    print(json.dumps({"covered": int(covered.sum()),
                      "worst": float(error[covered].max()) if covered.any() else -1.0,
                      "outside": float(outside[~covered].max()) if (~covered).any() else 0.0}))


if __name__ == "__main__":
    main(sys.argv[1])
