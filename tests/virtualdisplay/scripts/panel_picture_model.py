#!/usr/bin/env python3
"""A numpy model of the virtual display's picture and of its radial rings.

    panel_picture_model.py <manifest.json>

The manifest holds "size" (radius W, half height H), "angle" k and "cases",
each with "name" and "kind". Prints "OK <name>" or "FAIL <name>: <reason>"
per case.

Kind "picture": the window read back after a draw. "image" (raw RGBA8,
bottom row first, "width" x "height"), "viewProjection" (16 floats column
after column), the frames "display", "prompt" and "wrist", "clear" (the
ground, RGBA bytes), "brightness", "fade", "stencil" (whether the first
group's pixels keep the second group off), "toolListPrimary", "panels" (the
views drawn, as the test expects them), "covered" (views expected to be
hidden wholly behind others) and "screens": per view its four quadrant
texels ("texels", rows of RGBA bytes, first row at v = 0) and whether its
target stores sRGB ("srgb", decoded when sampled).

Each panel is the rectangle |x| <= r sin(angle), |y| <= h in the plane z = 0
of frame x offset, a_uv (0, 0) at its lower left; a window pixel is
modelled at its centre by solving P V frame offset (x, y, 0, 1) for (x, y).
The panels are composed in the display's order: the prompt, the podium and
the tool list first, marking their pixels; then the main panel, the
navigation bar, the right tool menu and toolbar, the left ones and the
wrist menu, kept off the marked pixels while "stencil" holds. Each is
blended (source alpha, one minus source alpha) with its colour times
(b, b, b, a): a = 1 for the first group and the wrist menu, the fade for
the rest. Pixels within 1.5 pixels of a panel's or quadrant's edge are left
out; every other pixel must be within 3 levels, the ground where no panel
is.

Kind "rings": the sphere instances queued for the radial rings, "got" (per
instance 16 floats of matrix and the stored colour), "transforms" (the
radial transform of the "first" and "second" controller), "scale" (the
scale timers' factor), "active" and "selected" per controller, and "views"
(the ring views drawn, in the display's order 10, 11, 12, 13).
"""
import json
import math
import sys

import numpy as np

from display_model import from_gl, offsets, rotate
from panel_model import EDGE_OFFSETS, read_picture, texel_index

FIRST_GROUP = (7, 6, 8)
SECOND_GROUP = (0, 1, 4, 2, 5, 3)
TOLERANCE = 3

# The controller-frame directions of the radial sections 0 to 7 (Up, Down,
# Left, Right, UpLeft, UpRight, DownLeft, DownRight): x right, z backwards,
# the diagonals not normalised.
SECTION_DIRECTIONS = np.array([
    (0.0, 0.0, -1.0), (0.0, 0.0, 1.0), (-1.0, 0.0, 0.0), (1.0, 0.0, 0.0),
    (-0.55, 0.0, -1.0), (0.55, 0.0, -1.0), (-0.55, 0.0, 1.0), (0.55, 0.0, 1.0)])
RING_NORMAL = (0.235, 0.235, 0.235, 0.275)
RING_HIGHLIGHTED = (0.30, 0.61, 0.74, 0.40)


def panel_geometry(view, case, w, h, k):
    """Frame x offset, (radius, half height) and half angle of a flat panel."""
    table = offsets(w, h)
    display = from_gl(case['display'])
    tool_list = table[6] if case['toolListPrimary'] else table[7]
    return {
        0: (display @ table[0], (w, h), k),
        1: (display @ table[1], (w, 0.12), 0.612 * k),
        2: (display @ table[2], (w, 0.08), 0.4 * k),
        3: (display @ table[3], (w, 0.08), 0.4 * k),
        4: (display @ table[4], (w, 0.4), 0.4 * k),
        5: (display @ table[5], (w, 0.4), 0.4 * k),
        6: (display @ table[9], (w, 0.15), 0.8 * k),
        7: (from_gl(case['prompt']) @ table[12], (w, case.get('promptHeight', 0.175)), 0.65 * k),
        8: (display @ tool_list, (w, 0.4), 0.52 * k),
        9: (from_gl(case['wrist']) @ table[10], (0.08, 0.02), 0.667),
    }[view]


