#!/usr/bin/python3
"""A numpy model of what the mesh review markers draw and where. Matrices
are 16 numbers column by column, points "x,y,z".

  review_model.py frame < JSON
      JSON: {"transform": 16 floats, "base": 16 floats (the mesh set's two
      matrices), "radiusMultiplier": R, "markers": [[x, y, z, colour],
      ...] (the list of the surface under review, in the surfaces' own
      space)}. Prints the frame as support/recordedframe.h reads it:
      {"vertices": [[x, y, z, size, r, g, b, a], ...], "points": [...],
      "lines": [], "billboards": []}: one glow point per marker of colour
      index 0 to 6 in list order at M @ (P, 1), M = TRANSFORM @ BASE
      (float64), of size float32 R x float32 0.005, in the review colour
      of its index with alpha 255; one close of points when the list is not
      empty.
  review_model.py placed TRANSFORM BASE pixels SIZE EYE TARGET UP FOVY NEAR FAR MODEL P1 [P2 ...]
      framepictures.py's pixels of M @ (P, 1) for each marker at P
  review_model.py png RAW SIZE OUT
      framepictures.py's png
"""
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
import framepictures  # noqa: E402

# The review colours by index; the tool's eraser (7) and every other index
# are never drawn.
REVIEW_COLOURS = [(240, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255),
                  (139, 0, 139)]
MARKER_RADIUS = np.float32(0.005)


def model_matrix(transform, base):
    return framepictures.matrix(transform) @ framepictures.matrix(base)


def cmd_frame(request):
    m = model_matrix(request["transform"], request["base"])
    size = float(np.float32(request["radiusMultiplier"]) * MARKER_RADIUS)
    vertices = []
    for x, y, z, colour in request["markers"]:
        if not 0 <= colour < len(REVIEW_COLOURS):
            continue
        p = m @ np.array([x, y, z, 1.0])
        vertices.append([float(p[0]), float(p[1]), float(p[2]), size, *REVIEW_COLOURS[colour], 255])
    print(json.dumps({"vertices": vertices, "points": list(range(len(vertices))), "lines": [], "billboards": []}))


def cmd_placed(argv):
    m = model_matrix(argv[0].split(","), argv[1].split(","))
    rest = argv[3:]
    placed = []
    for text in rest[8:]:
        p = m @ np.append(np.array([float(v) for v in text.split(",")]), 1.0)
        placed.append("%.17g,%.17g,%.17g" % tuple(p[:3]))
    framepictures.cmd_pixels(rest[:8] + placed)


def main(argv):
    command = argv[1]
    if command == "frame":
        cmd_frame(json.load(sys.stdin))
    elif command == "placed" and argv[4] == "pixels":
        cmd_placed(argv[2:])
    elif command == "png":
        framepictures.cmd_png(argv[2:])
    else:
        raise SystemExit("unknown command: " + " ".join(argv[1:3]))


if __name__ == "__main__":
    main(sys.argv)
