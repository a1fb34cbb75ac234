#!/usr/bin/python3
"""Surfaces for the picture tests and a numpy model of how they are drawn
(docs/meshshading.md), written from that page, not from the shaders.

  surface_pictures.py make DIR
      Writes DIR/NAME.f32 (vertex words, little-endian float32; the normal
      word holds three signed bytes scaled by 127 and the layer byte) and
      DIR/NAME.u16 (triangle indices) for: "icosphere" (closed, radius 0.5),
      "torus" (radii 0.35 and 0.12, in the x-y plane), "halfsphere" (the
      z >= 0 half of a radius 0.5 sphere, open, normals outwards), each
      centred on the origin, stride 4. Prints {"meshes": [names]}.
  surface_pictures.py compare REQUEST.json
      REQUEST: {"dir": DIR, "size": n, "cases": [{"mesh", "image" (raw RGBA,
      bottom row first), "world", "viewProjection" (column-major), "eye",
      "colour" [r, g, b] 0-1, "cull": bool, "specular": bool,
      "cut": null or {"point", "direction", "offset"} in mesh space,
      optional "worlds" (several placements modelled together, not
      overlapping), optional "stride" (5: the colour word's bytes are the
      albedo; 6: textured), with "layers" (each flat layer's RGB8 colour)
      and "luminance" (the texel shown unlit),
      "expect": "silhouette" | "lit"}]}.
      Answers per case: "iou", "farPixels" (pixels whose coverage differs
      more than one pixel from a model edge), "covered" (model pixels),
      "shadeError" (largest channel difference, in 1/255, on model pixels at
      least two pixels inside the silhouette; -1 when not asked).
      With SURFACE_DEBUG=DIR set, each case's coverage is kept as DIR/N.png.
"""
import json
import os
import sys

import numpy as np

SUN = np.array([0.7071068, 0.0, 0.7071068])
SUN_L = 0.7
SKY_L = 0.3


def pack_normals(normals, layer=0):
    b = np.clip(np.round(normals * 127), -127, 127).astype(np.int8)
    words = np.zeros((len(normals), 4), dtype=np.int8)
    words[:, :3] = b
    words[:, 3] = layer
    return words.view(np.float32).reshape(-1)


def icosphere(level=2):
    t = (1 + 5 ** 0.5) / 2
    v = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
         (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    f = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2), (10, 7, 6),
         (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10),
         (8, 6, 7), (9, 8, 1)]
    verts = [np.array(p, dtype=np.float64) / np.linalg.norm(p) for p in v]
    for _ in range(level):
        cache = {}
        nf = []

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                m = verts[a] + verts[b]
                verts.append(m / np.linalg.norm(m))
                cache[key] = len(verts) - 1
            return cache[key]
        for a, b, c in f:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            nf += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        f = nf
    p = np.array(verts)
    return p * 0.5, p, np.array(f)


def torus(n=48, m=16, big=0.35, small=0.12):
    u, w = np.meshgrid(np.arange(n) * 2 * np.pi / n, np.arange(m) * 2 * np.pi / m, indexing="ij")
    u, w = u.reshape(-1), w.reshape(-1)
    centre = np.stack([np.cos(u), np.sin(u), np.zeros_like(u)], 1)
    normal = np.stack([np.cos(u) * np.cos(w), np.sin(u) * np.cos(w), np.sin(w)], 1)
    pos = centre * big + normal * small
    f = []
    for i in range(n):
        for j in range(m):
            a, b = i * m + j, ((i + 1) % n) * m + j
            c, d = ((i + 1) % n) * m + (j + 1) % m, i * m + (j + 1) % m
            f += [(a, b, c), (a, c, d)]
    return pos, normal, np.array(f)


def halfsphere():
    p, n, f = icosphere(3)
    keep = np.all(p[f][:, :, 2] >= -1e-9, axis=1)
    return p, n, f[keep]


def make(out):
    names = []
    for name, (p, n, f) in (("icosphere", icosphere()), ("torus", torus()), ("halfsphere", halfsphere())):
        words = np.zeros((len(p), 4), dtype=np.float32)
        words[:, :3] = p
        words[:, 3] = pack_normals(n)
        words.astype("<f4").tofile(f"{out}/{name}.f32")
        f.astype("<u2").tofile(f"{out}/{name}.u16")
        names.append(name)
    print(json.dumps({"meshes": names}))


