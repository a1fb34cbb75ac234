#!/usr/bin/python3
"""The tablet's screen test, readout texts and whiteboard, modelled with numpy.

Commands (each reads a JSON request file and prints a JSON answer):
  intersect  {"cases": [{"origin", "direction", "rotation" (16 floats, column
             by column), "position", "scale"}]} -> per case {"hit", "t", "u",
             "v", "edge", "slack"}; edge is how far the hit point lies from the nearest
             border of the accepted area, or the facing from its threshold
             (in metres or facing units), so that a case at float rounding
             distance from a border can be told apart; slack bounds how far
             float32 arithmetic may move the hit point (metres).
  canvas     {"width", "height", "strokes": [[x1, y1, x2, y2, r, g, b, a,
             radius] | "clear"]} -> {"pixels": rgba bytes row by row, from
             texel row 0} following docs/whiteboard.md.
  point      {"cases": [{"u", "v", "width", "height"}]} -> per case [x, y].
  dot        {"u", "v", "width", "height"} (the panel's pixels) -> {"centre":
             [x, y] in pixels from the bottom-left corner, "half": [hx, hy]}:
             where the pointer's dot lands in the panel's target.
  screen     {"models": widget_models.json, "transform", "view",
             "projection" (16 floats each, column by column), "width",
             "height", "uv": [[u, v], ...]} -> {"corners": the "Screen"
             quad's corners in the eye's pixels (y up; lower left, lower
             right, upper right, upper left), "points": the room point of
             each (u, v), "front": the screen's outward normal}.
"""
import json
import sys

import numpy as np

BOX = np.array([0.46, 0.03, 0.32])
BORDER = np.array([0.0225, 0.0, 0.01])
PANEL_HEIGHT = 520.0


def unit(v):
    return v / np.linalg.norm(v)


def intersect(case):
    o = np.array(case['origin'], dtype=np.float64)
    d = unit(np.array(case['direction'], dtype=np.float64))
    r = np.array(case['rotation'], dtype=np.float64).reshape(4, 4).T[:3, :3]
    p = np.array(case['position'], dtype=np.float64)
    s = float(case['scale'])
    a, b, n = unit(r @ [1, 0, 0]), unit(r @ [0, 0, 1]), unit(r @ [0, 1, 0])
    origin = p + s * (BORDER[0] * a + BORDER[2] * b)
    width = s * (BOX[0] - 2 * BORDER[0])
    height = s * (BOX[2] - 2 * BORDER[2])
    margin = s * 0.5 * BORDER[0]
    den = float(d @ n)
    miss = {'hit': False, 't': 0.0, 'u': 0.0, 'v': 0.0}
    if not den > 1e-5:
        return dict(miss, edge=abs(den - 1e-5), slack=0.0)
    t = float((origin - o) @ n) / den
    if t < 0:
        return dict(miss, edge=abs(t), slack=0.0)
    # How far float32 arithmetic may move the hit point: rounding of the
    # plane distance grows as the ray grazes the screen.
    slack = 1e-6 * (1.0 + float(np.linalg.norm(origin - o)) + float(np.linalg.norm(o))) / den
    q = o + t * d
    along = float((q - origin) @ a)
    up = float((q - origin) @ b)
    edge = min(abs(along + margin), abs(along - width - margin), abs(up), abs(up - height), abs(t),
               abs(den - 1e-5))
    if -margin < along < width + margin and 0 < up < height:
        return {'hit': True, 't': t, 'u': 2 * along / width - 1, 'v': 2 * up / height - 1, 'edge': edge,
                'slack': slack, 'width': width, 'height': height}
    return dict(miss, edge=edge, slack=slack)


def point(case):
    w, h = float(case['width']), float(case['height'])
    u, v = np.float32(case['u']), np.float32(case['v'])
    stretch = np.float32(PANEL_HEIGHT) / np.float32(PANEL_HEIGHT - 75)
    x = np.float32(w) * (np.float32(0.4725) * u + np.float32(0.5))
    y = np.float32(h) * (np.float32(1) - stretch * (v + np.float32(1)) * np.float32(0.5))
    return [int(x), int(y)]


