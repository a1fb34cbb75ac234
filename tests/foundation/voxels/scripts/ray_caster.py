#!/usr/bin/python3
"""A numpy caster of docs/raymodel.md for maximum intensity and compositing,
with the scene surface and cut planes, for the octree test projects
(k = 8, box -1..1, grey palette: palette(v) = (v, v, v, 1)).

usage: ray_caster.py CASE.json PICTURE.rgba   prints "ok" or the mismatch

CASE.json:
  size, fov (vertical, degrees), near, far, view (column-major 4x4)
  window      upper end of the window in sample units (lower end 0)
  mode        "mip" or "composite"
  opacity, step   composite only: the opacity and the "Step Size"
  depth       the value the scene depth was cleared to (1: far plane)
  planes      [[nx, ny, nz, d], ...]: a sample with n.p + d < 0 is skipped
  volume      "leaves": every leaf of a height-2 tree holds node + 1;
              or the path of a .vxg whose root block (frame 0) is read by
              the independent parser tests/projectfileio/scripts/volume_oracle.py
  tolerance   levels of 255 a pixel may differ
PICTURE.rgba: the rendered RGBA8 pixels, bottom row first, over black.
"""
import json
import math
import os
import struct
import sys

import numpy as np

SCRIPTS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(SCRIPTS, "..", "..", "..", "projectfileio", "scripts"))
import volume_oracle  # noqa: E402


def leaf_value(points):
    cells = np.clip(np.floor((points + 1.0) / 2.0 * 4.0).astype(int), 0, 3)
    upper = cells >> 1
    lower = cells & 1
    i1 = upper[:, 0] | upper[:, 1] << 1 | upper[:, 2] << 2
    i2 = lower[:, 0] | lower[:, 1] << 1 | lower[:, 2] << 2
    return (1 + i1) * 8 + 1 + i2 + 1


def root_sampler(path):
    """Nearest samples of the root block of frame 0, read from the file's
    bytes alone."""
    with open(path, "rb") as handle:
        data = handle.read()
    parsed = volume_oracle.parse(data, packed=False)
    offset = parsed["offsets"][0]
    _, node, _, body = parsed["records"][offset]
    if node != 0:
        raise SystemExit("entry 0 is node %d" % node)
    raw, _ = volume_oracle.decode_volume_body(body)
    bx, by, bz = parsed["main"][0:3]
    if len(raw) != bx * by * bz * 2 or bx * 2 % 4 != 0:
        raise SystemExit("root body of %d bytes for %dx%dx%d" % (len(raw), bx, by, bz))
    block = np.frombuffer(raw, dtype="<u2").reshape(bz, by, bx).astype(float)
    shape = np.array([bx, by, bz])

    def sample(points):
        cells = np.clip(np.floor((points + 1.0) / 2.0 * shape).astype(int), 0, shape - 1)
        return block[cells[:, 2], cells[:, 1], cells[:, 0]]

    return sample


def projection(fov, near, far):
    f = 1.0 / math.tan(math.radians(fov) / 2.0)
    return np.array([[f, 0, 0, 0], [0, f, 0, 0],
                     [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)],
                     [0, 0, -1, 0]])


def cast(case):
    """Keys beyond size, view, fov and window are optional: mode ("mip" or
    "composite"), volume ("leaves" or a .vxg path), depth (scene depth
    cleared to one value; with near and far), step, opacity, planes."""
    size = case["size"]
    view = np.array(case["view"], float).reshape(4, 4).T
    camera = np.linalg.inv(view)
    eye = camera[:3, 3]
    inverse_projection = np.linalg.inv(projection(case["fov"], case.get("near", 0.1), case.get("far", 100.0)))
    # Scene depth cleared to one value, as the 24-bit buffer holds it; none
    # given, rays run to the end of the volume.
    capped = "depth" in case
    depth = round(case["depth"] * (2 ** 24 - 1)) / (2 ** 24 - 1) if capped else 1.0
    composite = case.get("mode", "mip") == "composite"
    dt = 2.0 / 256.0 * (case.get("step", 1.0) if composite else 1.0)
    planes = [np.array(p, float) for p in case.get("planes", [])]
    volume = case.get("volume", "leaves")
    value_of = leaf_value if volume == "leaves" else root_sampler(volume)
    picture = np.zeros((size, size))
    for y in range(size):
        for x in range(size):
            ndc = np.array([(x + 0.5) / size * 2 - 1, (y + 0.5) / size * 2 - 1, depth * 2 - 1, 1.0])
            surface = inverse_projection @ ndc
            surface = surface[:3] / surface[3]
            d = camera[:3, :3] @ surface
            scene = np.linalg.norm(d)
            d /= scene
            with np.errstate(divide="ignore"):
                inv = 1.0 / d
            a = (-1.0 - eye) * inv
            b = (1.0 - eye) * inv
            enter = max(np.minimum(a, b).max(), 0.0)
            leave = min(np.maximum(a, b).min(), scene) if capped else np.maximum(a, b).min()
            if not leave > enter:
                continue
            t = np.arange(math.ceil(enter / dt), math.ceil(leave / dt)) * dt
            t = t[(t >= enter) & (t < leave)]
            points = eye + t[:, None] * d
            for plane in planes:
                points = points[points @ plane[:3] + plane[3] >= 0.0]
            if len(points) == 0:
                continue
            v = np.clip(value_of(points) / case["window"], 0.0, 1.0)
            if not composite:
                picture[y, x] = 255.0 * v.max() * v.max()
                continue
            colour, coverage = 0.0, 0.0
            for alpha, c in zip(np.clip(v * case["opacity"], 0.0, 1.0), v):
                colour += (1.0 - coverage) * alpha * c
                coverage += (1.0 - coverage) * alpha
            picture[y, x] = 255.0 * colour
    return picture


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        case = json.load(handle)
    size = case["size"]
    rendered = np.fromfile(sys.argv[2], dtype=np.uint8).reshape(size, size, 4)[:, :, :3].astype(float)
    expected = cast(case)
    if rendered.max() < 30:
        print("blank picture")
        return
    error = np.abs(rendered - expected[:, :, None]).max(axis=2)
    tolerance = case.get("tolerance", 2)
    good = (error <= tolerance).mean()
    if good < 0.995:
        worst = np.unravel_index(np.argmax(error), error.shape)
        print("only %.2f%% of pixels within %d levels; worst at row %d column %d: %s vs %.1f" % (
            100 * good, tolerance, worst[0], worst[1], rendered[worst].tolist(), expected[worst]))
        return
    print("ok")


if __name__ == "__main__":
    main()