def load(directory, name, stride=4):
    words = np.fromfile(f"{directory}/{name}.f32", dtype="<f4").reshape(-1, stride)
    normals = words[:, 3].copy().view(np.int8).reshape(-1, 4)[:, :3].astype(np.float64)
    faces = np.fromfile(f"{directory}/{name}.u16", dtype="<u2").reshape(-1, 3).astype(np.int64)
    colours = None
    if stride in (5, 7):
        colours = words[:, 4].copy().view(np.uint8).reshape(-1, 4)[:, :3].astype(np.float64) / 255.0
    # The layer byte without its painted bit.
    layers = words[:, 3].copy().view(np.uint8).reshape(-1, 4)[:, 3].astype(np.int64) & 127
    return words[:, :3].astype(np.float64), normals, faces, colours, layers


def matrix(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


def rasterise(pos, faces, vp_world, size, cull, cut=None, height=None):
    """Per pixel centre: the nearest covering triangle and its perspective-
    correct barycentric weights (OpenGL's rule: counter-clockwise is front).
    A fragment whose surface point a cut removes is no candidate, so what
    lies behind it shows. `size` is the width; the height is the same
    unless given."""
    width = size
    height = size if height is None else height
    clip = np.hstack([pos, np.ones((len(pos), 1))]) @ vp_world.T
    w = clip[:, 3]
    ndc = clip[:, :3] / w[:, None]
    sx = (ndc[:, 0] + 1) * width / 2
    sy = (ndc[:, 1] + 1) * height / 2
    depth = np.full((height, width), np.inf)
    tri = np.full((height, width), -1)
    bary = np.zeros((height, width, 3))
    for t, (a, b, c) in enumerate(faces):
        if min(w[a], w[b], w[c]) <= 0:
            continue
        x0, y0, x1, y1, x2, y2 = sx[a], sy[a], sx[b], sy[b], sx[c], sy[c]
        area = (x1 - x0) * (y2 - y0) - (x2 - x0) * (y1 - y0)
        if area == 0 or (cull and area < 0):
            continue
        lo_x, hi_x = int(max(np.floor(min(x0, x1, x2)), 0)), int(min(np.ceil(max(x0, x1, x2)), width - 1))
        lo_y, hi_y = int(max(np.floor(min(y0, y1, y2)), 0)), int(min(np.ceil(max(y0, y1, y2)), height - 1))
        if lo_x > hi_x or lo_y > hi_y:
            continue
        px, py = np.meshgrid(np.arange(lo_x, hi_x + 1) + 0.5, np.arange(lo_y, hi_y + 1) + 0.5)
        l0 = ((x1 - px) * (y2 - py) - (x2 - px) * (y1 - py)) / area
        l1 = ((x2 - px) * (y0 - py) - (x0 - px) * (y2 - py)) / area
        l2 = 1 - l0 - l1
        inside = (l0 >= 0) & (l1 >= 0) & (l2 >= 0)
        z = l0 * ndc[a, 2] + l1 * ndc[b, 2] + l2 * ndc[c, 2]
        region = depth[lo_y:hi_y + 1, lo_x:hi_x + 1]
        q = np.stack([l0 / w[a], l1 / w[b], l2 / w[c]], -1)
        q /= q.sum(-1, keepdims=True)
        if cut is not None:
            point = q @ pos[[a, b, c]]
            inside &= (point - np.array(cut["point"])) @ np.array(cut["direction"]) >= cut["offset"]
        nearer = inside & (z < region) & (z >= -1) & (z <= 1)
        region[nearer] = z[nearer]
        tri[lo_y:hi_y + 1, lo_x:hi_x + 1][nearer] = t
        bary[lo_y:hi_y + 1, lo_x:hi_x + 1][nearer] = q[nearer]
    return tri, bary


def near_edge(mask):
    edge = np.zeros_like(mask)
    edge[:-1] |= mask[:-1] != mask[1:]
    edge[1:] |= mask[:-1] != mask[1:]
    edge[:, :-1] |= mask[:, :-1] != mask[:, 1:]
    edge[:, 1:] |= mask[:, :-1] != mask[:, 1:]
    grown = edge.copy()
    for dy in (-1, 0, 1):
        for dx in (-1, 0, 1):
            grown |= np.roll(np.roll(edge, dy, 0), dx, 1)
    return grown


def erode(mask, steps):
    out = mask.copy()
    for _ in range(steps):
        shrunk = out.copy()
        shrunk[1:] &= out[:-1]
        shrunk[:-1] &= out[1:]
        shrunk[:, 1:] &= out[:, :-1]
        shrunk[:, :-1] &= out[:, 1:]
        out = shrunk
    return out


def srgb_to_linear(c):
    c = np.asarray(c, dtype=np.float64) / 255.0
    return np.where(c <= 0.04045, c / 12.92, ((c + 0.055) / 1.055) ** 2.4)


def shade(case, pos, normals, faces, world, tri, bary, covered, colours=None, layers=None):
    colour = np.array(case["colour"], dtype=np.float64)
    eye = np.array(case["eye"], dtype=np.float64)
    normal_matrix = np.linalg.inv(world[:3, :3]).T
    ys, xs = np.nonzero(covered)
    t = tri[ys, xs]
    b = bary[ys, xs]
    corners = faces[t]
    n = np.einsum("pk,pkc->pc", b, normals[corners]) @ normal_matrix.T
    n /= np.linalg.norm(n, axis=1, keepdims=True)
    p = np.einsum("pk,pkc->pc", b, pos[corners])
    p = np.hstack([p, np.ones((len(p), 1))]) @ world.T
    p = p[:, :3]
    v = eye - p
    v /= np.linalg.norm(v, axis=1, keepdims=True)
    # Back faces are lit with the negated normal.
    facing = np.einsum("pc,pc->p", n, v) < 0
    n[facing] *= -1
    light = SKY_L + SUN_L * np.maximum(n @ SUN, 0)
    albedo = colour[None, :] if colours is None else np.einsum("pk,pkc->pc", b, colours[corners])
    if case.get("layers"):
        # A flat RGB8 layer, decoded from sRGB; the layer a triangle's last
        # vertex names (the provoking vertex of a flat input).
        texels = srgb_to_linear(np.array(case["layers"]))
        albedo = texels[np.clip(layers[corners[:, 2]], 0, len(texels) - 1)]
    out = albedo * light[:, None]
    if case.get("layers") and case.get("luminance"):
        out = albedo.copy()
    if case.get("specular"):
        h = SUN[None, :] + v
        h /= np.linalg.norm(h, axis=1, keepdims=True)
        out += SUN_L * 0.25 * np.maximum(np.einsum("pc,pc->p", n, h), 0)[:, None] ** 32
    result = np.zeros(covered.shape + (3,))
    result[ys, xs] = np.clip(out, 0, 1)
    return result


def compare(request):
    size = request["size"]
    answers = []
    for case in request["cases"]:
        pos, normals, faces, colours, layers = load(request["dir"], case["mesh"], case.get("stride", 4))
        vp = matrix(case["viewProjection"])
        # "worlds": several placements of the same surface that do not
        # overlap in the picture, modelled together.
        worlds = [matrix(w) for w in case.get("worlds", [case["world"]])]
        covered = np.zeros((size, size), dtype=bool)
        expected = np.zeros((size, size, 3))
        for world in worlds:
            tri, bary = rasterise(pos, faces, vp @ world, size, case["cull"], case.get("cut"))
            mine = tri >= 0
            covered |= mine
            if case["expect"] == "lit":
                expected += shade(case, pos, normals, faces, world, tri, bary, mine, colours, layers)
        image = np.fromfile(case["image"], dtype=np.uint8).reshape(size, size, 4)
        drawn = image[:, :, :3].max(axis=2) > 0
        union = (drawn | covered).sum()
        iou = float((drawn & covered).sum() / union) if union else 1.0
        far = int(((drawn != covered) & ~near_edge(covered)).sum())
        error = -1.0
        if case["expect"] == "lit":
            inner = erode(covered, 2)
            diff = np.abs(image[:, :, :3].astype(np.float64) - np.round(expected * 255))[inner]
            error = float(diff.max()) if diff.size else 0.0
        if os.environ.get("SURFACE_DEBUG"):
            # Red: drawn, green: the model's; both: yellow.
            from PIL import Image
            dbg = np.zeros((size, size, 3), np.uint8)
            dbg[..., 0] = drawn * 255
            dbg[..., 1] = covered * 255
            Image.fromarray(dbg[::-1]).save(os.environ["SURFACE_DEBUG"] + f"/{len(answers)}.png")
        answers.append({"iou": iou, "farPixels": far, "covered": int(covered.sum()), "shadeError": error})
    print(json.dumps({"cases": answers}))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2])
    else:
        compare(json.load(open(sys.argv[2])))
