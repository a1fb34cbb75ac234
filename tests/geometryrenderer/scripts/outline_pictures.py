#!/usr/bin/python3
"""Judges frames of an opened project for its box outlines, with its own
numpy camera: look-at and perspective from the eye, target, up, field of
view and clip planes, times the project's model matrix (column-major).
Frames are raw RGBA, rows bottom first, `size` square.

  outline_pictures.py bricks CASE.json
      CASE: camera, "model", "boxes" (the drawn bricks' [min, max]), "cube"
      (the fractions [f0, f1] of each brick along every axis between which
      it holds data), "on" and "off" (frames with the brick outlines on and
      off), "png" (where to write the "on" frame). The outlines are the
      pixels where on and off differ: every one lies within 2.5 pixels of a
      projected edge of a drawn brick, and along the projected edges 90% of
      the samples have one within 1.5 pixels. Every lit pixel of the off
      frame lies within 2 pixels of a projected cube of data.

  outline_pictures.py dashes CASE.json
      CASE: camera, "model", "box" [min, max], "dash" (in room units),
      "colour" (RGB), "frame", "png", "drawn" (true or false). The box's
      twelve edges dashed from their first corners (corners 0..7 as
      c0 = min, c1 = (x1, y0, z0), c2 = (x1, y1, z0), c3 = (x0, y1, z0) and
      the same at z1; edges 0-1 1-2 2-3 3-0 4-5 5-6 6-7 7-4 0-4 1-5 2-6
      3-7), dashes and gaps of "dash" room units. Drawn: the middle of
      every dash has a pixel of the colour's hue within 2 pixels and the
      middle of every gap none within 1 pixel (samples near another edge's
      projection or outside the frame are left out); not drawn: no middle
      has one.

Prints "ok" or one line per disagreement (exit 1).
"""
import json
import math
import sys

import numpy as np
from PIL import Image

EDGES = [(0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7)]


