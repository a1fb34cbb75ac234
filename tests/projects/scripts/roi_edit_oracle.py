#!/usr/bin/python3
"""A float32 model of the region box's handles and drags, written from the
behaviour the room shows (corner numbering, edge table, clamps), for the
region editing tests.

  cases SEED COUNT            random drag cases, one a line
  check CASES RESULTS         the engine's results against the model; one line
                              per mismatch, status 1 when there is any
  draw MIN3 MAX3 RC LC RE LE HANDLES
                              the spheres the draw step queues (x y z size r g b a)
  handles SIZE EYE TARGET UP FOVY NEAR FAR PICTURE LIT X,Y,Z...
                              the picture (SIZE x SIZE RGBA8, bottom row first)
                              shows at the projection of each point the
                              highlight's green (the LIT-th point) or the
                              handle's red; one line per failure
  corners STORE ID            "roiMin::ID" and "roiMax::ID" of the default
                              experiment, six numbers
"""
import random
import sys

import numpy as np

F = np.float32
EDGES = [(0, 1), (0, 2), (0, 4), (7, 6), (7, 5), (7, 3), (6, 4), (5, 4), (2, 3), (1, 3), (1, 5), (2, 6)]
HANDLE = (F(0.005), (158, 43, 17, 255))
LIT = (F(0.0075), (25, 235, 15, 255))


def vec(values):
    return np.array([F(v) for v in values], dtype=np.float32)


def corners(lo, hi):
    return [vec([hi[0] if c & 4 else lo[0], hi[1] if c & 2 else lo[1], hi[2] if c & 1 else lo[2]])
            for c in range(8)]


def round_half_away(x):
    r = np.trunc(x)
    if abs(x - r) >= F(0.5):
        r = r + np.sign(x)
    return F(r)


class Case:
    FIELDS = 23

    def __init__(self, words):
        v = [float(w) for w in words]
        self.mode2d = int(v[0]) == 1
        self.axis = int(v[1])
        self.voxel = vec(v[2:5])
        self.lo = vec(v[5:8])
        self.hi = vec(v[8:11])
        self.bmin = vec(v[11:14])
        self.bmax = vec(v[14:17])
        self.right = int(v[17]) == 1
        self.edge = int(v[18]) == 1
        self.index = int(v[19])
        self.pos = vec(v[20:23])


def drag(case, slice_before):
    """(min, max, dims, right corner, left corner, slice, menus dirty) after the drag."""
    mn, mx = case.bmin.copy(), case.bmax.copy()
    dims = np.abs(mx - mn)
    held = {True: -1, False: -1}
    axis = case.axis if 0 <= case.axis <= 2 else -1
    slice_no = slice_before
    dirty = False
    if not case.edge:
        held[case.right] = case.index
        pos = np.clip(case.pos, np.minimum(case.lo, case.hi), np.maximum(case.lo, case.hi)).astype(np.float32)
        k = case.index
        if k >= 0:
            p = corners(mn, mx)[k]
            skipped = axis if case.mode2d else -1
            n = 0
            for a in range(3):
                if a == skipped:
                    continue
                w = 4 >> a
                if mn[a] != p[a]:
                    mx[a] = pos[a]
                    if mn[a] < pos[a]:
                        n += w
                else:
                    mn[a] = pos[a]
                    if pos[a] > mx[a]:
                        n += w
            if n != k:
                held[case.right] = n
                mn, mx = np.minimum(mn, mx), np.maximum(mn, mx)
        dims = np.abs(mx - mn)
        return mn, mx, dims, held[True], held[False], slice_no, dirty
    k = case.index
    if k < 0:
        return mn, mx, dims, -1, -1, slice_no, dirty
    c = corners(mn, mx)
    e1, e2 = c[EDGES[k][0]], c[EDGES[k][1]]
    pos = case.pos.copy()
    lo, hi = case.lo, case.hi
    for a in range(3):
        low = min(mn[a], mx[a])
        extent = F(abs(F(mx[a] - mn[a])))
        if e1[a] != e2[a]:
            half = F(abs(F(e1[a] - e2[a])) / F(2))
            below, above = -half, half
        elif e1[a] == low:
            below, above = F(0), extent
        else:
            below, above = -extent, F(0)
        if lo[a] < F(pos[a] + above) and hi[a] < F(pos[a] + above):
            pos[a] = F(max(lo[a], hi[a]) - above)
        if lo[a] > F(pos[a] + below) and hi[a] > F(pos[a] + below):
            pos[a] = F(min(lo[a], hi[a]) - below)
    middle = ((e1 + e2) * F(0.5)).astype(np.float32)
    delta = (pos - middle).astype(np.float32)
    stepped = case.mode2d and axis >= 0
    if stepped:
        vs = case.voxel[axis]
        delta[axis] = F(round_half_away(F(delta[axis] / vs)) * vs)
        dirty = True
    mn = (mn + delta).astype(np.float32)
    mx = (mx + delta).astype(np.float32)
    if stepped:
        slice_no = int(float(F(mn[axis] - lo[axis])) / float(case.voxel[axis]) + 1.0)
    return mn, mx, dims, -1, -1, slice_no, dirty


