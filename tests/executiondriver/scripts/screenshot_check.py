#!/usr/bin/python3
"""The first screenshot of a converted stack against numpy.

  screenshot_check.py camera CASE.json
      the camera the application used (eye, target, up, field of view,
      clip planes, its view and projection matrices) against a look-at and a
      perspective written here; prints "ok" or what differs
  screenshot_check.py picture CASE.json PICTURE.rgb
      the off-screen render (RGB8, rows bottom first, padded to 4 bytes)
      against the volume pass's numpy caster fed the project's corrected
      transform and that camera (the volume is written with sRGB encoding
      off: its bytes are the caster's levels); prints "ok" or the mismatch
  screenshot_check.py png CASE.json PICTURE.png PICTURE.rgb
      a PNG (read by PIL, top row first) holds the same pixels as the
      off-screen render
  screenshot_check.py colours CASE.json PICTURE.png
      open_fixtures.py's three balls (red, green, blue channels, 8 voxels
      apart along x) seen across x: from left to right red alone, red and
      green (yellow), all three (white), green and blue (cyan), blue alone,
      each where the balls overlap so, none washed towards white

CASE.json: eye, target, up (3 each), fov (vertical degrees), near, far,
size, view, projection, corrected (column-major 4x4: voxel space to room),
boxMin, boxMax (the voxel-space box), volume (the .vxg the caster reads),
voxelPlanes (optional cut planes in voxel coordinates: a voxel p with
n.p + d < 0 is cut away),
window, windowBottom (sample units), tolerance (levels of 255).
"""
import json
import math
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
import ray_caster  # noqa: E402


def column_major(values):
    return np.array(values, float).reshape(4, 4).T


def look_at(eye, target, up):
    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    view = np.eye(4)
    view[0, :3], view[1, :3], view[2, :3] = s, u, -f
    view[:3, 3] = -view[:3, :3] @ eye
    return view


