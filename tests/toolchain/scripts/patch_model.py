#!/usr/bin/python3
"""numpy model of the skeleton tool's patch analysis: where the bright fibre
of a 512 x 512 patch of 8-bit values lies and how thick it is.

  patch_model.py COMMAND REQUEST.json

prints one JSON object. Images are files of 512 x 512 bytes each, row y's
column x at byte 512 y + x, one image after the other. Commands:

  analyse   {"images": path} -> {"results": [{"cx", "cy", "lit", "levels":
            512 ints (ring 0 first), "estimate": float or null when not
            finite, "h": the third-over-first moment H or null}]}
  random    {"images": path to write, "count", "seed"}: blobs, noise and
            rings (mostly zero), written to the path and analysed as
            "analyse" does -> {"results": [...], "kinds": [...]}

The steps, written from the behaviour the tool promises:
  centre  w = I^4, S = sum w, Sx = sum w x, Sy = sum w y (exact integers);
          S = 0: centre (256, 256), estimate 5 pixels, no rings; else
          cx = trunc(Sx / S), cy = trunc(Sy / S).
  rings   r = trunc(float32 sqrt((x - cx)^2 + (y - cy)^2)); r < 512.
  levels  ring j in 1..511 with n values and n // j >= 2: the smallest k in
          2..254 with #{values in 1..k} > n // 2, else 0; other rings 0.
  radius  p_j = m_j^4, T = sum j p_j (float64); H = sum j^3 (p_j / T)
          accumulated in float32; estimate sqrt(2 H); T = 0: not finite.
"""
import json
import sys

import numpy as np

SIZE = 512
RINGS = 512
TOP = 254


def analyse_one(image):
    image = np.asarray(image, np.uint8).reshape(SIZE, SIZE)
    v = image.astype(np.int64)
    w = v * v * v * v
    s = int(w.sum())
    if s == 0:
        return {"cx": 256, "cy": 256, "lit": False, "levels": [0] * RINGS, "estimate": 5.0, "h": None}
    xs = np.arange(SIZE, dtype=np.int64)
    sx = int((w.sum(axis=0) * xs).sum())
    sy = int((w.sum(axis=1) * xs).sum())
    cx = int(float(sx) / float(s))
    cy = int(float(sy) / float(s))

    dy, dx = np.meshgrid(xs - cy, xs - cx, indexing="ij")
    r = np.sqrt((dx * dx + dy * dy).astype(np.float32)).astype(np.int64)
    inside = r < RINGS
    rr, vv = r[inside], v[inside]
    counts = np.bincount(rr, minlength=RINGS)
    hist = np.bincount(rr * 256 + vv, minlength=RINGS * 256).reshape(RINGS, 256)
    # Values 1 to k for k = 2 .. 254.
    below = np.cumsum(hist[:, 1:TOP + 1], axis=1)[:, 1:]
    over = below > (counts // 2)[:, None]
    levels = np.where(over.any(axis=1), over.argmax(axis=1) + 2, 0)
    j = np.arange(RINGS)
    used = (j >= 1) & (counts // np.maximum(j, 1) >= 2)
    levels = np.where(used, levels, 0)
    p = levels.astype(np.float64) ** 4
    t = float((j * p).sum())
    if t == 0.0:
        return {"cx": cx, "cy": cy, "lit": True, "levels": levels.tolist(), "estimate": None, "h": None}
    terms = (j.astype(np.float64) ** 3 * (p / t)).astype(np.float32)
    h = np.cumsum(terms, dtype=np.float32)[-1]
    estimate = np.sqrt(np.float32(2.0) * h, dtype=np.float32)
    return {"cx": cx, "cy": cy, "lit": True, "levels": levels.tolist(), "estimate": float(estimate),
            "h": float(h)}


def read_images(path):
    data = np.fromfile(path, dtype=np.uint8)
    if data.size % (SIZE * SIZE):
        raise SystemExit("%s: %d bytes is no whole number of 512 x 512 images" % (path, data.size))
    return data.reshape(-1, SIZE, SIZE)


def analyse(request):
    return {"results": [analyse_one(image) for image in read_images(request["images"])]}


def blobs(rng):
    image = np.zeros((SIZE, SIZE))
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    for _ in range(rng.integers(1, 4)):
        cx, cy = rng.uniform(-40, SIZE + 40, 2)
        sigma = rng.uniform(1.5, 60.0)
        image += rng.uniform(20, 300) * np.exp(-((xs - cx) ** 2 + (ys - cy) ** 2) / (2 * sigma * sigma))
    if rng.random() < 0.5:
        image += rng.uniform(0, 30) * rng.random((SIZE, SIZE))
    return np.clip(image, 0, 255).astype(np.uint8)


def noise(rng):
    image = rng.integers(0, 256, (SIZE, SIZE))
    keep = rng.random((SIZE, SIZE)) < rng.uniform(0.001, 1.0) ** 0.3
    return np.where(keep, image, 0).astype(np.uint8)


def rings(rng):
    ys, xs = np.mgrid[0:SIZE, 0:SIZE]
    cx, cy = rng.uniform(0, SIZE, 2)
    d = np.sqrt((xs - cx) ** 2 + (ys - cy) ** 2)
    image = np.zeros((SIZE, SIZE), np.uint8)
    for _ in range(rng.integers(1, 6)):
        inner = rng.uniform(0, 300)
        band = (d >= inner) & (d < inner + rng.uniform(0.5, 12))
        # Mostly zero: only some of the band's pixels are lit.
        lit = band & (rng.random((SIZE, SIZE)) < rng.uniform(0.05, 0.95))
        image[lit] = rng.integers(1, 256)
    return image


def random(request):
    rng = np.random.default_rng(int(request["seed"]))
    makers = [("blobs", blobs), ("noise", noise), ("rings", rings)]
    images, kinds = [], []
    for i in range(int(request["count"])):
        name, make = makers[i % len(makers)]
        images.append(make(rng))
        kinds.append(name)
    stack = np.stack(images)
    stack.tofile(request["images"])
    return {"results": [analyse_one(image) for image in stack], "kinds": kinds}


COMMANDS = {"analyse": analyse, "random": random}


def main(argv):
    if len(argv) != 3 or argv[1] not in COMMANDS:
        sys.exit(__doc__)
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
