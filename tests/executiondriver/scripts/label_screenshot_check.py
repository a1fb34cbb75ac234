#!/usr/bin/python3
"""A text label in an off-screen render against where FreeType puts the
same text, carried through numpy's projection of the label's billboard.

  label_screenshot_check.py CASE.json WITHOUT.rgb WITH.rgb

CASE.json:
  eye, target, up, fov, near, far, size: the camera (vertical degrees) and
    the square picture's side; the pictures are RGB8, rows bottom first,
    padded to 4 bytes: the same frame without and with the label.
  fonts, style, face, text (hex of UTF-8): the font styles file, the style
    name, "regular" or "bold", and the text, for label_oracle.py (found in
    the folder "oracle").
  texture: [w, h], the label's texture size in texels.
  billboard: how the label is placed, from the room's own numbers:
    {"kind": "message", "head": H, "scale": k}: the head-up display's
      message, a quad of half-size (w k, h k) centred half a metre behind
      H along the camera's backward axis, spanned by the camera's right
      and up axes, its first texel row at the bottom;
    {"kind": "point", "at": P, "vertex": s}: a camera-facing billboard
      of w x h texels, each s room units wide, centred on P;
    {"kind": "scalebar"}: the scale bar's label in a square view: the bar
      starts at P = eye - (u H + r G2 + b n) with n = near + 0.01,
      G = n tan 30 degrees, H = 0.95 G and G2 = G - 0.05 G (r, u, b the
      camera's right, up and backward axes), runs along r, and its label
      is a point billboard of vertex size 0.000175 at P + 0.0075 r + 0.003 u;
      the rows of the bar itself (within twice its half width 0.0005 of
      P, and below) are left out of the label's ink.
  channel: 0, 1 or 2, the channel the ink brightens; gain: by how many
    levels of 255 it must brighten for a pixel to count as ink.

The ink is the pixels inside the billboard's projection where the channel
gains at least `gain` between the pictures. There must be some, and their
bounding box lies within 2 px, edge by edge, of the projection of the box
of the texels that FreeType inks (coverage above 64 of 255). Prints "ok"
or what differs.
"""
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from screenshot_check import run_pair_check, look_at, perspective, read_rgb  # noqa: E402

TOLERANCE = 2.0  # px, each edge of the ink's box


def window_point(view, projection, point, size):
    clip = projection @ (view @ np.append(point, 1.0))
    ndc = clip[:3] / clip[3]
    return np.array([(ndc[0] * 0.5 + 0.5) * size, (ndc[1] * 0.5 + 0.5) * size])


def bar_start_of(case, view):
    """The scale bar's start P in the room, for a square view."""
    inverse = np.linalg.inv(view)
    right, up, back = inverse[:3, 0], inverse[:3, 1], inverse[:3, 2]
    n = float(case["near"]) + 0.01
    g = n * np.tan(np.radians(30.0))
    return np.array(case["eye"], float) - (up * 0.95 * g + right * (g - 0.05 * g) + back * n)


def billboard_frame(case, view):
    """The billboard's texture (0, 0) corner and the room vectors along its
    width and its height (texture rows run bottom to top)."""
    w, h = (float(v) for v in case["texture"])
    board = case["billboard"]
    inverse = np.linalg.inv(view)
    right, up, back = inverse[:3, 0], inverse[:3, 1], inverse[:3, 2]
    if board["kind"] == "message":
        centre = np.array(board["head"], float) - 0.5 * back
        ex, ey = w * board["scale"], h * board["scale"]
        return centre - ex * right - ey * up, 2.0 * ex * right, 2.0 * ey * up
    if board["kind"] in ("point", "scalebar"):
        if board["kind"] == "point":
            s = float(board["vertex"])
            centre = np.array(board["at"], float)
        else:
            s = 0.000175
            start = bar_start_of(case, view)
            centre = start + 0.0075 * right + 0.003 * up
        # The anchor is the texel at half the size, halves rounded down.
        return centre - (w // 2) * s * right - (h // 2) * s * up, w * s * right, h * s * up
    raise SystemExit("unknown billboard kind %s" % board["kind"])


def check(case, without_path, with_path):
    sys.path.insert(0, case["oracle"])
    import label_oracle  # noqa: E402

    size = int(case["size"])
    view = look_at(*(np.array(case[k], float) for k in ("eye", "target", "up")))
    projection = perspective(case["fov"], 1.0, case["near"], case["far"])
    w, h = (int(v) for v in case["texture"])
    origin, across, upward = billboard_frame(case, view)
    bar_start = bar_start_of(case, view)

    def texel_to_window(tx, ty_top):
        # Texel edges counted from the texture's top-left corner, as the
        # oracle counts; the billboard's first row is the texture's bottom.
        return window_point(view, projection, origin + (tx / w) * across + (1.0 - ty_top / h) * upward, size)

    corners = np.array([texel_to_window(x, y) for x in (0, w) for y in (0, h)])
    text = bytes.fromhex(case["text"])
    box = label_oracle.ink_box(case["fonts"], case["style"], text, w, h, 64, case["face"])
    if box is None:
        return "FreeType inks nothing of %r" % text.decode("utf-8", "replace")
    left, top, right, bottom = box
    ink_corners = np.array([texel_to_window(x, y) for x in (left, right + 1) for y in (top, bottom + 1)])
    want = (ink_corners[:, 0].min(), ink_corners[:, 1].min(), ink_corners[:, 0].max(), ink_corners[:, 1].max())

    without = read_rgb(without_path, size)
    with_label = read_rgb(with_path, size)
    channel = int(case["channel"])
    # Only the billboard's own pixels (their centres inside its projection):
    # what lies beside it (the message's warning icon) is not its ink.
    lo, hi = corners.min(axis=0), corners.max(axis=0)
    grid_y, grid_x = np.mgrid[0:size, 0:size] + 0.5
    inside = (grid_x > lo[0]) & (grid_x < hi[0]) & (grid_y > lo[1]) & (grid_y < hi[1])
    if case["billboard"]["kind"] == "scalebar":
        # The bar itself runs just below its label, at the bar's start P:
        # the rows within twice its projected half width (0.0005) of P and
        # below are the bar's, not the label's.
        bar_y = window_point(view, projection, bar_start, size)[1]
        depth = -(view @ np.append(bar_start, 1.0))[2]
        band = 0.0005 * projection[1, 1] * size / 2.0 / depth
        inside &= grid_y > bar_y + 2.0 * band
    inked = inside & (with_label[:, :, channel] - without[:, :, channel] >= float(case["gain"]))
    ys, xs = np.nonzero(inked)
    if xs.size == 0:
        return "no pixel of the label's billboard (%s) gains ink" % np.round(corners, 1).tolist()
    problems = []
    got = (xs.min(), ys.min(), xs.max() + 1.0, ys.max() + 1.0)
    names = ("left", "bottom", "right", "top")
    off = [(n, g, t) for n, g, t in zip(names, got, want) if abs(g - t) > TOLERANCE]
    if off:
        problems.append("the ink's box %s is not FreeType's projected %s within %.0f px: %s" % (
            [round(float(v), 1) for v in got], [round(float(v), 1) for v in want], TOLERANCE,
            ", ".join("%s %.1f against %.1f" % (n, g, t) for n, g, t in off)))
    return "; ".join(problems) if problems else "ok"


if __name__ == "__main__":
    run_pair_check(check, __doc__)
