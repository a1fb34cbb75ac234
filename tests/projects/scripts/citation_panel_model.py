#!/usr/bin/python3
"""The citation panel under a project's box: numpy's model of its three
planes, and of where a frame shows them.

  citation_panel_model.py planes CASE.json
  citation_panel_model.py frame CASE.json WITHOUT.rgb WITH.rgb LABEL.rgba

Both cases give panel [w, h] (pixels), boxMin (the box's lowest corner,
voxel space) and corrected (column-major 4x4, voxel space to the room).
s, one room unit as a voxel length, is the length of the first column of
the inverse of corrected (all four components). With k = 0.00015 room
units per pixel, cx = x0 + w k s and cz = z0 + h k s, each plane is three
corners (first, along x, along z), white:
  background at y0 - 0.009 s: cx -+ W, cz -+ D with W = (w k + 0.0015) s,
    D = (h k + 0.0015) s; rectangle (w + 10, h + 10, w // 2, h // 2);
  label at y0 - 0.01 s: cx -+ w k s, cz -+ h k s; rectangle (w, h, w // 2,
    h // 2);
  the label mirrored at y0 - 0.008 s: its x corners swapped.

planes: records, nine {position, colour, rectangle} in the renderer's
order, must be those corners (to 1e-5 of the panel's size), colours and
rectangles.

frame: eye, target, up, fov (vertical degrees), near, far, size (square
picture side), view and projection (the camera's, column-major; they must
be numpy's look-at and perspective of the same numbers). The pictures are
RGB8, rows bottom first, padded to 4 bytes: the same frame without and
with the panel. LABEL.rgba is the label texture, w x h RGBA, bottom row
first. Each plane is the parallelogram of its corners (fourth corner =
along x + along z - first), texture coordinates (0, 0), (1, 0), (0, 1) at
the three corners; its corners are rounded off, so the parts within a
fifth of the side of two edges are left out of the checks below.
  - every changed pixel lies within 1 px of a plane's projection;
  - the background's projection, 1.5 px inside its edges, has changed;
  - in the label's projection (the plane nearest the eye), 1.5 px inside
    its edges, a pixel whose texels (3 x 3 about the one it maps to) are
    all inked (alpha >= 200) is bright (each channel >= 180), and one whose
    texels are all clear (alpha <= 10) is dark (each channel <= 100); 99 %
    of each kind, and there is ink.
Prints "ok" or what differs.
"""
import json
import math
import sys

import numpy as np

K = 0.00015
MARGIN = 0.0015
CHANGED = 6.0


def column_major(values):
    return np.array(values, float).reshape(4, 4).T


