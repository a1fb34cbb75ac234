#!/usr/bin/python3
"""One channel's maximum-intensity picture through a palette, on top of the
numpy caster tests/foundation/voxels/scripts/ray_caster.py.

usage: palette_caster.py CASE.json PICTURE.rgba
       prints "ok" or the mismatch (ray_caster.py's verdict rules)

CASE.json: a ray_caster.py case of mode "mip" over a one-channel "volume"
(no mask, no depth colours, no distance fade), and
  gain        brightness x contrast (shader values) that the windowed,
              thresholded intensity is multiplied by, clamped to 0 ... 1
  palette     optional {"rgba": path of RGBA8 texels, rows in upload order,
              "width", "height", "id"}: the colour map; its first row holds
              the highest intensity and the engine reads it at
              (0.5, 1 - v) with linear filtering and clamped edges. "id",
              when given, must be the SHA-256 of those bytes (how the
              engine names a built-in map). Without it the grey palette.

The grey caster's pixel is 255 v^2 for the brightest windowed intensity v
along the ray (palette(v) = v), so v comes back from its picture exactly;
the gain only scales the brightest sample (a positive gain keeps the order),
and the pixel is 255 palette(v').rgb v' with v' = min(v gain, 1).
"""
import hashlib
import json
import os
import sys

import numpy as np

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(SCRIPTS, "..", "..", "foundation", "voxels", "scripts"))
import ray_caster  # noqa: E402


def read_palette(entry):
    data = open(entry["rgba"], "rb").read()
    width, height = entry["width"], entry["height"]
    if len(data) != width * height * 4 or width < 1 or height < 1:
        raise SystemExit("palette: %d bytes for %d x %d texels" % (len(data), width, height))
    if "id" in entry and hashlib.sha256(data).hexdigest() != entry["id"].lower():
        raise SystemExit("palette: the texels are not those of palette %s" % entry["id"])
    return np.frombuffer(data, dtype=np.uint8).reshape(height, width, 4).astype(float) / 255.0


def lookup(texels, v):
    """Linear filtering at (0.5, 1 - v), edges clamped: (n,) -> (n, 3)."""
    height, width, _ = texels.shape
    # Texel centres lie at (i + 0.5) / size.
    def axis(coordinate, size):
        u = coordinate * size - 0.5
        low = np.floor(u)
        f = u - low
        i0 = np.clip(low.astype(int), 0, size - 1)
        i1 = np.clip(low.astype(int) + 1, 0, size - 1)
        return i0, i1, f
    r0, r1, fy = axis(1.0 - v, height)
    c0, c1, fx = axis(np.full_like(v, 0.5), width)
    fy, fx = fy[:, None], fx[:, None]
    top = texels[r0, c0, :3] * (1 - fx) + texels[r0, c1, :3] * fx
    bottom = texels[r1, c0, :3] * (1 - fx) + texels[r1, c1, :3] * fx
    return top * (1 - fy) + bottom * fy


def expected(case):
    grey = dict(case)
    for key in ("gain", "palette"):
        grey.pop(key, None)
    if grey.get("mode", "mip") != "mip" or "channels" in grey or "mask" in grey or grey.get("zmap") or \
            grey.get("distanceFade"):
        raise SystemExit("palette_caster: one channel of maximum intensity only")
    picture = ray_caster.cast(grey)
    v = np.sqrt(np.clip(picture[:, :, 0], 0.0, None) / 255.0).ravel()
    v = np.clip(v * float(case.get("gain", 1.0)), 0.0, 1.0)
    if "palette" in case:
        colours = lookup(read_palette(case["palette"]), v)
    else:
        colours = np.repeat(v[:, None], 3, axis=1)
    size = case["size"]
    return (255.0 * colours * v[:, None]).reshape(size, size, 3)


def verdict(case_path, picture_path):
    with open(case_path, encoding="utf-8") as handle:
        case = json.load(handle)
    size = case["size"]
    rendered = np.fromfile(picture_path, dtype=np.uint8).reshape(size, size, 4)[:, :, :3].astype(float)
    wanted = expected(case)
    if rendered.max() < 30 and wanted.max() >= 30:
        return "blank picture"
    error = np.abs(rendered - wanted).max(axis=2)
    tolerance = case.get("tolerance", 2)
    good = (error <= tolerance).mean()
    if good < 0.995:
        worst = np.unravel_index(np.argmax(error), error.shape)
        return "only %.2f%% of pixels within %d levels; worst at row %d column %d: %s vs %s" % (
            100 * good, tolerance, worst[0], worst[1], rendered[worst].tolist(), wanted[worst].tolist())
    return "ok"


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    print(verdict(sys.argv[1], sys.argv[2]), flush=True)