def dot(request):
    w, h = float(request['width']), float(request['height'])
    u, v = float(request['u']), float(request['v'])
    # The panel's x runs over -w/h .. w/h; the pointer's position p = (w/h u,
    # v) goes through the 2D transform of the dots: x scaled by 0.945 h/w.
    p = np.array([w / h * u, v])
    place = np.array([[0.1 * h / w, 0, 0.945 * h / w * p[0]], [0, 0.1, p[1]], [0, 0, 1]])
    centre_ndc = place @ [0, 0, 1]
    corner_ndc = place @ [1, 1, 1]
    to_pixels = np.array([w / 2, h / 2])
    centre = (centre_ndc[:2] + 1) * to_pixels
    half = (corner_ndc[:2] - centre_ndc[:2]) * to_pixels
    return {'centre': [float(c) for c in centre], 'half': [float(c) for c in half]}


def canvas(request):
    w, h = int(request['width']), int(request['height'])
    pixels = np.zeros((h, w, 4), dtype=np.uint8)
    # Texel centres.
    ys, xs = np.mgrid[0:h, 0:w].astype(np.float64) + 0.5
    for stroke in request['strokes']:
        if stroke == 'clear':
            pixels[:, :] = 255
            continue
        x1, y1, x2, y2, red, green, blue, alpha, radius = stroke
        p1 = np.array([x1, y1], dtype=np.float64) + 0.5
        p2 = np.array([x2, y2], dtype=np.float64) + 0.5
        seg = p2 - p1
        length2 = float(seg @ seg)
        px, py = xs - p1[0], ys - p1[1]
        if length2 > 0:
            k = np.clip((px * seg[0] + py * seg[1]) / length2, 0.0, 1.0)
        else:
            k = np.zeros_like(px)
        dx, dy = px - k * seg[0], py - k * seg[1]
        inside = dx * dx + dy * dy <= (radius + 0.5) ** 2
        pixels[inside] = [red, green, blue, alpha]
    return {'pixels': [int(v) for v in pixels.reshape(-1)]}


def screen(request):
    """The "Screen" quad's corners (the widget generator's JSON, lower left,
    lower right, upper right, upper left) through the tablet's transform
    and the eye's view and projection (16 numbers each, column by column)
    into the eye's pixels (y up), and the room point of the panel's (u, v)
    per entry of "uv"."""
    with open(request['models']) as f:
        parts = json.load(f)['models/Tablet/Tablet.bdae']
    quad = np.array(next(p for p in parts if p['name'] == 'Screen')['vertices'], dtype=np.float64)
    transform = np.array(request['transform'], dtype=np.float64).reshape(4, 4).T
    view = np.array(request['view'], dtype=np.float64).reshape(4, 4).T
    projection = np.array(request['projection'], dtype=np.float64).reshape(4, 4).T
    w, h = float(request['width']), float(request['height'])

    def room(local):
        return (transform @ np.append(local, 1.0))[:3]

    pixels = []
    for corner in quad:
        clip = projection @ view @ np.append(room(corner), 1.0)
        ndc = clip[:3] / clip[3]
        pixels.append([(ndc[0] + 1) * 0.5 * w, (ndc[1] + 1) * 0.5 * h])
    ll, lr, ur, ul = quad
    points = []
    for u, v in request.get('uv', []):
        s, t = (u + 1) * 0.5, (v + 1) * 0.5
        points.append(room(ll + s * (lr - ll) + t * (ul - ll)).tolist())
    normal = transform[:3, :3] @ np.array([0.0, -1.0, 0.0])
    return {'corners': pixels, 'points': points, 'front': (normal / np.linalg.norm(normal)).tolist()}


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command == 'intersect':
        answer = {'cases': [intersect(c) for c in request['cases']]}
    elif command == 'point':
        answer = {'cases': [point(c) for c in request['cases']]}
    elif command == 'dot':
        answer = dot(request)
    elif command == 'canvas':
        answer = canvas(request)
    elif command == 'screen':
        answer = screen(request)
    else:
        raise SystemExit('unknown command ' + command)
    json.dump(answer, sys.stdout)


if __name__ == '__main__':
    main()
