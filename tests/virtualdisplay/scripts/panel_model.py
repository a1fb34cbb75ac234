#!/usr/bin/env python3
"""Checks pictures of one virtual display panel against a numpy model of the
panel program's contract.

The manifest (JSON) lists cases, each with: "name", "image" (raw RGBA8,
bottom row first, "width" x "height"), "wvp" (16 floats, column after
column), "size" (radius, half height), "angle", "curved" (0 or 1), "cull"
(whether back faces were culled), "texture" (rows of RGBA texels, first row
at v = 0, sampled nearest), "color" (the tint) and "clear" (the ground).

Flat model: the panel is the rectangle |x| <= r sin(angle), |y| <= h in the
plane z = 0 of its frame, a_uv (0, 0) at (-r sin(angle), -h) and the front
face toward +z. Curved model (seen along z only): x = r sin(phi) with
phi = (2u - 1) angle. A pixel is modelled at its centre; pixels whose
neighbourhood (+-1.5 pixels) holds more than one modelled texel or the
panel's edge are left out. The drawn area's bounding box must lie within
one pixel of the modelled corners'. Prints "OK <name>" or
"FAIL <name>: <reason>" per case.
"""
import json
import math
import sys

import numpy as np

EDGE_OFFSETS = [(dx, dy) for dx in (-1.5, 0.0, 1.5) for dy in (-1.5, 0.0, 1.5)]


def panel_affine(case):
    """The 2 x 2 map and offset from the panel frame's (x, y) to window pixels."""
    m = np.array(case['wvp'], dtype=np.float64).reshape(4, 4).T
    if abs(m[3, 0]) > 1e-9 or abs(m[3, 1]) > 1e-9 or abs(m[3, 2]) > 1e-9:
        raise ValueError('the model needs an orthographic camera')
    if case['curved'] and (abs(m[0, 2]) > 1e-9 or abs(m[1, 2]) > 1e-9):
        raise ValueError('a curved panel is modelled seen along its z axis only')
    w, h = case['width'], case['height']
    scale = np.diag([w / 2.0, h / 2.0]) / m[3, 3]
    a = scale @ m[:2, :2]
    b = scale @ m[:2, 3] + np.array([w / 2.0, h / 2.0])
    return a, b


def facing_front(a):
    # The frame's x then y axes turn anticlockwise on the screen when the
    # front face (+z) looks at the camera.
    return np.linalg.det(a) > 0


def texel_index(case, x, y):
    """Index into the flattened texture for frame points, -1 outside the panel."""
    radius, half_height = case['size']
    angle = case['angle']
    half_width = radius * math.sin(angle)
    if case['curved']:
        with np.errstate(invalid='ignore'):
            phi = np.arcsin(np.clip(x / radius, -1.0, 1.0))
        u = (phi / angle + 1.0) / 2.0
    else:
        u = (x / half_width + 1.0) / 2.0
    v = (y / half_height + 1.0) / 2.0
    inside = (np.abs(x) <= half_width) & (np.abs(y) <= half_height)
    rows = len(case['texture'])
    columns = len(case['texture'][0])
    column = np.clip(np.floor(u * columns), 0, columns - 1).astype(int)
    row = np.clip(np.floor(v * rows), 0, rows - 1).astype(int)
    return np.where(inside, row * columns + column, -1)


def read_picture(case):
    """The case's picture as rows of RGBA ints, bottom row first, and None;
    or None and the reason it cannot be read."""
    width, height = case['width'], case['height']
    with open(case['image'], 'rb') as f:
        picture = np.frombuffer(f.read(), dtype=np.uint8)
    if picture.size != width * height * 4:
        return None, 'the picture holds %d bytes, not %d' % (picture.size, width * height * 4)
    return picture.reshape(height, width, 4).astype(int), None


def check(case):
    width, height = case['width'], case['height']
    picture, failure = read_picture(case)
    if failure is not None:
        return failure

    a, b = panel_affine(case)
    inverse = np.linalg.inv(a)
    visible = facing_front(a) or not case['cull']
    columns, rows = np.meshgrid(np.arange(width) + 0.5, np.arange(height) + 0.5)

    def labels(dx, dy):
        px = np.stack([columns + dx - b[0], rows + dy - b[1]])
        frame = np.tensordot(inverse, px, axes=1)
        return texel_index(case, frame[0], frame[1])

    centre = labels(0.0, 0.0) if visible else np.full((height, width), -1)
    settled = np.ones((height, width), dtype=bool)
    if visible:
        for dx, dy in EDGE_OFFSETS:
            settled &= labels(dx, dy) == centre

    texels = np.array(case['texture'], dtype=np.float64).reshape(-1, 4)
    tinted = np.rint(texels * np.array(case['color'], dtype=np.float64))
    clear = np.array(case['clear'], dtype=np.float64)
    expected = np.where((centre >= 0)[..., None], tinted[np.maximum(centre, 0)], clear)
    wrong = settled & (np.abs(picture - expected).max(axis=2) > 1)
    if wrong.any():
        row, column = np.argwhere(wrong)[0]
        return '%d pixels differ, first (%d, %d): drawn %s, modelled %s' % (
            wrong.sum(), column, row, picture[row, column].tolist(), expected[row, column].astype(int).tolist())

    drawn = np.abs(picture - clear).max(axis=2) > 1
    if not visible:
        return None if not drawn.any() else '%d pixels drawn for a panel seen from behind' % drawn.sum()
    radius, half_height = case['size']
    half_width = radius * math.sin(case['angle'])
    corners = np.array([a @ [sx * half_width, sy * half_height] + b for sx in (-1, 1) for sy in (-1, 1)])
    if not drawn.any():
        return 'nothing drawn'
    drawn_rows, drawn_columns = np.nonzero(drawn)
    # Pixel centres lie half a pixel in from the edges they fill.
    extents = [(drawn_columns.min(), corners[:, 0].min()), (drawn_columns.max() + 1, corners[:, 0].max()),
               (drawn_rows.min(), corners[:, 1].min()), (drawn_rows.max() + 1, corners[:, 1].max())]
    for drawn_edge, model_edge in extents:
        if abs(drawn_edge - model_edge) > 1.0:
            return 'drawn extents %s, modelled corners %s' % (
                [int(e) for e, _ in extents], np.round(corners, 2).tolist())
    return None


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    for case in cases:
        try:
            failure = check(case)
        except Exception as error:  # noqa: BLE001 - reported as the case's failure
            failure = 'model error: %s' % error
        print('OK %s' % case['name'] if failure is None else 'FAIL %s: %s' % (case['name'], failure))


if __name__ == '__main__':
    main()
