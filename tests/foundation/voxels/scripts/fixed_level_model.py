"""The fixed-level mode's choices, modelled from their description.

Reads a JSON case from argv[1] and prints one JSON object.

"traverse": {"height", "level", "planes" [[a, b, c, d], ...] (an all-zero
plane ends the list), "roi" null or [min, max], "eye", "loaded" [node ids
holding the current frame]}: the nodes of that level whose box no plane cuts
away (a box is cut away when its farthest corner along the plane's normal
is still behind the plane) and, with a ROI, that overlap it strictly; prints
"requests" (the wanted nodes not loaded, nearest first by box centre) and
"leaves" (the wanted nodes).

"maxlevel": {"box" [min, max], "height", "k", "mode", "budget", "roi"
[min, max] (the arguments), "storedRoi" [min, max], "fixedLevel"}: the
maximum fixed level by counting bricks of the ROI level by level; prints
"mode", "maxLevel", "fixedLevel".
"""
import json
import math
import sys

import numpy as np

case = json.load(open(sys.argv[1]))


def child_box(lo, hi, i, k):
    c = (lo + hi) / 2
    lo2, hi2 = lo.copy(), hi.copy()
    for axis in range(3 if k == 8 else 2):
        if (i >> axis) & 1:
            lo2[axis] = c[axis]
        else:
            hi2[axis] = c[axis]
    return lo2, hi2


def overlaps(lo, hi, rlo, rhi):
    return bool(np.all(lo < rhi) and np.all(hi > rlo))


if "traverse" in case:
    c = case["traverse"]
    h, level = c["height"], c["level"]
    planes = []
    for p in c["planes"]:
        if not any(p):
            break
        planes.append(np.array(p, dtype=np.float32))
    roi = None if c["roi"] is None else (np.array(c["roi"][0], np.float32), np.array(c["roi"][1], np.float32))
    eye = np.array(c["eye"], np.float32)
    loaded = set(c["loaded"])
    wanted = []

    def walk(node, lo, hi, depth):
        if depth == level:
            cut = any(max(p[0] * lo[0], p[0] * hi[0]) + max(p[1] * lo[1], p[1] * hi[1]) +
                      max(p[2] * lo[2], p[2] * hi[2]) + p[3] < 0 for p in planes)
            inside = roi is None or overlaps(lo, hi, roi[0], roi[1])
            if not cut and inside:
                wanted.append((node, float(np.linalg.norm((lo + hi) / 2 - eye))))
            return
        for i in range(8):
            child = node * 8 + i + 1
            clo, chi = child_box(lo, hi, i, 8)
            walk(child, clo, chi, depth + 1)

    if 0 <= level <= h:
        walk(0, np.full(3, -1, np.float32), np.full(3, 1, np.float32), 0)
    requests = [n for n, d in sorted(wanted, key=lambda x: x[1]) if n not in loaded]
    print(json.dumps({"requests": requests, "leaves": sorted(n for n, _ in wanted)}))
else:
    c = case["maxlevel"]
    lo, hi = np.array(c["box"][0], np.float32), np.array(c["box"][1], np.float32)
    h, k, budget = c["height"], c["k"], c["budget"]
    f = np.array([0.5, 0.5, 0.5] if k == 8 else [0.5, 0.5, 1.0], np.float32)
    e = (f ** h * (hi - lo)).astype(np.float32)
    if np.any(e == 0):
        print(json.dumps({"mode": 0, "maxLevel": 0, "fixedLevel": 0}))
        sys.exit(0)
    mode = c["mode"]
    if mode != 0:
        rlo, rhi = np.array(c["roi"][0], np.float32), np.array(c["roi"][1], np.float32)
        level = 0
        for l in range(h, 0, -1):
            span = [math.ceil((rhi[a] - lo[a]) / e[a]) - math.floor((rlo[a] - lo[a]) / e[a]) for a in range(3)]
            if int(span[0] * span[1] * span[2]) <= budget:
                level = l
                break
            e = e / f
    else:
        rlo, rhi = np.array(c["storedRoi"][0], np.float32), np.array(c["storedRoi"][1], np.float32)
        queue = [(lo, hi)]
        total, level = 0, -1
        while level < h:
            total += len(queue)
            if total > budget:
                break
            queue = [cb for b in queue for cb in (child_box(b[0], b[1], i, k) for i in range(k))
                     if overlaps(cb[0], cb[1], rlo, rhi)]
            level += 1
    print(json.dumps({"mode": mode, "maxLevel": level, "fixedLevel": min(c["fixedLevel"], level)}))
