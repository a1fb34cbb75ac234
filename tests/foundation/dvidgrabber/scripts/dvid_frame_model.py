#!/usr/bin/python3
"""numpy's check of a DVID slice in a frame the application drew.

    dvid_frame_model.py CASE.json WITHOUT.rgb WITH.rgb [PICTURE.png]

CASE: {"size": the square picture's side, "view", "projection", "frame":
column-major 4x4 matrices (camera view and projection, the project frame's
matrix), "center", "axisU", "axisV": [3 floats], "width", "height": the
slice, "texels": the slice image's width x height bytes as hexadecimal
(rows along axisU)}. WITHOUT and WITH are the frames (RGB, rows padded to 4
bytes, bottom row first) with the slice hidden and shown.

The slice's corners are c -/+ w/2 U -/+ h/2 V; texel (i, j) covers
[i / w, (i + 1) / w) x [j / h, (j + 1) / h) of the rectangle from corner
c - w/2 U - h/2 V. Checks: every pixel that changed lies within 1 px of the
projected rectangle; every pixel whose footprint lies 1.5 px inside it and
within one texel shows that texel's grey (within 2, after the frame's
sRGB encoding when the texel values came out encoded). Prints "ok" or the
problems; with PICTURE, also writes WITH as a PNG (Pillow) to look at.
"""
import json
import sys

import numpy as np

CHANGED = 8


def column_major(values):
    return np.array(values, float).reshape(4, 4).T


def read_rgb(path, size):
    row = (size * 3 + 3) // 4 * 4
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != row * size:
        raise SystemExit("%s: %d bytes for %d x %d RGB" % (path, data.size, size, size))
    return data.reshape(size, row)[:, :size * 3].reshape(size, size, 3).astype(float)


def homography(uv, xy):
    rows = []
    for (u, v), (x, y) in zip(uv, xy):
        rows.append([u, v, 1, 0, 0, 0, -x * u, -x * v, -x])
        rows.append([0, 0, 0, u, v, 1, -y * u, -y * v, -y])
    _, _, vt = np.linalg.svd(np.array(rows))
    return vt[-1].reshape(3, 3)


def srgb(value):
    c = value / 255.0
    encoded = np.where(c <= 0.0031308, 12.92 * c, 1.055 * np.power(c, 1.0 / 2.4) - 0.055)
    return np.round(encoded * 255.0)


def check(case, without_path, with_path):
    size = int(case["size"])
    transform = column_major(case["projection"]) @ column_major(case["view"]) @ column_major(case["frame"])
    c, u, v = (np.array(case[k], float) for k in ("center", "axisU", "axisV"))
    w, h = int(case["width"]), int(case["height"])
    p0 = c - 0.5 * w * u - 0.5 * h * v
    p1 = c + 0.5 * w * u - 0.5 * h * v
    p2 = c - 0.5 * w * u + 0.5 * h * v
    corners = [p0, p1, p2, p1 + p2 - p0]

    def window(point):
        clip = transform @ np.append(point, 1.0)
        ndc = clip[:3] / clip[3]
        return np.array([(ndc[0] * 0.5 + 0.5) * size, (ndc[1] * 0.5 + 0.5) * size])

    xy = [window(p) for p in corners]
    if any(not (0 <= q[0] < size and 0 <= q[1] < size) for q in xy):
        return "the slice projects outside the picture"
    inverse = np.linalg.inv(homography([(0, 0), (1, 0), (0, 1), (1, 1)], xy))

    def to_uv(x, y):
        points = np.stack([x, y, np.ones_like(x)], axis=-1) @ inverse.T
        return points[..., 0] / points[..., 2], points[..., 1] / points[..., 2]

    ys, xs = np.mgrid[0:size, 0:size].astype(float)
    cu, cv = to_uv(xs + 0.5, ys + 0.5)
    du = 1.0 / max(np.linalg.norm(xy[1] - xy[0]), 1e-6)
    dv = 1.0 / max(np.linalg.norm(xy[2] - xy[0]), 1e-6)

    def inside(inset):
        return (cu >= inset * du) & (cu <= 1 - inset * du) & (cv >= inset * dv) & (cv <= 1 - inset * dv)

    texels = np.frombuffer(bytes.fromhex(case["texels"]), dtype=np.uint8).reshape(h, w).astype(int)
    # The texels under each pixel's four corners.
    corner_texels = []
    for ox, oy in ((0, 0), (1, 0), (0, 1), (1, 1)):
        a, b = to_uv(xs + ox, ys + oy)
        tx = np.clip(np.floor(a * w).astype(int), 0, w - 1)
        ty = np.clip(np.floor(b * h).astype(int), 0, h - 1)
        corner_texels.append((tx, ty))
    single = np.ones((size, size), bool)
    for tx, ty in corner_texels[1:]:
        single &= (tx == corner_texels[0][0]) & (ty == corner_texels[0][1])
    expected = texels[corner_texels[0][1], corner_texels[0][0]].astype(float)

    without = read_rgb(without_path, size)
    shown = read_rgb(with_path, size)
    changed = np.abs(shown - without).max(axis=2) > CHANGED
    problems = []
    stray = changed & ~inside(-1.0)
    if stray.any():
        y, x = np.argwhere(stray)[0]
        problems.append("%d changed pixels lie more than 1 px off the slice, the first at (%d, %d)" %
                        (int(stray.sum()), x, y))
    covered = inside(1.5) & single
    if covered.sum() < 0.5 * inside(1.5).sum() or covered.sum() < 200:
        problems.append("only %d pixels lie within one texel" % int(covered.sum()))
        return "\n".join(problems)
    grey = shown[..., 0]
    if not (np.all(shown[..., 1][covered] == grey[covered]) and np.all(shown[..., 2][covered] == grey[covered])):
        problems.append("the slice is not grey")
    plain = np.abs(grey - expected) <= 2
    encoded = np.abs(grey - srgb(expected)) <= 2
    # One rule for the whole frame: either every texel is shown as it is or
    # every one is sRGB-encoded.
    fits = plain if plain[covered].sum() >= encoded[covered].sum() else encoded
    wrong = covered & ~fits
    if wrong.any():
        y, x = np.argwhere(wrong)[0]
        problems.append("%d of %d pixels inside the slice do not show their texel, the first at (%d, %d): %s "
                        "instead of %d" % (int(wrong.sum()), int(covered.sum()), x, y, shown[y, x].tolist(),
                                           int(expected[y, x])))
    return "\n".join(problems) or "ok"


def main(argv):
    with open(argv[1]) as source:
        case = json.load(source)
    print(check(case, argv[2], argv[3]))
    if len(argv) > 4:
        from PIL import Image
        size = int(case["size"])
        picture = read_rgb(argv[3], size).astype(np.uint8)[::-1]
        Image.fromarray(picture).save(argv[4])


if __name__ == "__main__":
    main(sys.argv)