def planes(case):
    """The three planes, each (first, along x, along z) in voxel space, and
    their texture rectangles."""
    w, h = (int(v) for v in case["panel"])
    x0, y0, z0 = (float(v) for v in case["boxMin"])
    s = float(np.linalg.norm(np.linalg.inv(column_major(case["corrected"]))[:, 0]))
    cx, cz = x0 + w * K * s, z0 + h * K * s
    hw, hd = w * K * s, h * K * s
    big_w, big_d = (w * K + MARGIN) * s, (h * K + MARGIN) * s
    half = [w // 2, h // 2]

    def corners(y, a, b, d):
        return [np.array([cx + a, y, cz - d]), np.array([cx + b, y, cz - d]), np.array([cx + a, y, cz + d])]

    return [
        ("background", corners(y0 - 0.009 * s, -big_w, big_w, big_d), [w + 10, h + 10] + half),
        ("label", corners(y0 - 0.01 * s, -hw, hw, hd), [w, h] + half),
        ("mirrored label", corners(y0 - 0.008 * s, hw, -hw, hd), [w, h] + half),
    ], s


def check_planes(case):
    model, s = planes(case)
    records = case["records"]
    if len(records) != 9:
        return "%d records, the panel has 9" % len(records)
    scale = max(int(case["panel"][0]), int(case["panel"][1])) * K * s
    problems = []
    for i, record in enumerate(records):
        name, corners, rectangle = model[i // 3]
        want = corners[i % 3]
        got = np.array(record["position"], float)
        if np.max(np.abs(got - want)) > 1e-5 * scale + 1e-6 * np.max(np.abs(want)):
            problems.append("%s corner %d at %s, the model's %s" % (name, i % 3, got.tolist(), want.tolist()))
        if record["colour"] != [255, 255, 255, 255]:
            problems.append("%s corner %d coloured %s" % (name, i % 3, record["colour"]))
        if record["rectangle"] != rectangle:
            problems.append("%s corner %d rectangle %s, the model's %s" % (name, i % 3, record["rectangle"],
                                                                           rectangle))
    return "\n".join(problems) or "ok"


def look_at(eye, target, up):
    f = target - eye
    f /= np.linalg.norm(f)
    side = np.cross(f, up)
    side /= np.linalg.norm(side)
    u = np.cross(side, f)
    view = np.eye(4)
    view[0, :3], view[1, :3], view[2, :3] = side, u, -f
    view[:3, 3] = -view[:3, :3] @ eye
    return view


def perspective(fov, near, far):
    f = 1.0 / math.tan(math.radians(fov) / 2.0)
    return np.array([[f, 0, 0, 0], [0, f, 0, 0], [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                     [0, 0, -1, 0]])


def read_rgb(path, size):
    row = (size * 3 + 3) // 4 * 4
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != row * size:
        raise SystemExit("%s: %d bytes for %d x %d RGB" % (path, data.size, size, size))
    return data.reshape(size, row)[:, :size * 3].reshape(size, size, 3).astype(float)


def homography(uv, xy):
    """The 3x3 map taking texture coordinates to window coordinates."""
    rows = []
    for (u, v), (x, y) in zip(uv, xy):
        rows.append([u, v, 1, 0, 0, 0, -x * u, -x * v, -x])
        rows.append([0, 0, 0, u, v, 1, -y * u, -y * v, -y])
    _, _, vt = np.linalg.svd(np.array(rows))
    return vt[-1].reshape(3, 3)


def check_frame(case, without_path, with_path, label_path):
    size = int(case["size"])
    eye, target, up = (np.array(case[k], float) for k in ("eye", "target", "up"))
    view = look_at(eye, target, up)
    projection = perspective(float(case["fov"]), float(case["near"]), float(case["far"]))
    if not np.allclose(column_major(case["view"]), view, atol=1e-4):
        return "the camera's view is not the look-at of its eye and target"
    if not np.allclose(column_major(case["projection"]), projection, rtol=1e-4, atol=1e-5):
        return "the camera's projection is not the perspective of its numbers"
    corrected = column_major(case["corrected"])
    model, _ = planes(case)

    def window(point):
        clip = projection @ view @ corrected @ np.append(point, 1.0)
        ndc = clip[:3] / clip[3]
        return np.array([(ndc[0] * 0.5 + 0.5) * size, (ndc[1] * 0.5 + 0.5) * size])

    def eye_distance(point):
        return float(np.linalg.norm((corrected @ np.append(point, 1.0))[:3] - eye))

    unit = [(0, 0), (1, 0), (0, 1), (1, 1)]
    quads = {}
    for name, (a, b, c), _ in model:
        corners = [a, b, c, b + c - a]
        quads[name] = ([window(p) for p in corners], eye_distance((b + c) / 2.0))
        if any(not (0 <= q[0] < size and 0 <= q[1] < size) for q in quads[name][0]):
            return "the %s projects outside the picture" % name

    ys, xs = np.mgrid[0:size, 0:size]
    centres = np.stack([xs + 0.5, ys + 0.5, np.ones_like(xs, dtype=float)], axis=-1).reshape(-1, 3)

    def to_uv(name):
        inverse = np.linalg.inv(homography(unit, quads[name][0]))
        uvw = centres @ inverse.T
        return (uvw[:, :2] / uvw[:, 2:3]).reshape(size, size, 2)

    def inside(name, uv, inset_px):
        """Pixels whose centres lie inset_px inside the plane's edges."""
        xy = quads[name][0]
        du = inset_px / max(np.linalg.norm(xy[1] - xy[0]), 1e-6)
        dv = inset_px / max(np.linalg.norm(xy[2] - xy[0]), 1e-6)
        u, v = uv[..., 0], uv[..., 1]
        return (u >= du) & (u <= 1 - du) & (v >= dv) & (v <= 1 - dv)

    def off_corners(uv):
        u, v = uv[..., 0], uv[..., 1]
        return ((u >= 0.2) & (u <= 0.8)) | ((v >= 0.2) & (v <= 0.8))

    without = read_rgb(without_path, size)
    with_panel = read_rgb(with_path, size)
    changed = np.abs(with_panel - without).max(axis=2) > CHANGED
    problems = []

    uvs = {name: to_uv(name) for name in quads}
    near_planes = np.zeros((size, size), bool)
    for name, uv in uvs.items():
        near_planes |= inside(name, uv, -1.0)
    stray = changed & ~near_planes
    if stray.any():
        y, x = np.argwhere(stray)[0]
        problems.append("%d changed pixels lie more than 1 px off the panel, the first at (%d, %d)" %
                        (int(stray.sum()), x, y))

    uv = uvs["background"]
    covered = inside("background", uv, 1.5) & off_corners(uv)
    unchanged = covered & ~changed
    if covered.sum() == 0:
        problems.append("the background covers no pixel")
    elif unchanged.sum() > 0:
        y, x = np.argwhere(unchanged)[0]
        problems.append("%d of %d pixels inside the background's projection did not change, the first at (%d, %d): "
                        "%s" % (int(unchanged.sum()), int(covered.sum()), x, y, with_panel[y, x].tolist()))

    w, h = (int(v) for v in case["panel"])
    label = np.fromfile(label_path, dtype=np.uint8)
    if label.size != w * h * 4:
        return "%s: %d bytes for a %d x %d label" % (label_path, label.size, w, h)
    alpha = label.reshape(h, w, 4)[:, :, 3].astype(int)
    padded = np.pad(alpha, 1, mode="edge")
    lowest = np.min([padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)
    highest = np.max([padded[dy:dy + h, dx:dx + w] for dy in range(3) for dx in range(3)], axis=0)
    front = min(("label", "mirrored label"), key=lambda name: quads[name][1])
    uv = uvs[front]
    region = inside(front, uv, 1.5) & off_corners(uv)
    tx = np.clip(np.floor(uv[..., 0] * w).astype(int), 0, w - 1)
    ty = np.clip(np.floor(uv[..., 1] * h).astype(int), 0, h - 1)
    inked = region & (lowest[ty, tx] >= 200)
    clear = region & (highest[ty, tx] <= 10)
    bright = with_panel.min(axis=2) >= 180
    dark = with_panel.max(axis=2) <= 100
    if inked.sum() < 30:
        problems.append("only %d pixels of the %s map to inked texels" % (int(inked.sum()), front))
    else:
        missed = inked & ~bright
        if missed.sum() > 0.01 * inked.sum():
            y, x = np.argwhere(missed)[0]
            problems.append("%d of %d pixels over inked texels of the %s are not bright, the first at (%d, %d): %s"
                            % (int(missed.sum()), int(inked.sum()), front, x, y, with_panel[y, x].tolist()))
    if clear.sum() < 100:
        problems.append("only %d pixels of the %s map to clear texels" % (int(clear.sum()), front))
    else:
        lit = clear & ~dark
        if lit.sum() > 0.01 * clear.sum():
            y, x = np.argwhere(lit)[0]
            problems.append("%d of %d pixels over clear texels of the %s are not dark, the first at (%d, %d): %s"
                            % (int(lit.sum()), int(clear.sum()), front, x, y, with_panel[y, x].tolist()))
    return "\n".join(problems) or "ok"


def main(argv):
    if len(argv) >= 3 and argv[1] == "planes":
        with open(argv[2]) as f:
            print(check_planes(json.load(f)))
        return 0
    if len(argv) >= 6 and argv[1] == "frame":
        with open(argv[2]) as f:
            print(check_frame(json.load(f), argv[3], argv[4], argv[5]))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