def frame_points(m, nx, ny):
    """(x, y) on the plane z = 0 of a frame whose clip matrix is m, for
    normalised device coordinates, and whether the point lies in front of
    the eye and between the clip planes."""
    a1, b1, c1 = (m[0, 0] - nx * m[3, 0], m[0, 1] - nx * m[3, 1], m[0, 3] - nx * m[3, 3])
    a2, b2, c2 = (m[1, 0] - ny * m[3, 0], m[1, 1] - ny * m[3, 1], m[1, 3] - ny * m[3, 3])
    det = a1 * b2 - a2 * b1
    with np.errstate(divide='ignore', invalid='ignore'):
        x = (b1 * c2 - b2 * c1) / det
        y = (a2 * c1 - a1 * c2) / det
        clip_w = m[3, 0] * x + m[3, 1] * y + m[3, 3]
        depth = (m[2, 0] * x + m[2, 1] * y + m[2, 3]) / clip_w
    seen = np.isfinite(x) & np.isfinite(y) & (clip_w > 0) & (np.abs(depth) <= 1)
    return np.where(seen, x, np.inf), np.where(seen, y, np.inf)


def texel_labels(view, case, geometry, columns, rows):
    """Per pixel the index of the view's quadrant seen there, -1 for none."""
    frame, size, angle = geometry
    m = from_gl(case['viewProjection']) @ frame
    nx = 2.0 * columns / case['width'] - 1.0
    ny = 2.0 * rows / case['height'] - 1.0
    x, y = frame_points(m, nx, ny)
    panel = {'size': size, 'angle': angle, 'curved': 0, 'texture': case['screens'][str(view)]['texels']}
    return texel_index(panel, x, y)


