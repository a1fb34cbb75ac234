"""Where a floating card lands in the window, from the card's shape and a
pinhole camera, written with numpy from the card's description.

`python card_model.py request.json`, the request
{"card": {"position": [3], "frame": [16, column-major], "scale": s,
          "size": [w, h]},
 "camera": {"eye": [3], "forward": [3], "up": [3], "tanUp": t,
            "width": W, "height": H},
 "margin": fraction of the card kept clear of its edges, its quadrant
           borders and its rounded corners}
prints {"corners": [[x, y] x 4], "pixels": [[x, y, quadrant], ...]}:
window pixels (origin bottom left) whose centre sees the card's inside, with
the quadrant of the picture they show: 0 bottom left, 1 bottom right, 2 top
left, 3 top right, the picture's first row at the card's bottom edge.
"""
import json
import sys

import numpy as np

ROUNDING = 0.2  # corner radius, a fraction of the side


def corners(card):
    p = np.array(card["position"], float)
    m = np.array(card["frame"], float).reshape(4, 4).T
    x, y, z, t = m[:3, 0], m[:3, 1], m[:3, 2], m[:3, 3]
    s = card["scale"]
    w, h = card["size"]
    big = max(w, h)
    hw = 0.05 * s * w / big
    left = -hw * x + 0.1 * y
    right = hw * x + 0.1 * y
    bottom = t - 0.1 * s * z
    top = t - 0.1 * s * (1 - h / big) * z
    return [p + bottom + left, p + bottom + right, p + top + left, p + top + right]


def camera_axes(cam):
    forward = np.array(cam["forward"], float)
    forward /= np.linalg.norm(forward)
    right = np.cross(forward, np.array(cam["up"], float))
    right /= np.linalg.norm(right)
    up = np.cross(right, forward)
    return forward, right, up


def project(point, cam):
    eye = np.array(cam["eye"], float)
    forward, right, up = camera_axes(cam)
    v = point - eye
    depth = v @ forward
    tan_up = cam["tanUp"]
    tan_right = tan_up * cam["width"] / cam["height"]
    return [float(((v @ right) / depth / tan_right + 1) / 2 * cam["width"]),
            float(((v @ up) / depth / tan_up + 1) / 2 * cam["height"])]


def inside(u, v, margin):
    if min(u, v) < margin or max(u, v) > 1 - margin:
        return False
    if abs(u - 0.5) < margin or abs(v - 0.5) < margin:
        return False
    cu = min(max(u, ROUNDING), 1 - ROUNDING)
    cv = min(max(v, ROUNDING), 1 - ROUNDING)
    return np.hypot(u - cu, v - cv) < ROUNDING - margin


def pixels(card, cam, margin):
    c0, c1, c2, _ = corners(card)
    eye = np.array(cam["eye"], float)
    forward, right, up = camera_axes(cam)
    width, height = cam["width"], cam["height"]
    tan_up = cam["tanUp"]
    tan_right = tan_up * width / height
    a, b = c1 - c0, c2 - c0
    normal = np.cross(a, b)
    box = np.array([project(c, cam) for c in corners(card)])
    x0, y0 = np.maximum(np.floor(box.min(axis=0)).astype(int) - 1, 0)
    x1, y1 = np.minimum(np.ceil(box.max(axis=0)).astype(int) + 1, [width, height])
    out = []
    for py in range(y0, y1):
        for px in range(x0, x1):
            nx = (px + 0.5) / width * 2 - 1
            ny = (py + 0.5) / height * 2 - 1
            ray = forward + nx * tan_right * right + ny * tan_up * up
            denominator = ray @ normal
            if abs(denominator) < 1e-12:
                continue
            hit = eye + ray * (((c0 - eye) @ normal) / denominator)
            # hit = c0 + u a + v b
            u, v = np.linalg.lstsq(np.stack([a, b], axis=1), hit - c0, rcond=None)[0]
            if not inside(u, v, margin):
                continue
            out.append([px, py, int(u >= 0.5) + 2 * int(v >= 0.5)])
    return out


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    card, cam = request["card"], request["camera"]
    print(json.dumps({"corners": [project(c, cam) for c in corners(card)],
                      "pixels": pixels(card, cam, request["margin"])}))


if __name__ == "__main__":
    main()
