#!/usr/bin/python3
"""numpy and scipy models of the ray caster's measurement.

  raycaster_oracle.py grid REQUEST
      {"cases": [{"column": [x, y, z], "voxel": [x, y, z]}]}: the grid side
      0.8 x |2 c0 / voxel| rounded half away from zero, clamped to [1, 256].
  raycaster_oracle.py ingest REQUEST
      {"rays": R, "steps": U, "seed": S}: random sums, second values and
      counts (a quarter of the counts 0), and what ingesting them gives.
  raycaster_oracle.py detect REQUEST
      {"side": n, "steps": U, "thresholds": [s, e], "seed": S}: sheet-like
      profiles (some rays missing the sample, some with their exit before
      their entry) as sums and counts, and the depths detection gives.
  raycaster_oracle.py measure REQUEST
      a whole measurement (see measure()); with "afterCrop" ({"widened",
      "margin"}) one repeated on the rays a first measurement kept.
  raycaster_oracle.py derive REQUEST
      {"cases": [...]}: basis weight, density, capacity and the calibrated
      ratio of a site under a calibration.

Every command prints one JSON object.
"""
import json
import math
import sys

import numpy


def round_half_away(x):
    return math.floor(abs(x) + 0.5) * (1 if x >= 0 else -1)


def grid(request):
    out = []
    for c in request["cases"]:
        col = numpy.array(c["column"], dtype=numpy.float64)
        v = numpy.array(c["voxel"], dtype=numpy.float64)
        with numpy.errstate(divide="ignore", invalid="ignore"):
            length = numpy.sqrt(numpy.sum((2.0 * col / v) ** 2))
        side = 0.8 * length
        if math.isnan(side):
            side = 256.0
        side = min(256.0, max(1.0, float(round_half_away(side)) if math.isfinite(side) else side))
        out.append(side)
    return {"cases": out}


def ingest_model(sums, counts):
    sums = numpy.array(sums, dtype=numpy.float32)
    counts = numpy.array(counts, dtype=numpy.float32)
    rays, u = sums.shape
    # A step with samples takes sum / count (0 for a negative count); one
    # without repeats the last step before it that had samples, or step 0's
    # raw value.
    with numpy.errstate(divide="ignore", invalid="ignore"):
        own = numpy.where(counts > 0, sums / numpy.where(counts > 0, counts, 1), numpy.float32(0))
    own = numpy.where(counts != 0, own, sums).astype(numpy.float32)
    steps = numpy.arange(u)
    kept = (counts != 0) | (steps == 0)[None, :]
    last = numpy.maximum.accumulate(numpy.where(kept, steps[None, :], 0), axis=1)
    profiles = numpy.take_along_axis(own, last, axis=1)
    fixed = numpy.where(kept, counts, numpy.float32(1)).astype(numpy.float32)
    totals = sums.astype(numpy.float64).sum(axis=0)
    samples = counts.astype(numpy.float64).sum(axis=0)
    mean = numpy.where(samples > 0, totals / numpy.where(samples > 0, samples, 1), 0).astype(numpy.float32)
    histogram = numpy.zeros(256, dtype=numpy.float32)
    for j in range(u):
        histogram[min(255, round_half_away(j * 255.0 / u))] = mean[j]
    if mean.max() > 0:
        histogram = histogram / mean.max()
    n = int(math.isqrt(rays))
    j, k = numpy.meshgrid(numpy.arange(n), numpy.arange(n), indexing="ij")
    positions = numpy.stack([(k + 0.5) / n * 2 - 1, (j + 0.5) / n * 2 - 1], axis=-1).reshape(-1, 2)
    return profiles, fixed, mean, histogram, positions


def ingest(request):
    rng = numpy.random.default_rng(request["seed"])
    rays, u = request["rays"], request["steps"]
    counts = rng.integers(1, 9, size=(rays, u)).astype(numpy.float32)
    counts[rng.random((rays, u)) < 0.25] = 0
    sums = (rng.integers(0, 256, size=(rays, u)) * numpy.maximum(counts, 1)).astype(numpy.float32)
    second = rng.integers(0, 50, size=(rays, u)).astype(numpy.float32)
    profiles, fixed, mean, histogram, positions = ingest_model(sums, counts)
    return {"sums": sums.tolist(), "second": second.tolist(), "counts": counts.tolist(),
            "profiles": profiles.tolist(), "fixedCounts": fixed.tolist(), "mean": mean.tolist(),
            "histogram": histogram.tolist(), "positions": positions.tolist()}