def perspective(fov, aspect, near, far):
    f = 1.0 / math.tan(math.radians(fov) / 2.0)
    return np.array([[f / aspect, 0, 0, 0], [0, f, 0, 0],
                     [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                     [0, 0, -1, 0]])


def check_camera(case):
    eye, target, up = (np.array(case[k], float) for k in ("eye", "target", "up"))
    problems = []
    want_view = look_at(eye, target, up)
    got_view = column_major(case["view"])
    if not np.allclose(got_view, want_view, atol=1e-5):
        problems.append("view %s, look-at gives %s" % (got_view.round(5).tolist(), want_view.round(5).tolist()))
    want_projection = perspective(case["fov"], 1.0, case["near"], case["far"])
    got_projection = column_major(case["projection"])
    if not np.allclose(got_projection, want_projection, rtol=1e-5, atol=1e-6):
        problems.append("projection %s, numpy gives %s" % (got_projection.round(5).tolist(),
                                                          want_projection.round(5).tolist()))
    direction = np.array(case["direction"], float)
    want_direction = (target - eye) / np.linalg.norm(target - eye)
    if not np.allclose(direction, want_direction, atol=1e-6):
        problems.append("direction %s, want %s" % (direction.tolist(), want_direction.tolist()))
    # The eye is where the inverse view puts the origin of eye space.
    if not np.allclose(np.linalg.inv(got_view)[:3, 3], eye, atol=1e-5):
        problems.append("the view's eye is %s" % np.linalg.inv(got_view)[:3, 3].tolist())
    return "ok" if not problems else "; ".join(problems)


def srgb(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, 12.92 * linear, 1.055 * np.power(linear, 1.0 / 2.4) - 0.055)


def read_rgb(path, size):
    row = (size * 3 + 3) // 4 * 4
    data = np.fromfile(path, dtype=np.uint8)
    if data.size != row * size:
        raise SystemExit("%s: %d bytes for %d x %d RGB" % (path, data.size, size, size))
    return data.reshape(size, row)[:, :size * 3].reshape(size, size, 3).astype(float)


def caster_case(case):
    """The caster's case: its box -1 ... 1 is the voxel box, so its view is
    the camera's view of the corrected transform of that box."""
    lo, hi = np.array(case["boxMin"], float), np.array(case["boxMax"], float)
    half = (hi - lo) / 2.0
    if not np.allclose(half, half[0]):
        raise SystemExit("the caster takes a cube; the box is %s .. %s" % (lo.tolist(), hi.tolist()))
    unit_to_voxel = np.eye(4)
    unit_to_voxel[:3, :3] = np.diag(half)
    unit_to_voxel[:3, 3] = (hi + lo) / 2.0
    view = column_major(case["view"]) @ column_major(case["corrected"]) @ unit_to_voxel
    # Near and far stay those of the camera: the caster's clip depth is in
    # eye units, and the scale of the transform only changes how far the box
    # is in those units, not where the ray ends (depth is cleared to 1).
    # A plane n.p + d >= 0 over voxels p = half u + centre keeps the unit
    # points u with (n half).u + (n.centre + d) >= 0.
    planes = []
    for plane in case.get("voxelPlanes", []):
        n, d = np.array(plane[:3], float), float(plane[3])
        planes.append((n * half).tolist() + [float(n @ ((hi + lo) / 2.0) + d)])
    return {"size": case["size"], "fov": case["fov"], "near": case["near"], "far": case["far"],
            "view": view.T.ravel().tolist(), "window": case["window"],
            "windowBottom": case.get("windowBottom", 0.0), "mode": "mip", "volume": case["volume"],
            "planes": planes}


def check_picture(case, picture_path):
    size = case["size"]
    rendered = read_rgb(picture_path, size)
    expected = ray_caster.cast(caster_case(case))
    # The capture's target encodes what is drawn with sRGB writes on, but the
    # volume is put over the scene with them off (its render target and its
    # blit leave them disabled), and the flat clear keeps its bytes: so the
    # bytes read back are the caster's linear levels as they are. A picture
    # encoded on write would lie some 20 levels above them on the balls.
    encoded = np.round(srgb(expected / 255.0) * 255.0)
    if rendered.max() < 30 and expected.max() >= 30:
        return "blank picture"
    lit = (expected.max(axis=2) >= 30).mean()
    if lit < 0.02:
        return "the reference sees almost nothing (%.3f of the pixels lit): the camera misses the volume" % lit
    error = np.abs(rendered - expected).max(axis=2)
    tolerance = case.get("tolerance", 2)
    good = error <= tolerance
    if good.mean() < 0.995:
        y, x = np.unravel_index(np.argmax(error), error.shape)
        hint = " (the sRGB-encoded reference there: %s)" % encoded[y, x].tolist()
        return "only %.2f%% of pixels within %d levels; worst at row %d column %d: %s vs %s%s" % (
            100 * good.mean(), tolerance, y, x, rendered[y, x].tolist(), expected[y, x].tolist(), hint)
    return "ok"


def check_png(case, png_path, picture_path):
    from PIL import Image

    size = case["size"]
    image = Image.open(png_path)
    if image.mode != "RGB" or image.size != (size, size):
        return "PNG of mode %s and size %s" % (image.mode, image.size)
    png = np.asarray(image, dtype=float)[::-1]
    rendered = read_rgb(picture_path, size)
    difference = np.abs(png - rendered).max()
    if difference > 0:
        return "the PNG differs from the off-screen render by up to %d levels at %.2f%% of pixels" % (
            difference, 100 * (np.abs(png - rendered).max(axis=2) > 0).mean())
    return "ok"


def check_colours(png_path):
    from PIL import Image

    image = np.asarray(Image.open(png_path).convert("RGB")).astype(int)
    lit, dark = image > 200, image < 10
    wanted = {"red": (1, 0, 0), "yellow": (1, 1, 0), "white": (1, 1, 1), "cyan": (0, 1, 1), "blue": (0, 0, 1)}
    columns = {}
    for name, on in wanted.items():
        mask = np.all([lit[..., c] if on[c] else dark[..., c] for c in range(3)], axis=0)
        if mask.sum() < 50:
            return "%d pixels are %s (wanted 50 or more)" % (mask.sum(), name)
        columns[name] = np.nonzero(mask)[1].mean()
    order = sorted(columns, key=columns.get)
    if order != list(wanted):
        return "the colours lie in the order %s from left to right" % order
    return "ok"


def run_pair_check(check, usage):
    """The command line of a check of one frame without and with a thing:
    CASE.json WITHOUT.rgb WITH.rgb; prints the check's verdict."""
    if len(sys.argv) != 4:
        raise SystemExit(usage)
    with open(sys.argv[1], encoding="utf-8") as handle:
        case = json.load(handle)
    print(check(case, sys.argv[2], sys.argv[3]))


def main():
    with open(sys.argv[2], encoding="utf-8") as handle:
        case = json.load(handle)
    if sys.argv[1] == "camera":
        print(check_camera(case))
    elif sys.argv[1] == "picture":
        print(check_picture(case, sys.argv[3]))
    elif sys.argv[1] == "png":
        print(check_png(case, sys.argv[3], sys.argv[4]))
    elif sys.argv[1] == "colours":
        print(check_colours(sys.argv[3]))
    else:
        raise SystemExit("unknown command %s" % sys.argv[1])


if __name__ == "__main__":
    main()
