#!/usr/bin/python3
"""Independent references for the point KD-tree, the CPU climber and the
merge of automatic counting. Each mode writes its fixture and the expected
answer into OUT; the C++ test reads both.

  kdtree KIND SEED N Q OUT
      KIND random | clustered | duplicated. OUT/points.f64 (N x 3 doubles),
      OUT/queries.f64 (Q x (x, y, z, radius)), OUT/expected.txt: per query
      the lines "brute I...", "ckdtree I..." (ascending index sets of a
      numpy brute force, d^2 <= r^2 in double, and of
      scipy.spatial.cKDTree.query_ball_point) and "order I..." (the search
      order of a port of the tree, "order ?" when coordinates repeat on an
      axis so that the order of equal coordinates would matter).
  climb KIND SEED NX NY NZ KX KY KZ SX SY SZ VX VY VZ CX CY CZ OUT
      KIND noise | smooth | plateau | blobs | border | ramp |
      halves. OUT/raster.u8
      (the 8-bit map, z slowest, rows not padded) and OUT/expected.f32 (the
      candidate points of a port of the climb, x y z float32 each).
  filter KIND SEED N KX VX VY VZ OUT
      KIND random | clustered | nan. OUT/candidates.f32 and
      OUT/expected.f32: the merged points of a port of the merge, in order.
  threshold H
      prints "%.9g" of a float32 distance d whose float32 overlap weight at
      object size H is exactly float32(0.1), and of the next float below it,
      or "none" when no float32 distance gives exactly 0.1.
  weights H D...
      prints the share of the union of two balls of radius H that both hold,
      for centres D apart, by numerical integration (scipy.integrate.quad)
      rather than the closed formula.
"""
import math
import os
import sys

import numpy as np
import scipy.integrate
import scipy.optimize
import scipy.ndimage
import scipy.spatial

F = np.float32
PI = F(math.pi)
MAX_STEPS = 201
PEAK_FLOOR = 128
EDGE_WEIGHT = F(0.1)


# ---------------------------------------------------------------- KD-tree


class Node:
    __slots__ = ("point", "index", "left", "right")

    def __init__(self, point, index, left, right):
        self.point, self.index, self.left, self.right = point, index, left, right


def build(entries, level):
    """entries: list of (point tuple, index)."""
    if not entries:
        return None
    k = len(entries[0][0])
    if len(entries) > 1:
        entries = sorted(entries, key=lambda e: e[0][level])
    half = len(entries) // 2
    nxt = (level + 1) % k
    left = build(entries[:half], nxt) if half > 0 else None
    right = build(entries[half + 1:], nxt) if len(entries) - half - 1 > 0 else None
    return Node(entries[half][0], entries[half][1], left, right)


def query(node, q, r, level, out):
    if node is None:
        return
    d2 = 0.0
    for a, b in zip(node.point, q):
        d2 += (a - b) * (a - b)
    rr = r * r
    if d2 <= rr:
        out.append(node.index)
    dx = node.point[level] - q[level]
    near, far = (node.left, node.right) if dx > 0 else (node.right, node.left)
    nxt = (level + 1) % len(q)
    query(near, q, r, nxt, out)
    if dx * dx < rr:
        query(far, q, r, nxt, out)


class Tree:
    def __init__(self, points):
        self.root = build([(tuple(float(c) for c in p), i) for i, p in enumerate(points)], 0)

    def radius(self, q, r):
        out = []
        query(self.root, tuple(float(c) for c in q), float(r), 0, out)
        return out


def distinct_per_axis(points):
    return all(len(np.unique(points[:, a])) == len(points) for a in range(points.shape[1]))