def look_at(eye, target, up):
    f = target - eye
    f = f / np.linalg.norm(f)
    s = np.cross(f, up)
    s = s / np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.identity(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def perspective(fov, near, far):
    t = 1.0 / math.tan(math.radians(fov) / 2)
    m = np.zeros((4, 4))
    m[0, 0] = m[1, 1] = t
    m[2, 2] = (far + near) / (near - far)
    m[2, 3] = 2 * far * near / (near - far)
    m[3, 2] = -1.0
    return m


class Camera:
    def __init__(self, case):
        self.size = case["size"]
        view = look_at(np.array(case["eye"], float), np.array(case["target"], float), np.array(case["up"], float))
        model = np.array(case["model"], float).reshape(4, 4).T
        self.clip = perspective(case["fov"], case["near"], case["far"]) @ view @ model

    def pixel(self, p):
        """Window x, y (rows from the bottom) of a model point, or None
        behind the eye."""
        c = self.clip @ np.append(np.asarray(p, float), 1.0)
        if c[3] <= 1e-9:
            return None
        return np.array([(c[0] / c[3] + 1) * 0.5 * self.size, (c[1] / c[3] + 1) * 0.5 * self.size])


def corners(lo, hi):
    return [np.array([hi[0] if i in (1, 2, 5, 6) else lo[0], hi[1] if i in (2, 3, 6, 7) else lo[1],
                      hi[2] if i >= 4 else lo[2]], float) for i in range(8)]


def load(path, size):
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != size * size * 4:
        raise SystemExit("%s: %d bytes, not %d" % (path, data.size, size * size * 4))
    return data.reshape(size, size, 4)[:, :, :3].astype(int)


def save_png(frame, path):
    Image.fromarray(np.flipud(frame).astype(np.uint8), "RGB").save(path)


def segment_distance(points, a, b):
    """Distances of (n, 2) points to the segment a-b."""
    d = b - a
    length2 = float(d @ d)
    t = np.clip(((points - a) @ d) / length2, 0.0, 1.0) if length2 > 0 else np.zeros(len(points))
    nearest = a + t[:, None] * d
    return np.linalg.norm(points - nearest, axis=1)


def near_mask(mask, p, radius):
    x, y = p
    size = mask.shape[0]
    r = int(math.ceil(radius))
    rows = slice(max(0, int(y) - r - 1), min(size, int(y) + r + 2))
    columns = slice(max(0, int(x) - r - 1), min(size, int(x) + r + 2))
    ys, xs = np.mgrid[rows, columns]
    if ys.size == 0:
        return False
    # Pixel centres at +0.5.
    close = (xs + 0.5 - x) ** 2 + (ys + 0.5 - y) ** 2 <= radius * radius
    return bool(np.any(mask[ys[close], xs[close]]))


def inside(p, size, margin=2):
    return p is not None and margin <= p[0] < size - margin and margin <= p[1] < size - margin


def bricks(case):
    camera = Camera(case)
    size = case["size"]
    on, off = load(case["on"], size), load(case["off"], size)
    save_png(on, case["png"])
    differ = np.any(np.abs(on - off) > 2, axis=2)
    segments = []
    for lo, hi in case["boxes"]:
        c = corners(lo, hi)
        for i, j in EDGES:
            a, b = camera.pixel(c[i]), camera.pixel(c[j])
            if a is None or b is None:
                return ["an edge of the brick %s-%s lies behind the eye" % (lo, hi)]
            segments.append((a, b))
    problems = []
    ys, xs = np.nonzero(differ)
    if len(xs) == 0:
        return ["the frames with and without the outlines are the same"]
    centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
    nearest = np.min(np.stack([segment_distance(centres, a, b) for a, b in segments]), axis=0)
    stray = nearest > 2.5
    if np.any(stray):
        k = int(np.argmax(nearest))
        problems.append("%d changed pixels lie away from every projected edge (the farthest at column %d row %d, "
                        "%.1f pixels off)" % (int(np.sum(stray)), xs[k], ys[k], nearest[k]))
    samples = hits = 0
    for a, b in segments:
        steps = max(2, int(np.linalg.norm(b - a) / 2))
        for t in np.linspace(0.05, 0.95, steps):
            p = a + (b - a) * t
            if not inside(p, size):
                continue
            samples += 1
            hits += near_mask(differ, p, 1.5)
    if samples == 0:
        return problems + ["no edge is in the frame"]
    if hits < 0.9 * samples:
        problems.append("only %d of %d samples along the projected edges are outlined" % (hits, samples))
    # Without the outlines the frame holds the data alone: every lit pixel
    # lies on the projection of a brick's cube of data.
    hulls = []
    f0, f1 = case["cube"]
    for lo, hi in case["boxes"]:
        lo, hi = np.array(lo, float), np.array(hi, float)
        c = corners(lo + (hi - lo) * f0, lo + (hi - lo) * f1)
        hulls.append(hull([camera.pixel(p) for p in c]))
    ys, xs = np.nonzero(np.max(off, axis=2) > 3)
    if len(xs) == 0:
        problems.append("the frame without the outlines shows no data")
    else:
        centres = np.stack([xs + 0.5, ys + 0.5], axis=1)
        away = np.min(np.stack([polygon_distance(centres, h) for h in hulls]), axis=0)
        if np.any(away > 2.0):
            k = int(np.argmax(away))
            problems.append("without the outlines %d lit pixels lie off the data (the farthest at column %d row %d, "
                            "%.1f pixels off)" % (int(np.sum(away > 2.0)), xs[k], ys[k], away[k]))
    return problems


def hull(points):
    """The convex hull of 2D points, counter-clockwise."""
    pts = sorted({(float(p[0]), float(p[1])) for p in points})
    if len(pts) < 3:
        return np.array(pts)

    def cross(o, a, b):
        return (a[0] - o[0]) * (b[1] - o[1]) - (a[1] - o[1]) * (b[0] - o[0])

    lower, upper = [], []
    for p in pts:
        while len(lower) >= 2 and cross(lower[-2], lower[-1], p) <= 0:
            lower.pop()
        lower.append(p)
    for p in reversed(pts):
        while len(upper) >= 2 and cross(upper[-2], upper[-1], p) <= 0:
            upper.pop()
        upper.append(p)
    return np.array(lower[:-1] + upper[:-1])


def polygon_distance(points, polygon):
    """Distances of (n, 2) points to a convex counter-clockwise polygon, 0
    inside."""
    n = len(polygon)
    edges = [(polygon[i], polygon[(i + 1) % n]) for i in range(n)]
    distance = np.min(np.stack([segment_distance(points, a, b) for a, b in edges]), axis=0)
    within = np.ones(len(points), bool)
    for a, b in edges:
        within &= (b[0] - a[0]) * (points[:, 1] - a[1]) - (b[1] - a[1]) * (points[:, 0] - a[0]) >= 0
    return np.where(within, 0.0, distance)


def hue_mask(frame, colour):
    """Pixels lit in the colour's hue: each component its share of the
    brightest within 40 levels, the brightest above 30."""
    colour = np.array(colour, float)
    top = frame.max(axis=2).astype(float)
    want = colour[None, None, :] * (top / colour.max())[:, :, None]
    return (top > 30) & np.all(np.abs(frame - want) <= 40, axis=2)


def dashes(case):
    camera = Camera(case)
    size = case["size"]
    frame = load(case["frame"], size)
    save_png(frame, case["png"])
    lit = hue_mask(frame, case["colour"])
    model = np.array(case["model"], float).reshape(4, 4).T
    c = corners(*case["box"])
    projected = [(camera.pixel(c[i]), camera.pixel(c[j])) for i, j in EDGES]
    problems = []
    checked = {"dash": 0, "gap": 0}
    for e, (i, j) in enumerate(EDGES):
        a, b = c[i], c[j]
        room = np.linalg.norm(model[:3, :3] @ (b - a))
        s = 0.0
        pieces = []
        while s < room:
            pieces.append(("dash", s, min(s + case["dash"], room)))
            if s + case["dash"] < room:
                pieces.append(("gap", s + case["dash"], min(s + 2 * case["dash"], room)))
            s += 2 * case["dash"]
        for kind, s0, s1 in pieces:
            p = camera.pixel(a + (b - a) * (0.5 * (s0 + s1) / room))
            q0, q1 = camera.pixel(a + (b - a) * (s0 / room)), camera.pixel(a + (b - a) * (s1 / room))
            if not inside(p, size, 4) or np.linalg.norm(q1 - q0) < 8:
                continue
            others = [segment_distance(p[None, :], u, v)[0] for k, (u, v) in enumerate(projected) if k != e]
            if others and min(others) < 8:
                continue
            checked[kind] += 1
            if case["drawn"]:
                if kind == "dash" and not near_mask(lit, p, 2.0):
                    problems.append("edge %d-%d: no dash at %.3f of %.3f room units" % (i, j, 0.5 * (s0 + s1), room))
                if kind == "gap" and near_mask(lit, p, 1.0):
                    problems.append("edge %d-%d: drawn in the gap at %.3f" % (i, j, 0.5 * (s0 + s1)))
            elif near_mask(lit, p, 2.0):
                problems.append("edge %d-%d: still drawn at %.3f" % (i, j, 0.5 * (s0 + s1)))
    if checked["dash"] < 6 or (case["drawn"] and checked["gap"] < 4):
        problems.append("too few places to look at: %s" % checked)
    return problems


def main(argv):
    if len(argv) != 3 or argv[1] not in ("bricks", "dashes"):
        print(__doc__)
        return 2
    with open(argv[2]) as f:
        case = json.load(f)
    problems = bricks(case) if argv[1] == "bricks" else dashes(case)
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
