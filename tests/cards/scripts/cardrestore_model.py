#!/usr/bin/python3
"""Oracles of the card restore tests, each reading a JSON request file.

  view      the viewer's turn and move onto a card's view, in numpy (float64):
            per case the world angle, the world translation and the camera
            direction after the restore.
  settings  whether two render setting texts hold the same JSON document.
  picture   a stored card's picture (Base64 PNG, decoded by PIL) against a
            raw render (rows bottom-up, as the engine keeps them): the share
            of pixels whose channels all lie within `tolerance` levels, over
            the whole picture and over the pixels lit in either one.
"""
import base64
import io
import json
import sys

import numpy as np
from PIL import Image


def quat_matrix(q):
    x, y, z, w = (float(v) for v in q)
    n = np.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def rot_z(a):
    c, s = np.cos(a), np.sin(a)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def view(case):
    angle = float(case["angle"])
    shift = np.array(case["shift"], dtype=float)
    head = np.array(case["head"], dtype=float)
    # Column-major, as GLM keeps a matrix.
    pose = np.array(case["pose"], dtype=float).reshape(4, 4).T[:3, :3]
    position = np.array(case["user_position"], dtype=float)
    r = quat_matrix(case["user_rotation"])

    d = rot_z(angle) @ pose @ np.array([0.0, 0.0, -1.0])
    h0 = np.arctan2(d[1], d[0])
    f = -r[:, 2]
    h1 = np.arctan2(f[1], f[0])
    turned = angle + (h1 - h0)
    head_world = rot_z(turned) @ head + shift
    translation = position - head_world + shift
    return {"angle": turned, "translation": translation.tolist(), "direction": f.tolist()}


def picture(request):
    png = base64.b64decode(request["card_png_base64"])
    card = np.asarray(Image.open(io.BytesIO(png)).convert("RGB"), dtype=np.int16)
    w, h, c = request["width"], request["height"], request["channels"]
    with open(request["raw"], "rb") as f:
        raw = np.frombuffer(f.read(), dtype=np.uint8)
    render = np.flipud(raw.reshape(h, w, c)[:, :, :3]).astype(np.int16)
    if card.shape != render.shape:
        return {"shape_ok": False, "card_shape": list(card.shape), "render_shape": list(render.shape)}
    close = np.all(np.abs(card - render) <= request["tolerance"], axis=2)
    lit = np.any(card > 8, axis=2)
    either = lit | np.any(render > 8, axis=2)
    lit_close = float(close[either].mean()) if either.any() else 0.0
    return {"shape_ok": True, "close_fraction": float(close.mean()), "lit_fraction": float(lit.mean()),
            "lit_close_fraction": lit_close,
            "max_difference": int(np.abs(card - render).max())}


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command == "view":
        print(json.dumps({"cases": [view(c) for c in request["cases"]]}))
    elif command == "settings":
        print(json.dumps({"equal": [json.loads(a) == json.loads(b) for a, b in request["pairs"]]}))
    elif command == "picture":
        print(json.dumps(picture(request)))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