def detect_model(profiles, mean, thresholds):
    u = len(mean)
    s = round_half_away((u - 1) * numpy.float32(thresholds[0]))
    e = round_half_away((u - 1) * numpy.float32(thresholds[1]))
    s, e = min(max(s, 0), u - 1), min(max(e, 0), u - 1)
    l = mean[s]
    if not l > 0:
        l = next((mean[j] for j in range(s + 1, e) if mean[j] > 0), 0.0)
    m = mean[e]
    if not m > 0:
        m = next((mean[j] for j in range(e - 1, s, -1) if mean[j] > 0), 0.0)
    l, m = numpy.float32(0.1) * numpy.float32(l), numpy.float32(0.1) * numpy.float32(m)
    depths, missed = [], 0
    for q in profiles:
        above_l = numpy.nonzero(q > l)[0]
        above_m = numpy.nonzero(q > m)[0]
        t = int(above_l[0]) if len(above_l) else -1
        o = int(above_m[-1]) if len(above_m) else -1
        if t > o:
            t = o = (s + e) // 2
        x = 1 - (2 / u) * (t + 0.5)
        y = 1 - (2 * o + 1) / u
        missed += x > 1
        depths.append([x, y, 0.0])
    return numpy.array(depths), missed


def sheet_profiles(n, u, rng):
    """Sums and counts of n x n rays through a sheet: 120 inside, 5 above
    and below; a few rays meet nothing, a few read bright only low down."""
    sums = numpy.zeros((n * n, u), dtype=numpy.float32)
    counts = numpy.full((n * n, u), 2, dtype=numpy.float32)
    for r in range(n * n):
        top = rng.integers(u // 5, u // 3)
        bottom = rng.integers(u // 2, 4 * u // 5)
        sums[r] = 10
        sums[r, top:bottom + 1] = 240
        kind = rng.random()
        if kind < 0.1:
            sums[r] = 0
        elif kind < 0.2:
            sums[r] = 0
            sums[r, u - 2] = 240  # bright only at the very bottom: exit after entry kept
    return sums, counts


def detect(request):
    rng = numpy.random.default_rng(request["seed"])
    sums, counts = sheet_profiles(request["side"], request["steps"], rng)
    profiles, _, mean, _, _ = ingest_model(sums, counts)
    depths, missed = detect_model(profiles, mean, request["thresholds"])
    return {"sums": sums.tolist(), "counts": counts.tolist(), "depths": depths.tolist(), "missed": int(missed)}


def grid_triangles(n):
    t = []
    for r in range(n - 1):
        for c in range(n):
            a = c + n * r
            if c < n - 1:
                t.append((a, a + 1, a + n))
            if c > 0:
                t.append((a, a + n, a + n - 1))
    return numpy.array(t, dtype=numpy.uint32)


class Scene:
    """Rays against triangles (Moller-Trumbore, both faces, in float64):
    the nearest hit at or ahead of the origin, and the number of hits."""

    def __init__(self, vertices, triangles):
        self.a = vertices[triangles[:, 0]]
        self.e1 = vertices[triangles[:, 1]] - self.a
        self.e2 = vertices[triangles[:, 2]] - self.a

    def _hits(self, origins, direction):
        p = numpy.cross(direction, self.e2)
        det = numpy.einsum("ij,ij->i", self.e1, p)
        ok = numpy.abs(det) > 1e-12
        inv = numpy.where(ok, 1 / numpy.where(ok, det, 1), 0)
        out = []
        for start in range(0, len(origins), 4096):
            o = origins[start:start + 4096]
            s = o[:, None, :] - self.a[None, :, :]
            u = numpy.einsum("rtj,tj->rt", s, p) * inv
            q = numpy.cross(s, self.e1[None, :, :])
            v = (q @ direction) * inv
            t = numpy.einsum("rtj,tj->rt", q, self.e2) * inv
            hit = ok & (u >= 0) & (u <= 1) & (v >= 0) & (u + v <= 1) & (t >= 0)
            out.append(numpy.where(hit, t, numpy.inf))
        return numpy.vstack(out)

    def cast(self, origins, direction):
        return self._hits(origins, direction).min(axis=1)

    def count(self, origins, direction, tolerance):
        """Crossings, those within `tolerance` of the run's first along the
        ray counted once: where the top and the bottom meet (a ray that
        found no sample), a ray through the seam crosses the surface once."""
        t = numpy.sort(self._hits(origins, direction), axis=1)
        counts = numpy.zeros(len(t), dtype=numpy.int64)
        for r, row in enumerate(t):
            last = None
            for v in row[numpy.isfinite(row)]:
                if last is None or v - last > tolerance:
                    counts[r] += 1
                    last = v
        return counts


AREA = {"nm": 1e-18, "\u03bcm": 1e-12, "mm": 1e-6, "cm": 1e-4}


def measure(request):
    """The whole of Measure after detection: the median filter
    (scipy.ndimage.median_filter on the interior rays), the crop, the
    surfaces, the thickness by ray casting into the bottom and the parity of
    every block voxel's crossings with the sample and the box."""
    import scipy.ndimage

    sums = numpy.array(request["sums"], dtype=numpy.float32)
    counts = numpy.array(request["counts"], dtype=numpy.float32)
    profiles, _, mean, _, positions = ingest_model(sums, counts)
    m = numpy.array(request["transform"], dtype=numpy.float64).reshape(4, 4).T
    if "afterCrop" in request:
        # A measurement again after the crop: the kept rays at their cropped
        # positions, the mean profile still that of every ray cast.
        widened = numpy.array(request["afterCrop"]["widened"], dtype=numpy.float64).reshape(4, 4).T
        g, n0 = request["afterCrop"]["margin"], int(math.isqrt(len(profiles)))
        keep = [c + n0 * r for r in range(g, n0 - g) for c in range(g, n0 - g)]
        to = numpy.linalg.inv(m) @ widened
        positions = numpy.array([(to @ [x, 0, z, 1])[[0, 2]] for x, z in positions[keep]])
        profiles = profiles[keep]
    thresholds = request["thresholds"]
    depths, _ = detect_model(profiles, mean, thresholds)
    n = int(math.isqrt(len(profiles)))
    h = request["median"] // 2
    if h > 0 and n - 2 * h > 0:
        for a in range(2):
            grid_ = depths[:, a].reshape(n, n)
            filtered = scipy.ndimage.median_filter(grid_, size=2 * h + 1, mode="nearest")
            grid_[h:n - h, h:n - h] = filtered[h:n - h, h:n - h]
            depths[:, a] = grid_.reshape(-1)
    if request["crop"]:
        mu = numpy.array(request["uncropped"], dtype=numpy.float64).reshape(4, 4).T
        to = numpy.linalg.inv(mu) @ m
        g = h + 1
        keep = [c + n * r for r in range(g, n - g) for c in range(g, n - g)]
        new_depths, new_positions = [], []
        for i in keep:
            x, z = positions[i]
            p1 = to @ [x, depths[i, 0], z, 1]
            p2 = to @ [x, depths[i, 1], z, 1]
            new_depths.append([p1[1], p2[1], 0.0])
            new_positions.append([p1[0], p1[2]])
        depths, positions = numpy.array(new_depths), numpy.array(new_positions)
        n -= 2 * g
        m = mu
    top = numpy.array([(m @ [x, d[0], z, 1])[:3] for (x, z), d in zip(positions, depths)])
    bottom = numpy.array([(m @ [x, d[1], z, 1])[:3] for (x, z), d in zip(positions, depths)])
    tris = grid_triangles(n)
    normals = numpy.cross(top[tris[:, 1]] - top[tris[:, 0]], top[tris[:, 2]] - top[tris[:, 0]])
    normals /= numpy.linalg.norm(normals, axis=1)[:, None]
    normal = normals.sum(axis=0)
    normal /= numpy.linalg.norm(normal)

    def scene_of(vertices, triangles):
        return Scene(numpy.asarray(vertices, dtype=numpy.float64), numpy.asarray(triangles, dtype=numpy.int64))

    def rays(origins):
        return origins, normal

    # A ray through a vertex or an edge meets several triangles at once: the
    # rays start a hair towards the box's axis, where no tie is left.
    centre = m[:3, 3]
    side_axes = numpy.array([m[:3, 0], m[:3, 2]])
    side_axes /= numpy.linalg.norm(side_axes, axis=1)[:, None]

    def nudge(points, by):
        # Inwards along each side axis by different amounts, plus a smaller
        # step in a direction of no edge, so that no point stays on a
        # diagonal through the axis or on the axis itself.
        along = [numpy.sign((points - centre) @ a) for a in side_axes]
        step = -by * (numpy.outer(along[0], side_axes[0]) + 0.7 * numpy.outer(along[1], side_axes[1]))
        return points + step + 0.1 * by * (0.6 * side_axes[0] + 0.8 * side_axes[1])

    hits = scene_of(bottom, tris).cast(*rays(nudge(top, 1e-5)))
    hit = numpy.isfinite(hits)
    thickness = float(hits[hit].mean()) if hit.any() else float("nan")
    relative = numpy.where(hit, hits / (hits[hit].max() if hit.any() else 1), -1.0)

    ys, ye = 1 - 2 * thresholds[0], 1 - 2 * thresholds[1]
    local = [(-1, ys, -1), (1, ys, -1), (-1, ys, 1), (1, ys, 1), (-1, ye, -1), (1, ye, -1), (-1, ye, 1), (1, ye, 1)]
    corners = numpy.array([(m @ [x, y, z, 1])[:3] for x, y, z in local])
    area = numpy.linalg.norm(corners[1] - corners[0]) * numpy.linalg.norm(corners[2] - corners[0])
    area *= AREA.get(request["unit"], 1.0)
    voxel = numpy.array(request["voxel"], dtype=numpy.float64)
    dims = numpy.array(request["dims"], dtype=numpy.float64)
    lo = numpy.clip(numpy.floor(corners.min(axis=0) / voxel + dims / 2), 0, dims)
    hi = numpy.clip(numpy.ceil(corners.max(axis=0) / voxel + dims / 2), 0, dims)
    size = hi - lo
    level = 0
    while size.prod() * request["bytes"] > 1e6 and level + 1 <= request["height"]:
        size = size / 2
        level += 1
    f = 2 ** level
    origin = (lo / f).astype(int)
    end = (hi / f).astype(int)
    volume = numpy.fromfile(request["raw"], dtype=numpy.uint8).reshape(request["levelDims"][::-1])
    block = volume[origin[2]:end[2], origin[1]:end[1], origin[0]:end[0]]
    z, y, x = numpy.meshgrid(*(numpy.arange(s) for s in block.shape), indexing="ij")
    points = (numpy.stack([x, y, z], axis=-1).reshape(-1, 3) * f + lo - dims / 2) * voxel
    g = block.reshape(-1).astype(numpy.float64)
    # Points on a side wall or a shared edge are moved a hair towards the
    # box's axis, where the answer does not depend on how a tie is broken.
    nudged = nudge(points, request.get("nudgeBy", 1e-4))
    walls = []
    last = n - 1
    for k in range(n - 1):
        for a, b in ((k, k + 1), (n * last + k, n * last + k + 1), (n * k, n * (k + 1)),
                     (n * k + last, n * (k + 1) + last)):
            walls += [(a, b, b + n * n), (a, b + n * n, a + n * n)]
    sample = scene_of(numpy.vstack([top, bottom]), numpy.vstack([tris, tris + n * n, walls]))
    box_faces = [(0, 1, 2), (3, 2, 1), (4, 5, 6), (7, 6, 5), (0, 1, 4), (5, 4, 1), (2, 3, 6), (7, 6, 3), (0, 2, 4),
                 (6, 4, 2), (1, 3, 5), (7, 5, 3)]
    box = scene_of(corners, box_faces)
    tolerance = 1e-5 * numpy.linalg.norm(corners.max(axis=0) - corners.min(axis=0))
    inside = sample.count(*rays(nudged), tolerance) % 2 == 1
    nearest = sample.cast(*rays(nudged))
    in_box = box.count(*rays(nudged), tolerance) % 2 == 1
    band = inside & (0.125 * thickness <= nearest) & ~(nearest > 0.875 * thickness)
    # Voxels within `slack` of a bound of the band are sorted by rounding
    # (the caster's float32 against these float64 distances): the band may
    # hold any of them. Ranges of the band's figures over that choice
    # ("bandSlack" 0: one value each).
    slack = request.get("bandSlack", 0.0)
    sure = inside & (0.125 * thickness + slack <= nearest) & (nearest <= 0.875 * thickness - slack)
    maybe = inside & (0.125 * thickness - slack <= nearest) & (nearest <= 0.875 * thickness + slack)
    if slack > 0:
        # A voxel on the sample's surface (a flat triangle at a whole voxel
        # height) or whose ray passes through an edge is inside or outside by
        # how the tie is broken: the caster may find the surface itself at
        # distance 0, out of the band, or the other side of the edge. Such a
        # voxel is sure only when the other nudge agrees.
        sure &= ~(sample.cast(*rays(points - 1e-4 * normal)) < 2e-4)
        other = nudge(points, -request.get("nudgeBy", 1e-4))
        other_inside = sample.count(*rays(other), tolerance) % 2 == 1
        other_nearest = sample.cast(*rays(other))
        low, high = 0.125 * thickness, 0.875 * thickness
        sure &= other_inside & (low + slack <= other_nearest) & (other_nearest <= high - slack)
        maybe |= other_inside & (low - slack <= other_nearest) & (other_nearest <= high + slack)
    ranges = {"bandRange": [int(sure.sum()), int(maybe.sum())],
              "poreRange": [int((sure & (g == 0)).sum()), int((maybe & (g == 0)).sum())],
              "solidSumRange": [float(g[sure].sum()), float(g[maybe].sum())]}
    solid = band & (g != 0)
    pore = band & (g == 0)
    site = g[inside].sum() + g[~inside & in_box].sum()
    count = int(solid.sum() + pore.sum())
    return {"depths": depths.tolist(), "positions": positions.tolist(), "normal": normal.tolist(),
            "thickness": thickness, "relative": relative.tolist(), "hits": hits.tolist(), "area": float(area),
            "level": level, "band": count, "solidSum": float(g[solid].sum()), "pores": int(pore.sum()),
            "site": float(site * 8 ** level), "side": n, **ranges, "transform": m.T.reshape(-1).tolist()}


VOLUME = {"nm": 1e-21, "\u03bcm": 1e-12, "mm": 1e-3, "cm": 1.0, "m": 1e6}
THICKNESS = {"nm": 1e-3, "\u03bcm": 1.0, "mm": 1e3, "cm": 1e4, "m": 1e6}


def derive(request):
    out = []
    for c in request["cases"]:
        v = numpy.prod(c["voxel"]) * VOLUME.get(c["unit"], 1.0)
        vb = v * c["band"]
        voxels = float(numpy.prod(c["dims"]))
        vt = v * voxels
        g, w, r = c["total"], c["weight"], c["ratio"]
        mean_solid = c["solidSum"] / c["band"]
        weight = (g / voxels) * r * vt if c["useRatio"] else w
        mass = mean_solid * r * vb if c["useRatio"] else (w / g) * c["solidSum"]
        basis = (weight / g) * (c["site"] / c["area"])
        out.append({"basisWeight": basis, "density": mass / vb,
                    "capacity": c["thickness"] * THICKNESS.get(c["unit"], 1.0) * c["porosity"] / basis,
                    "ratio": mass / (mean_solid * vb)})
    return {"cases": out}


def finite(value):
    """JSON without NaN or infinities: they become null."""
    if isinstance(value, float):
        return value if math.isfinite(value) else None
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    if isinstance(value, list):
        return [finite(v) for v in value]
    return value


def main(argv):
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    result = {"grid": grid, "ingest": ingest, "detect": detect, "measure": measure, "derive": derive}[argv[1]](request)
    print(json.dumps(finite(result)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