def number(x):
    return "%.9g" % float(x)


def make_cases(seed, count):
    rng = random.Random(seed)
    out = []
    for _ in range(count):
        hi = [rng.choice([4.0, 6.5, 10.0, 12.25]) for _ in range(3)]
        lo = [-h for h in hi]
        a = [rng.uniform(l, h) for l, h in zip(lo, hi)]
        b = [rng.uniform(l, h) for l, h in zip(lo, hi)]
        bmin = [min(x, y) for x, y in zip(a, b)]
        bmax = [max(x, y) for x, y in zip(a, b)]
        # Some boxes share a face with the volume, or are flat on an axis.
        if rng.random() < 0.15:
            i = rng.randrange(3)
            bmin[i] = lo[i]
        if rng.random() < 0.1:
            i = rng.randrange(3)
            bmax[i] = bmin[i]
        edge = rng.random() < 0.5
        index = rng.randrange(-1, 12 if edge else 8)
        pos = [rng.uniform(1.6 * l, 1.6 * h) for l, h in zip(lo, hi)]
        voxel = [rng.choice([0.25, 0.5, 1.0, 0.3]) for _ in range(3)]
        words = [int(rng.random() < 0.4), rng.choice([0, 1, 2, 3]), *voxel, *lo, *hi, *bmin, *bmax,
                 int(rng.random() < 0.5), int(edge), index, *pos]
        out.append(" ".join(number(F(w)) if isinstance(w, float) else str(w) for w in words))
    return out


def check(cases_path, results_path):
    cases = [Case(line.split()) for line in open(cases_path) if line.strip()]
    results = [line.split() for line in open(results_path) if line.strip()]
    if len(cases) != len(results):
        print("%d cases, %d results" % (len(cases), len(results)))
        return 1
    bad = 0
    slice_no = 1
    for i, (case, got) in enumerate(zip(cases, results)):
        mn, mx, dims, rc, lc, slice_no, dirty = drag(case, slice_no)
        want = [*(number(v) for v in mn), *(number(v) for v in mx), *(number(v) for v in dims),
                str(rc), str(lc), str(slice_no), str(int(dirty))]
        got_words = [number(F(float(w))) if j < 9 else w for j, w in enumerate(got)]
        if got_words != want:
            bad += 1
            if bad <= 10:
                print("case %d: engine %s, model %s" % (i, " ".join(got_words), " ".join(want)))
    if bad:
        print("%d of %d drags differ" % (bad, len(cases)))
    return 1 if bad else 0


def draw(args):
    mn, mx = vec(args[0:3]), vec(args[3:6])
    rc, lc, re, le, handles = (int(w) for w in args[6:11])
    if not handles:
        return
    c = corners(mn, mx)
    spheres = [(c[i], i in (rc, lc)) for i in range(8)]
    spheres += [(((c[a] + c[b]) * F(0.5)).astype(np.float32), e in (re, le)) for e, (a, b) in enumerate(EDGES)]
    for position, lit in spheres:
        size, colour = LIT if lit else HANDLE
        print(" ".join([*(number(v) for v in position), number(size), *(str(v) for v in colour)]))


def main():
    command = sys.argv[1]
    if command == "cases":
        print("\n".join(make_cases(int(sys.argv[2]), int(sys.argv[3]))))
        return 0
    if command == "check":
        return check(sys.argv[2], sys.argv[3])
    if command == "handles":
        import os
        sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../geometryrenderer/scripts"))
        from geometry_oracle import camera, to_pixels
        size, matrix = camera(sys.argv[2:9])
        picture = np.fromfile(sys.argv[9], dtype=np.uint8).reshape(size, size, 4).astype(int)
        lit = int(sys.argv[10])
        points = np.array([[float(v) for v in w.split(",")] for w in sys.argv[11:]])
        failures = 0
        for i, (x, y) in enumerate(to_pixels(size, matrix, points)):
            r, g, b = picture[int(round(y)), int(round(x)), :3]
            green = g > 100 and g > 2 * r and g > 2 * b
            red = r > 80 and r > 2 * g and r > 2 * b
            if (i == lit and not green) or (i != lit and not red):
                print("point %d at pixel (%.1f, %.1f) is (%d, %d, %d), not %s" % (
                    i, x, y, r, g, b, "the highlight's green" if i == lit else "the handle's red"))
                failures += 1
        return 1 if failures else 0
    if command == "corners":
        import plyvel
        import struct
        db = plyvel.DB(sys.argv[2], create_if_missing=False)
        try:
            values = []
            for family in ("roiMin", "roiMax"):
                raw = db.get(("default::%s::%s" % (family, sys.argv[3])).encode())
                if raw is None or len(raw) != 12:
                    print("%s::%s is %r" % (family, sys.argv[3], raw))
                    return 1
                values += struct.unpack("<3f", raw)
        finally:
            db.close()
        print(" ".join(number(v) for v in values))
        return 0
    if command == "draw":
        draw(sys.argv[2:])
        return 0
    print("unknown command " + command)
    return 2


if __name__ == "__main__":
    sys.exit(main())