def srgb_decode(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def compose(case, w, h, k, dx, dy):
    """Per pixel: the modelled colour (0-1 floats) and a label of what is seen
    (0 the ground, else 1 + 4 view + quadrant of the last panel on top)."""
    height, width = case['height'], case['width']
    columns, rows = np.meshgrid(np.arange(width) + 0.5 + dx, np.arange(height) + 0.5 + dy)
    colour = np.broadcast_to(np.asarray(case['clear'], dtype=float) / 255.0, (height, width, 4)).copy()
    label = np.zeros((height, width), dtype=int)
    marked = np.zeros((height, width), dtype=bool)
    b = case['brightness']
    drawn = case['panels']
    for view in FIRST_GROUP + SECOND_GROUP + (9,):
        if view not in drawn:
            continue
        texels = texel_labels(view, case, panel_geometry(view, case, w, h, k), columns, rows)
        inside = texels >= 0
        if case['stencil'] and view not in FIRST_GROUP:
            inside &= ~marked
        if view in FIRST_GROUP:
            marked |= inside
        screen = case['screens'][str(view)]
        bytes_ = np.asarray(screen['texels'], dtype=float).reshape(-1, 4) / 255.0
        linear = bytes_.copy()
        if screen['srgb']:
            linear[:, :3] = srgb_decode(bytes_[:, :3])
        alpha = 1.0 if view in FIRST_GROUP or view == 9 else case['fade']
        source = linear * np.array([b, b, b, alpha])
        src = source[np.maximum(texels, 0)]
        a = src[..., 3:4]
        blended = src * a + colour * (1.0 - a)
        colour = np.where(inside[..., None], blended, colour)
        label = np.where(inside, 1 + 4 * view + texels, label)
    return colour, label


def check_picture(case, w, h, k):
    picture, failure = read_picture(case)
    if failure is not None:
        return failure
    colour, label = compose(case, w, h, k, 0.0, 0.0)
    settled = np.ones(label.shape, dtype=bool)
    for dx, dy in EDGE_OFFSETS:
        if dx or dy:
            settled &= compose(case, w, h, k, dx, dy)[1] == label
    expected = np.rint(colour * 255.0).astype(int)
    wrong = settled & (np.abs(picture - expected).max(axis=2) > TOLERANCE)
    if wrong.any():
        row, column = np.argwhere(wrong)[0]
        seen = label[row, column]
        what = 'the ground' if seen == 0 else 'view %d quadrant %d' % ((seen - 1) // 4, (seen - 1) % 4)
        return '%d pixels differ, first (%d, %d) on %s: drawn %s, modelled %s' % (
            wrong.sum(), column, row, what, picture[row, column].tolist(), expected[row, column].tolist())
    for view in case['panels']:
        seen = settled & (label >= 1 + 4 * view) & (label < 5 + 4 * view)
        if not seen.any() and view not in case.get('covered', []):
            return 'view %d is drawn but the model sees none of it: the case shows nothing' % view
        if seen.any() and view in case.get('covered', []):
            return 'view %d should be wholly covered, the model sees %d pixels of it' % (view, seen.sum())
    return None


def linear_colour(srgba):
    return np.array([c ** 2.2 for c in srgba[:3]] + [srgba[3]])


def expected_rings(case):
    """The instances the display queues: (matrix, stored colour) in order."""
    rings = []
    turns = {}
    for side in ('first', 'second'):
        m = from_gl(case['transforms'][side])
        turn = np.eye(4)
        turn[:3, :3] = m[:3, :3]
        turns[side] = (turn @ rotate(math.pi / 2, (1, 0, 0)))[:3, :3]
    for view in case['views']:
        side = 'second' if view in (10, 12) else 'first'
        s = case['scale'][side]
        turns[side] = turns[side] * s
        turn = turns[side]
        selected = case['selected'][side]
        wide = view in (12, 13)
        grown = 1.25 if view == 13 else 1.1
        centre_of_menu = from_gl(case['transforms'][side])[:3, 3]
        for section in range(8):
            if not case['active'][side] & (1 << section):
                continue
            lit = section == selected
            if wide and section == 0 and selected in (4, 5):
                lit = True
            if wide and section == 1 and selected in (6, 7):
                lit = True
            matrix = np.eye(4)
            matrix[:3, :3] = turn * (grown if lit else 1.0)
            matrix[:3, 3] = turn @ (0.1 * SECTION_DIRECTIONS[section]) + centre_of_menu
            rings.append((view, section, matrix, linear_colour(RING_HIGHLIGHTED if lit else RING_NORMAL)))
    return rings


def check_rings(case):
    want = expected_rings(case)
    got = case['got']
    if len(got) != len(want):
        return '%d spheres queued, %d modelled (%s)' % (
            len(got), len(want), ', '.join('view %d section %d' % (v, s) for v, s, _, _ in want))
    for (view, section, matrix, colour), entry in zip(want, got):
        worst = float(np.max(np.abs(from_gl(entry['matrix']) - matrix)))
        if worst > 2e-5:
            return 'view %d section %d: matrix off by %g' % (view, section, worst)
        if float(np.max(np.abs(np.asarray(entry['colour']) - colour))) > 1e-5:
            return 'view %d section %d: colour %s, modelled %s' % (
                view, section, entry['colour'], np.round(colour, 6).tolist())
    return None


def main():
    with open(sys.argv[1]) as f:
        manifest = json.load(f)
    w, h = manifest['size']
    k = manifest['angle']
    for case in manifest['cases']:
        try:
            if case['kind'] == 'picture':
                failure = check_picture(case, w, h, k)
            elif case['kind'] == 'rings':
                failure = check_rings(case)
            else:
                failure = 'unknown kind %s' % case['kind']
        except Exception as error:  # noqa: BLE001 - reported as the case's failure
            failure = 'model error: %r' % error
        if failure is None:
            print('OK %s' % case['name'])
        else:
            print('FAIL %s: %s' % (case['name'], failure))


if __name__ == '__main__':
    main()