def kdtree_points(kind, rng, n):
    if kind == "random":
        # About one point per 512 unit cubes whatever n: a radius of 12
        # holds a dozen.
        half = 4.0 * n ** (1.0 / 3.0)
        return rng.uniform(-half, half, (n, 3))
    if kind == "clustered":
        centres = rng.uniform(-100.0, 100.0, (max(1, n // 20), 3))
        which = rng.integers(0, len(centres), n)
        return centres[which] + rng.normal(0.0, 1.5, (n, 3))
    pool = rng.uniform(-10.0, 10.0, (max(1, n // 6), 3))
    return pool[rng.integers(0, len(pool), n)]


def kdtree(args):
    kind, seed, n, q, out = args[0], int(args[1]), int(args[2]), int(args[3]), args[4]
    rng = np.random.default_rng(seed)
    points = kdtree_points(kind, rng, n)
    # Queries at data points (the point itself at distance 0) and between
    # them, with radii from 0 to a few neighbour spacings.
    at = points[rng.integers(0, n, q // 2)]
    between = points[rng.integers(0, n, q - q // 2)] + rng.normal(0.0, 3.0, (q - q // 2, 3))
    queries = np.vstack([at, between])
    radii = rng.uniform(0.0, 12.0 if kind != "duplicated" else 4.0, (q, 1))
    if kind != "duplicated":
        # At radius 0 a plane through the query is exactly the radius away
        # and not searched: copies of a point on its far side are missed,
        # so only points without copies are asked for at 0.
        radii[: max(1, q // 10)] = 0.0
    queries = np.hstack([queries, radii])
    points.astype("<f8").tofile(os.path.join(out, "points.f64"))
    queries.astype("<f8").tofile(os.path.join(out, "queries.f64"))

    ordered = distinct_per_axis(points)
    tree = Tree(points) if ordered else None
    reference = scipy.spatial.cKDTree(points)
    lines = []
    for row in queries:
        centre, r = row[:3], row[3]
        diff = points - centre
        d2 = (diff[:, 0] * diff[:, 0] + diff[:, 1] * diff[:, 1]) + diff[:, 2] * diff[:, 2]
        brute = np.nonzero(d2 <= r * r)[0].tolist()
        ck = sorted(reference.query_ball_point(centre, r))
        lines.append("brute " + " ".join(map(str, brute)))
        lines.append("ckdtree " + " ".join(map(str, ck)))
        if ordered:
            found = tree.radius(centre, r)
            assert sorted(found) == brute, "the port disagrees with the brute force"
            lines.append("order " + " ".join(map(str, found)))
        else:
            lines.append("order ?")
    with open(os.path.join(out, "expected.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")


# ---------------------------------------------------------------- climb


def stride_of(kernel, scale):
    result = []
    for k, s in zip(kernel, scale):
        k, s = F(k), F(s)
        result.append(max(1, int(F(max(k, s)) / s)))
    return result


def round_half_away(value):
    # Coordinates are never negative; float32 + 0.5 is exact in double.
    return int(math.floor(float(value) + 0.5))


def climb(vol, kernel, scale, voxel, centre):
    """vol: uint8 array indexed [z, y, x]."""
    n = (vol.shape[2], vol.shape[1], vol.shape[0])
    s = stride_of(kernel, scale)
    half = [F(c) * F(0.5) for c in n]
    points = []
    for x0 in range(0, n[0], s[0]):
        for y0 in range(0, n[1], s[1]):
            for z0 in range(0, n[2], s[2]):
                p = [x0, y0, z0]
                v = int(vol[z0, y0, x0])
                for _ in range(MAX_STEPS):
                    lo = [max(0, p[a] - s[a]) for a in range(3)]
                    hi = [min(n[a], p[a] + s[a] + 1) for a in range(3)]
                    window = vol[lo[2]:hi[2], lo[1]:hi[1], lo[0]:hi[0]]
                    top = window.max()
                    zz, yy, xx = np.nonzero(window == top)
                    count = len(xx)
                    sums = [int(xx.sum()) + lo[0] * count, int(yy.sum()) + lo[1] * count,
                            int(zz.sum()) + lo[2] * count]
                    # Integer sums below 2^24 are exact in float32, in any order.
                    assert max(sums) < 1 << 24
                    inverse = F(1) / F(count)
                    nxt = [round_half_away(F(t) * inverse) for t in sums]
                    v = int(vol[nxt[2], nxt[1], nxt[0]])
                    settled = nxt == p
                    p = nxt
                    if settled:
                        break
                if v < PEAK_FLOOR:
                    continue
                points.append([((F(p[a]) + F(0.5) - half[a]) * F(voxel[a])) * F(scale[a]) + F(centre[a])
                               for a in range(3)])
    return np.array(points, dtype=F).reshape(-1, 3)


def spheres_map(rng, shape, count, radius_range):
    """The distance map of docs/autocounting.md over random balls."""
    nz, ny, nx = shape
    z, y, x = np.mgrid[0:nz, 0:ny, 0:nx]
    objects = np.zeros(shape, dtype=bool)
    for _ in range(count):
        c = rng.uniform(0, [nz, ny, nx])
        r = rng.uniform(*radius_range)
        objects |= (z - c[0]) ** 2 + (y - c[1]) ** 2 + (x - c[2]) ** 2 <= r * r
    d = scipy.ndimage.distance_transform_edt(objects)
    code = np.minimum(254, np.floor(d + 0.5))
    return np.where(objects, 128 + np.minimum(127, code), 0).astype(np.uint8)


def smooth_map(rng, shape, sigma):
    noise = rng.uniform(0.0, 1.0, shape)
    smooth = scipy.ndimage.gaussian_filter(noise, sigma, mode="nearest")
    smooth -= smooth.min()
    return np.floor(smooth / max(smooth.max(), 1e-12) * 255.0 + 0.5).astype(np.uint8)


def climb_raster(kind, rng, shape):
    if kind == "noise":
        return rng.integers(0, 256, shape, dtype=np.uint8)
    if kind == "smooth":
        return smooth_map(rng, shape, 2.0)
    if kind == "plateau":
        # Few levels, so that windows hold many voxels of their maximum and
        # the mean position (and its rounding) decides the move.
        levels = np.array([0, 60, 127, 128, 200, 255], dtype=np.uint8)
        smooth = smooth_map(rng, shape, 1.5)
        return levels[np.minimum(5, smooth.astype(np.int32) * 6 // 256)]
    if kind == "blobs":
        return spheres_map(rng, shape, 6, (2.0, 6.0))
    if kind == "border":
        # Maxima on faces, edges and corners: the window is clipped there.
        vol = smooth_map(rng, shape, 2.5) // 2
        nz, ny, nx = shape
        vol[0, 0, 0] = 255
        vol[nz - 1, ny - 1, nx - 1] = 254
        vol[0, ny // 2, nx - 1] = 250
        vol[nz // 2, 0, nx // 2] = 240
        vol[nz - 1, :, 0] = 200
        return vol
    if kind == "ramp":
        # One long uphill road along x: climbers far from its top stop at
        # the step limit.
        nz, ny, nx = shape
        ramp = np.minimum(255, np.arange(nx))
        return np.broadcast_to(ramp, shape).astype(np.uint8).copy()
    if kind == "halves":
        # Two bright columns at x 3 and 4: a window over 41 rows of both
        # holds 82 voxels of its maximum, whose mean x is 3.5 exactly, and
        # 287 x float32(1/82) is just below 3.5, unlike 287 / 82.
        vol = np.zeros(shape, dtype=np.uint8)
        vol[:, :, 3:5] = 200
        return vol
    raise ValueError("unknown raster kind " + kind)


def climb_mode(args):
    kind, seed = args[0], int(args[1])
    nx, ny, nz = map(int, args[2:5])
    kernel = [float(a) for a in args[5:8]]
    scale = [float(a) for a in args[8:11]]
    voxel = [float(a) for a in args[11:14]]
    centre = [float(a) for a in args[14:17]]
    out = args[17]
    rng = np.random.default_rng(seed)
    vol = climb_raster(kind, rng, (nz, ny, nx))
    vol.tofile(os.path.join(out, "raster.u8"))
    climb(vol, kernel, scale, voxel, centre).astype("<f4").tofile(os.path.join(out, "expected.f32"))


# ---------------------------------------------------------------- merge


def weight(d, h):
    """The overlap weight in float32, operation by operation."""
    d, h = F(d), F(h)
    if not d < F(2) * h:
        return F(0)
    if d == F(0):
        return F(1)
    gap = F(2) * h - d
    shared = ((F(4) * h + d) * (PI / F(12))) * (gap * gap)
    return shared / (((h * (F(4) * PI / F(3))) * h) * (F(2) * h) - shared)


def length(a, b):
    dx, dy, dz = F(a[0] - b[0]), F(a[1] - b[1]), F(a[2] - b[2])
    return F(np.sqrt((dx * dx + dy * dy) + dz * dz))


def merge(points, h):
    """A port of the merge; points: float32 array (n, 3). h: float32."""
    finite = points[np.all(np.isfinite(points), axis=1)]
    # Distinct points numbered in ascending (x, y, z) order.
    keys = sorted({(F(p[0]), F(p[1]), F(p[2])) for p in finite})
    index = {k: i for i, k in enumerate(keys)}
    counts = [F(0)] * len(keys)
    for p in finite:
        counts[index[(F(p[0]), F(p[1]), F(p[2]))]] += F(1)
    pos = [np.array(k, dtype=F) for k in keys]
    count = len(keys)
    if count == 0:
        return np.zeros((0, 3), dtype=F)
    tree = Tree([[float(c) for c in k] for k in keys])
    radius = 2.0 * float(h)
    neighbours = [tree.radius([float(c) for c in keys[i]], radius) for i in range(count)]
    edges = []
    for i in range(count):
        for j in neighbours[i]:
            if j == i:
                continue
            w = weight(length(pos[i], pos[j]), h)
            if w > EDGE_WEIGHT:
                edges.append((i, j, w))
    scores = list(counts)
    for i, j, w in edges:
        scores[i] = F(scores[i] + counts[j] * w)
        scores[j] = F(scores[j] + counts[i] * w)
    order = sorted(range(count), key=lambda i: -scores[i])
    taken = [False] * count
    groups = []
    for i in order:
        if taken[i]:
            continue
        members = []
        for j in neighbours[i]:
            d = length(pos[i], pos[j])
            if d < F(2) * h and (d == F(0) or weight(d, h) > EDGE_WEIGHT):
                members.append(j)
                taken[j] = True
        groups.append(members)
    merged = []
    for members in groups:
        total = F(0)
        for m in members:
            total = F(total + counts[m])
        mean = np.zeros(3, dtype=F)
        for m in members:
            mean = mean + (counts[m] * (F(1) / total)) * pos[m]
        merged.append(mean)
    return np.array(merged, dtype=F).reshape(-1, 3)


def unique_axes(rng, values, spread):
    """Nudges values until no float32 coordinate repeats on an axis."""
    values = values.astype(F)
    while not distinct_per_axis(values):
        for a in range(3):
            _, first = np.unique(values[:, a], return_index=True)
            repeated = np.setdiff1d(np.arange(len(values)), first)
            values[repeated, a] += F(spread) * rng.uniform(-1e-3, 1e-3, len(repeated)).astype(F)
    return values


def filter_candidates(kind, rng, n, h):
    if kind == "random":
        box = 10.0 * h * (n / 50.0) ** (1.0 / 3.0)
        distinct = unique_axes(rng, rng.uniform(-box, box, (n, 3)), h)
        return distinct
    # Objects of a few candidates each, jittered by a fraction of the object
    # size, some candidates repeated as climbers ending on one voxel are.
    objects = max(1, n // 8)
    centres = rng.uniform(-6.0 * h * objects ** (1.0 / 3.0), 6.0 * h * objects ** (1.0 / 3.0), (objects, 3))
    which = rng.integers(0, objects, n // 2)
    distinct = unique_axes(rng, centres[which] + rng.normal(0.0, 0.4 * h, (len(which), 3)), h)
    repeats = distinct[rng.integers(0, len(distinct), n - len(distinct))]
    candidates = np.vstack([distinct, repeats])
    candidates = candidates[rng.permutation(len(candidates))]
    if kind == "nan":
        bad = np.array([[np.nan, 0, 0], [0, np.inf, 0], [0, 0, -np.inf], [np.nan, np.nan, np.nan]], dtype=F)
        at = np.sort(rng.integers(0, len(candidates), 12))
        candidates = np.insert(candidates, at, bad[np.arange(12) % 4], axis=0)
    return candidates


def filter_mode(args):
    kind, seed, n = args[0], int(args[1]), int(args[2])
    kx, vx, vy, vz = map(float, args[3:7])
    out = args[7]
    h = F(F(kx) * F(vx))
    rng = np.random.default_rng(seed)
    candidates = filter_candidates(kind, rng, n, float(h)).astype(F)
    candidates.astype("<f4").tofile(os.path.join(out, "candidates.f32"))
    merge(candidates, h).astype("<f4").tofile(os.path.join(out, "expected.f32"))


def threshold_mode(args):
    h = F(float(args[0]))

    def exact(x):
        return (4 * float(h) + x) * (math.pi / 12) * (2 * float(h) - x) ** 2

    def share(x):
        v = exact(x)
        return v / (2 * (4 * math.pi / 3) * float(h) ** 3 - v) - 0.1

    root = F(scipy.optimize.brentq(share, 1e-9 * float(h), 2 * float(h) * (1 - 1e-9)))
    x = root
    for _ in range(2000):
        x = np.nextafter(x, F(-np.inf))
    for _ in range(4000):
        if weight(x, h) == EDGE_WEIGHT:
            below = np.nextafter(x, F(-np.inf))
            print("%.9g %.9g" % (x, below))
            return
        x = np.nextafter(x, F(np.inf))
    print("none")


def weights_mode(args):
    h = float(args[0])
    ball = 4.0 / 3.0 * math.pi * h ** 3
    for text in args[1:]:
        d = float(text)
        if d >= 2 * h:
            print("0")
            continue
        # Cross-sections along the axis of the centres: a disc of the ball
        # around 0 and one of the ball around d; the shared part is the
        # smaller disc.
        def area(x):
            r0 = max(0.0, h * h - x * x)
            r1 = max(0.0, h * h - (x - d) ** 2)
            return math.pi * min(r0, r1)

        shared, _ = scipy.integrate.quad(area, d - h, h, points=[d / 2], epsabs=1e-13, epsrel=1e-13, limit=200)
        print("%.12g" % (shared / (2 * ball - shared)))


def main(argv):
    modes = {"kdtree": kdtree, "climb": climb_mode, "filter": filter_mode, "threshold": threshold_mode,
             "weights": weights_mode}
    if len(argv) < 2 or argv[1] not in modes:
        sys.stderr.write(__doc__)
        return 2
    modes[argv[1]](argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
