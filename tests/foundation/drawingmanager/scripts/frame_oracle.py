#!/usr/bin/python3
"""An independent model of the drawings' frame geometry and a judge of its
picture, for the frame tests.

A node is its 13 numbers joined by commas, as strokes_oracle.py takes it:
x,y,z,nx,ny,nz,r,g,b,size,id,command,mode. A STROKES file holds
  model M0,...,M15     the current project's model matrix, column by column
  scale S              its uniform scale
  stroke NODE;NODE;... one line per stroke, in slot order

  frame_oracle.py frame STROKES
      The frame one update builds: for each stroke
        "stroke I mode M indices 0 1 ... n-1" (M: the first node's mode)
      and per node
        "vertex I J x y z size nx ny nz r g b a"
      with position M x (p, 1), size S x size, orientation the upper-left
      3 x 3 of M times the node's (not renormalised), all worked in float64
      and rounded to float32 (printed "%.9g", NaN as "nan"); colour bytes the
      low eight bits of each component truncated toward zero, alpha 255.
  frame_oracle.py band CAMERA WITHOUT WITH STROKES
      One stroke, drawn as a ribbon into an RGBA8 (linear) target. The
      pixels that differ between the two frames WITHOUT and WITH (RGBA,
      bottom row first) are the stroke's; they are judged by
      tests/geometryrenderer/scripts/flatlitbrush_oracle.py's path check,
      with the stroke taken into the room by the model above and its lit
      colours stored as linear bytes (the target does not encode to sRGB):
      the pixels lie along the numpy-projected path no farther than half the
      projected brush, cover it from its first point to its last and not
      beyond, fill about the path's length times its width, and show the
      lighting of the brush program.
      CAMERA: SIZE EYE TARGET UP FOVY NEAR FAR.
  frame_oracle.py png RAW SIZE OUT
      RGBA bytes, bottom row first, written as an RGB PNG (PIL).
Prints one line per failure and exits 1 on any.
"""
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "geometryrenderer", "scripts"))
import flatlitbrush_oracle as brush  # noqa: E402

F32 = np.float32


def read_strokes(path):
    model = np.identity(4)
    scale = 1.0
    strokes = []
    with open(path) as f:
        for raw in f:
            words = raw.split()
            if not words:
                continue
            if words[0] == "model":
                model = np.array([float(v) for v in words[1].split(",")], dtype=np.float64).reshape(4, 4).T
            elif words[0] == "scale":
                scale = float(words[1])
            elif words[0] == "stroke":
                nodes = []
                for text in (words[1].split(";") if len(words) > 1 and words[1] != "-" else []):
                    v = text.split(",")
                    nodes.append({
                        "position": np.array([float(x) for x in v[0:3]]),
                        "normal": np.array([float(x) for x in v[3:6]]),
                        "colour": [float(x) for x in v[6:9]],
                        "size": float(v[9]),
                        "mode": int(v[12]),
                    })
                strokes.append(nodes)
    return model, scale, strokes


def colour_byte(component):
    # toward zero, then the low eight bits (Python's ints are exact)
    return int(math.trunc(component)) & 0xFF


def room_vertex(model, scale, node):
    with np.errstate(invalid="ignore"):
        position = (model[:3, :3] @ node["position"] + model[:3, 3]).astype(F32)
        normal = (model[:3, :3] @ node["normal"]).astype(F32)
    size = F32(scale * node["size"])
    return position, size, normal, [colour_byte(c) for c in node["colour"]] + [255]


def text(v):
    return "nan" if math.isnan(v) else "%.9g" % v


def cmd_frame(path):
    model, scale, strokes = read_strokes(path)
    for i, nodes in enumerate(strokes):
        if not nodes:
            continue
        print("stroke %d mode %d indices %s" % (i, nodes[0]["mode"], " ".join(str(k) for k in range(len(nodes)))))
        for j, node in enumerate(nodes):
            position, size, normal, colour = room_vertex(model, scale, node)
            numbers = [text(float(x)) for x in list(position) + [size] + list(normal)]
            print("vertex %d %d %s %s" % (i, j, " ".join(numbers), " ".join(str(c) for c in colour)))
    return 0


def linear_bytes(v):
    return np.round(np.clip(v, 0.0, 1.0) * 255.0)


def cmd_band(args):
    view = brush.View(args[0:7])
    size = view.size
    without = np.fromfile(args[7], dtype=np.uint8).reshape(size, size, 4)
    with_stroke = np.fromfile(args[8], dtype=np.uint8).reshape(size, size, 4)
    model, scale, strokes = read_strokes(args[9])
    if len(strokes) != 1 or not strokes[0]:
        print("band takes one stroke with nodes")
        return 1
    nodes = strokes[0]
    rows = []
    for node in nodes:
        position, width, normal, colour = room_vertex(model, scale, node)
        rows.append(list(position) + [width] + list(normal) + colour[:3])
    p = np.array(rows, dtype=np.float64)
    stroke = {"mode": nodes[0]["mode"], "pos": p[:, 0:3], "size": p[:, 3], "orient": p[:, 4:7],
              "colour": p[:, 7:10]}
    changed = np.any(without[:, :, :3] != with_stroke[:, :, :3], axis=2)
    picture = np.where(changed[:, :, None], with_stroke, 0).astype(np.uint8)
    # The target keeps linear light: the lit colours are stored as they are.
    brush.encode = linear_bytes
    failures = []
    brush.path(view, picture, [stroke], failures)
    for line in failures[:50]:
        print(line)
    return 1 if failures else 0


def cmd_png(args):
    from PIL import Image
    size = int(args[1])
    pixels = np.fromfile(args[0], dtype=np.uint8).reshape(size, size, 4)
    Image.fromarray(pixels[::-1, :, :3]).save(args[2])
    return 0


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    command, rest = sys.argv[1], sys.argv[2:]
    if command == "frame":
        return cmd_frame(rest[0])
    if command == "band" and len(rest) == 10:
        return cmd_band(rest)
    if command == "png" and len(rest) == 3:
        return cmd_png(rest)
    sys.exit(__doc__)


if __name__ == "__main__":
    sys.exit(main())
