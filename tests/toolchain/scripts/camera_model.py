#!/usr/bin/python3
"""numpy model of what the camera tool draws, and PIL's reading of its
photos.

  camera_model.py frame REQUEST.json
  camera_model.py flash REQUEST.json
  camera_model.py png REQUEST.json    (or without the command)

frame, flash: REQUEST {"angle": a, "translation": [3], "pose": [16 numbers,
  column-major], "head": [3]}: the room is turned by a about +z and moved
  by translation (a room point p is at Rz(a) p + translation); the viewer's
  tracked orientation is pose and the head is at head, both in room space.
  H = the head in the world, W = Rz(a) pose (its columns c0, c1, c2).
  frame: the camera's view frame. P is the perspective projection of a
    vertical field of view of 60 degrees, aspect 1.6, near 0.07, far 100
    (OpenGL's form); each corner (x, y, z) of the cube [-1, 1]^3 (z, then
    y, then x, -1 first) is inv(P) (corner, 1) divided by its w, then
    moved by translate(H) W. Prints {"strips": [[point, ...], ...]}: the
    near rectangle 0, 1, 3, 2, 0 and the edges 0-4, 1-5, 3-7, 2-6.
  flash: the flash quad's centre C = H - 0.525 c2 and its three corners
    C + 0.25 (sx cos d c0 + sy sin d c1) for (sx, sy) = (-1, -1), (1, -1),
    (-1, 1), d the diagonal angle of a 16:9 rectangle. Prints
    {"corners": [[x, y, z], ...]}.

png: REQUEST {"cases": [{"name", "png", "raw", "width", "height",
  "stride"}]}: "raw" holds an RGB8 raster (rows of "stride" bytes, row 0 the
  bottom of the picture). PIL opens the PNG; prints {"cases": [{"name",
  "verdict"}]}, verdict "OK" when it is a width x height RGB picture whose
  first row is the raster's last, and so on, else what differs.
"""
import json
import math
import sys

import numpy as np


def rz(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.eye(4)
    m[0, 0], m[0, 1], m[1, 0], m[1, 1] = c, -s, s, c
    return m


def room(request):
    turn = rz(float(request["angle"]))
    pose = np.array(request["pose"], dtype=float).reshape(4, 4).T
    head = np.append(np.array(request["head"], dtype=float), 1.0)
    h = (turn @ head)[:3] + np.array(request["translation"], dtype=float)
    return h, turn @ pose


def perspective(fovy, aspect, near, far):
    f = 1.0 / math.tan(fovy / 2.0)
    p = np.zeros((4, 4))
    p[0, 0] = f / aspect
    p[1, 1] = f
    p[2, 2] = (far + near) / (near - far)
    p[2, 3] = 2.0 * far * near / (near - far)
    p[3, 2] = -1.0
    return p


def frame(request):
    h, w = room(request)
    x = np.eye(4)
    x[:3, 3] = h
    x = x @ w
    inverse = np.linalg.inv(perspective(math.radians(60.0), 1.6, 0.07, 100.0))
    corners = []
    for z in (-1, 1):
        for y in (-1, 1):
            for xx in (-1, 1):
                p = inverse @ np.array([xx, y, z, 1.0])
                p = p / p[3]
                corners.append((x @ p)[:3].tolist())
    strips = [[corners[i] for i in (0, 1, 3, 2, 0)]]
    strips += [[corners[a], corners[b]] for a, b in ((0, 4), (1, 5), (3, 7), (2, 6))]
    return {"strips": strips}


def flash(request):
    h, w = room(request)
    c0, c1, c2 = w[:3, 0], w[:3, 1], w[:3, 2]
    centre = h - 1.5 * 0.35 * c2
    d = math.atan2(9.0, 16.0)
    return {"corners": [(centre + 0.25 * (sx * math.cos(d) * c0 + sy * math.sin(d) * c1)).tolist()
                        for sx, sy in ((-1, -1), (1, -1), (-1, 1))]}


def png_case(case):
    from PIL import Image
    width, height, stride = int(case["width"]), int(case["height"]), int(case["stride"])
    with open(case["raw"], "rb") as f:
        raw = np.frombuffer(f.read(), dtype=np.uint8)
    if raw.size != stride * height:
        return "the raster holds %d bytes, not %d" % (raw.size, stride * height)
    rows = raw.reshape(height, stride)[:, :width * 3].reshape(height, width, 3)
    want = rows[::-1]
    with Image.open(case["png"]) as image:
        if image.format != "PNG":
            return "not a PNG but %s" % image.format
        if image.mode != "RGB":
            return "mode %s, not RGB" % image.mode
        if image.size != (width, height):
            return "size %s, not %s" % (image.size, (width, height))
        got = np.asarray(image)
    if not np.array_equal(got, want):
        bad = np.argwhere(np.any(got != want, axis=2))
        y, x = bad[0]
        return "%d pixels differ, first at row %d column %d: %s, not %s" % (
            len(bad), y, x, got[y, x].tolist(), want[y, x].tolist())
    return "OK"


def main():
    # The case runner gives no command: the PNG readings.
    command, path = (sys.argv[1], sys.argv[2]) if len(sys.argv) == 3 else ("png", sys.argv[1])
    with open(path) as f:
        request = json.load(f)
    if command == "frame":
        out = frame(request)
    elif command == "flash":
        out = flash(request)
    elif command == "png":
        out = {"cases": [{"name": c["name"], "verdict": png_case(c)} for c in request["cases"]]}
    else:
        sys.exit("unknown command " + command)
    print(json.dumps(out))


if __name__ == "__main__":
    main()
