#!/usr/bin/python3
"""Checks a picture of blended spheres against an analytic model.

Usage: spheres_model.py CASE.json PIXELS.rgba

CASE.json: width, height, inverse_view_projection (16 floats, column major),
eye (3), background (4 bytes), sun (3), sun_luminance, sky_luminance and
spheres: [{centre, radius, srgba}] in drawing order; optionally
background_file (a picture of what was there before the spheres, laid out
as PIXELS.rgba, in place of the one background colour), tolerance (in
levels, 4 unless given) and srgb_target (true for a target drawn with
GL_FRAMEBUFFER_SRGB on: its red, green and blue are stored sRGB-encoded, so
each blend decodes what is there with the sRGB curve, blends in linear and
encodes again; alpha is stored as it is). PIXELS.rgba: the picture, RGBA bytes, bottom row
first.

Each pixel centre's ray meets the spheres as exact spheres; a sphere's
colour is its sRGB colour raised to 2.2, lit by the sky plus the sun on its
normal, and laid over what is there with its alpha (source alpha, one minus
source alpha), in drawing order and without depth test. Pixels within a
margin of any silhouette are left out: the drawn spheres are tessellated.
Prints "ok" or the worst pixels, and exits 1 on a mismatch.
"""
import json
import sys

import numpy as np

TOLERANCE = 4.0


def srgb_to_linear(c):
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def linear_to_srgb(c):
    c = np.clip(c, 0.0, 1.0)
    return np.where(c <= 0.0031308, c * 12.92, 1.055 * c ** (1.0 / 2.4) - 0.055)


def main():
    case = json.load(open(sys.argv[1]))
    w, h = case['width'], case['height']
    got = np.frombuffer(open(sys.argv[2], 'rb').read(), dtype=np.uint8).reshape(h, w, 4).astype(np.float64)
    inverse = np.array(case['inverse_view_projection'], dtype=np.float64).reshape(4, 4).T
    eye = np.array(case['eye'], dtype=np.float64)
    xs = (np.arange(w) + 0.5) / w * 2.0 - 1.0
    ys = (np.arange(h) + 0.5) / h * 2.0 - 1.0
    ndc_x, ndc_y = np.meshgrid(xs, ys)
    far = np.stack([ndc_x, ndc_y, np.ones_like(ndc_x), np.ones_like(ndc_x)], axis=-1) @ inverse.T
    far = far[..., :3] / far[..., 3:4]
    rays = far - eye
    rays /= np.linalg.norm(rays, axis=-1, keepdims=True)

    colour = np.broadcast_to(np.array(case['background'], dtype=np.float64) / 255.0, (h, w, 4)).copy()
    if 'background_file' in case:
        under = np.frombuffer(open(case['background_file'], 'rb').read(), dtype=np.uint8)
        colour = under.reshape(h, w, 4).astype(np.float64) / 255.0
    tolerance = float(case.get('tolerance', TOLERANCE))
    srgb_target = bool(case.get('srgb_target', False))
    if srgb_target:
        colour[..., :3] = srgb_to_linear(colour[..., :3])
    near_edge = np.zeros((h, w), dtype=bool)
    sun = np.array(case['sun'], dtype=np.float64)
    sun /= np.linalg.norm(sun)
    for sphere in case['spheres']:
        centre = np.array(sphere['centre'], dtype=np.float64)
        radius = sphere['radius']
        srgba = np.array(sphere['srgba'], dtype=np.float64)
        linear = np.append(srgba[:3] ** 2.2, srgba[3])
        to_centre = centre - eye
        along = rays @ to_centre
        miss2 = np.sum(to_centre ** 2) - along ** 2
        distance = np.sqrt(np.maximum(miss2, 0.0))
        # The tessellation's flat facets stand inside the sphere by at most
        # r(1 - cos(pi / 24)); three pixels' worth of margin covers it.
        pixel = 2.0 * np.linalg.norm(to_centre) * np.tan(np.radians(30.0)) / h
        near_edge |= np.abs(distance - radius) < 3.0 * pixel
        hit = distance < radius
        t = along - np.sqrt(np.maximum(radius ** 2 - miss2, 0.0))
        normal = (eye + rays * t[..., None] - centre) / radius
        light = case['sky_luminance'] + case['sun_luminance'] * np.maximum(normal @ sun, 0.0)
        lit = np.concatenate([linear[:3] * light[..., None], np.full((h, w, 1), linear[3])], axis=-1)
        alpha = linear[3]
        blended = lit * alpha + colour * (1.0 - alpha)
        colour = np.where(hit[..., None], blended, colour)
    if srgb_target:
        colour[..., :3] = linear_to_srgb(colour[..., :3])
    want = np.round(np.clip(colour, 0.0, 1.0) * 255.0)
    error = np.abs(got - want)[..., :3].max(axis=-1)
    error[near_edge] = 0.0
    worst = error.max()
    if worst > tolerance:
        ys_, xs_ = np.nonzero(error > tolerance)
        for y, x in list(zip(ys_, xs_))[:5]:
            print('pixel (%d, %d): want %s got %s' % (x, y, want[y, x], got[y, x]))
        print('%d pixels differ by more than %g' % (len(ys_), tolerance))
        sys.exit(1)
    checked = np.count_nonzero(~near_edge)
    print('ok %d' % checked)


if __name__ == '__main__':
    main()
