#!/usr/bin/python3
"""The ray caster's cast and measurement of a converted sheet, modelled with
numpy from the TIFF the project was converted from.

  sheet_model.py calibrate PROJECT_FOLDER WEIGHT TIF
      Writes the sample weight (float32 "sampleWeight") and the total gray
      level of channel 0 (uint64 "estimatedGrayLevelCh1": numpy's sum of the
      TIFF's voxels) into the closed project's metadata archive with plyvel;
      prints {"total": G}.
  sheet_model.py measure REQUEST
      {"tif", "transform" (the widened caster transform the pass cast
      through, 16 numbers column by column), "uncropped" (the placed box),
      "grid" (rays per side of the widened grid), "median", "thresholds",
      "voxel", "unit", "weight", "total", "ratio", "useRatio", "again"
      (thresholds changed after the first measurement)}: the volume
      pass's sums and counts of every ray and step (each voxel centre of the
      finest level binned into its ray and step, as the pass's comment says),
      then raycaster_oracle.py's measurement of them and its derived figures.

The measurement's ray queries go through a 2-D bin grid across the one ray
direction of each query set (the normal), so that a 60^3 block and a few
thousand triangles take seconds; each query is the same both-faced
Moller-Trumbore test as raycaster_oracle.Scene.
"""
import glob
import hashlib
import json
import math
import os
import shutil
import struct
import sys
import tempfile
import zipfile

import numpy

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import raycaster_oracle  # noqa: E402


def cross(a, b):
    """numpy.cross of the last axis, without its per-call overhead."""
    return numpy.stack([a[..., 1] * b[..., 2] - a[..., 2] * b[..., 1], a[..., 2] * b[..., 0] - a[..., 0] * b[..., 2],
                        a[..., 0] * b[..., 1] - a[..., 1] * b[..., 0]], axis=-1)


class BinnedScene:
    """raycaster_oracle.Scene's answers for rays of one direction."""

    def __init__(self, vertices, triangles):
        self.vertices = numpy.asarray(vertices, dtype=numpy.float64)
        self.triangles = numpy.asarray(triangles, dtype=numpy.int64)

    def _query(self, origins, direction, tolerance):
        """The nearest hit at or ahead of each origin and the number of hits,
        those within `tolerance` of the one before counted once."""
        d = numpy.asarray(direction, dtype=numpy.float64)
        d = d / numpy.linalg.norm(d)
        helper = numpy.array([1.0, 0.0, 0.0]) if abs(d[0]) < 0.9 else numpy.array([0.0, 1.0, 0.0])
        e1 = numpy.cross(d, helper)
        e1 /= numpy.linalg.norm(e1)
        e2 = numpy.cross(d, e1)
        a = self.vertices[self.triangles[:, 0]]
        b = self.vertices[self.triangles[:, 1]]
        c = self.vertices[self.triangles[:, 2]]
        tri2 = numpy.stack([numpy.stack([v @ e1, v @ e2], axis=-1) for v in (a, b, c)], axis=1)
        o2 = numpy.stack([origins @ e1, origins @ e2], axis=-1)
        lo, hi = tri2.min(axis=1), tri2.max(axis=1)
        size = max(float(numpy.median(hi - lo, axis=0).max()), 1e-6)
        base = numpy.minimum(lo.min(axis=0), o2.min(axis=0)) - size
        bins_of = lambda p: numpy.floor((p - base) / size).astype(numpy.int64)  # noqa: E731
        blo, bhi = bins_of(lo - 1e-9), bins_of(hi + 1e-9)
        pb = bins_of(o2)
        columns = int(max(bhi[:, 0].max(), pb[:, 0].max())) + 2
        pairs = {}
        for t in range(len(tri2)):
            for i in range(blo[t, 0], bhi[t, 0] + 1):
                for j in range(blo[t, 1], bhi[t, 1] + 1):
                    pairs.setdefault(i + columns * j, []).append(t)
        keys = pb[:, 0] + columns * pb[:, 1]
        order = numpy.argsort(keys, kind="stable")
        sorted_keys = keys[order]
        starts = numpy.flatnonzero(numpy.r_[True, sorted_keys[1:] != sorted_keys[:-1]])
        ends = numpy.r_[starts[1:], len(order)]
        nearest = numpy.full(len(origins), numpy.inf)
        counts = numpy.zeros(len(origins), dtype=numpy.int64)
        for s, e in zip(starts, ends):
            tris = pairs.get(int(sorted_keys[s]))
            if not tris:
                continue
            idx = order[s:e]
            tris = numpy.array(tris)
            ta, e1t, e2t = a[tris], b[tris] - a[tris], c[tris] - a[tris]
            p = cross(d, e2t)
            det = numpy.einsum("ij,ij->i", e1t, p)
            ok = numpy.abs(det) > 1e-12
            inv = numpy.where(ok, 1 / numpy.where(ok, det, 1), 0)
            sv = origins[idx][:, None, :] - ta[None, :, :]
            u = numpy.einsum("rtj,tj->rt", sv, p) * inv
            q = cross(sv, e1t[None, :, :])
            v = (q @ d) * inv
            t = numpy.einsum("rtj,tj->rt", q, e2t) * inv
            hit = ok & (u >= 0) & (u <= 1) & (v >= 0) & (u + v <= 1) & (t >= 0)
            t = numpy.sort(numpy.where(hit, t, numpy.inf), axis=1)
            nearest[idx] = t[:, 0]
            finite = numpy.isfinite(t)
            with numpy.errstate(invalid="ignore"):
                apart = numpy.diff(t, axis=1, prepend=-numpy.inf) > tolerance
            counts[idx] = (finite & apart).sum(axis=1)
        return nearest, counts

    def _cached(self, origins, direction, tolerance):
        # A count and a cast of the same rays (the measurement asks both)
        # share one pass.
        key = (hashlib.sha1(numpy.ascontiguousarray(origins).tobytes()).hexdigest(),
               tuple(numpy.asarray(direction, float)))
        if getattr(self, "_key", None) != key or (tolerance is not None and self._tolerance != tolerance):
            self._answer = self._query(origins, direction, tolerance or 0.0)
            self._key, self._tolerance = key, tolerance or 0.0
        return self._answer

    def cast(self, origins, direction):
        return self._cached(origins, direction, None)[0]

    def count(self, origins, direction, tolerance):
        return self._cached(origins, direction, tolerance)[1]


def read_volume(tif):
    import tifffile

    return tifffile.imread(tif)


def calibrate(argv):
    import plyvel

    folder, weight, tif = argv[2], float(argv[3]), argv[4]
    total = int(read_volume(tif).astype(numpy.uint64).sum())
    archives = glob.glob(os.path.join(folder, "*.vxm"))
    if len(archives) != 1:
        sys.exit("%s: expected one .vxm archive, found %d" % (folder, len(archives)))
    work = tempfile.mkdtemp()
    try:
        with zipfile.ZipFile(archives[0]) as z:
            z.extractall(work)
        db = plyvel.DB(work, create_if_missing=False)
        db.put(b"sampleWeight", struct.pack("<f", weight))
        db.put(b"estimatedGrayLevelCh1", struct.pack("<Q", total))
        db.close()
        packed = archives[0] + ".new"
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(work)):
                z.write(os.path.join(work, name), name)
        os.replace(packed, archives[0])
    finally:
        shutil.rmtree(work)
    print(json.dumps({"total": total}))
    return 0


def cast(volume, widened, grid, voxel):
    """Sums and counts per ray and step: every voxel centre mapped into the
    widened caster box, binned into ray floor((x + 1) / 2 W), floor((z + 1)
    / 2 W) and step floor((1 - y) / 2 u), u = 8 steps per voxel length of
    the box's y column."""
    dims = numpy.array(volume.shape[::-1], dtype=numpy.float64)
    c1 = widened[:3, 1]
    u = int(raycaster_oracle.round_half_away(math.sqrt(float(numpy.sum(c1 * c1 * 64.0 / voxel / voxel)))))
    u = min(u, 512)
    z, y, x = numpy.meshgrid(*(numpy.arange(s) + 0.5 for s in volume.shape), indexing="ij")
    p = (numpy.stack([x, y, z], axis=-1).reshape(-1, 3) - dims / 2) * voxel
    q = (numpy.linalg.inv(widened) @ numpy.c_[p, numpy.ones(len(p))].T).T[:, :3]
    inside = numpy.all((q >= -1) & (q < 1), axis=1)
    q, g = q[inside], volume.reshape(-1)[inside].astype(numpy.float64)
    px = numpy.minimum(((q[:, 0] + 1) * 0.5 * grid).astype(numpy.int64), grid - 1)
    pz = numpy.minimum(((q[:, 2] + 1) * 0.5 * grid).astype(numpy.int64), grid - 1)
    k = numpy.clip(((1 - q[:, 1]) * 0.5 * u).astype(numpy.int64), 0, u - 1)
    at = (pz * grid + px) * u + k
    sums = numpy.bincount(at, weights=g, minlength=grid * grid * u).reshape(grid * grid, u)
    counts = numpy.bincount(at, minlength=grid * grid * u).reshape(grid * grid, u)
    # How near the binning came to a tie: a voxel centre on a ray's or a
    # step's boundary would be binned by rounding, not by the layout.
    fractions = numpy.concatenate([(q[:, 0] + 1) * 0.5 * grid, (q[:, 2] + 1) * 0.5 * grid, (1 - q[:, 1]) * 0.5 * u])
    margin = float(numpy.abs(fractions - numpy.round(fractions)).min())
    return sums, counts, u, margin


def measure(request):
    volume = read_volume(request["tif"])
    widened = numpy.array(request["transform"], dtype=numpy.float64).reshape(4, 4).T
    voxel = numpy.array(request["voxel"], dtype=numpy.float64)
    sums, counts, u, margin = cast(volume, widened, int(request["grid"]), voxel)
    work = tempfile.mkdtemp()
    try:
        raw = os.path.join(work, "volume.raw")
        volume.astype(numpy.uint8).tofile(raw)
        inner = {"sums": sums, "counts": counts, "thresholds": request["thresholds"],
                 "transform": request["transform"], "uncropped": request["uncropped"], "crop": True,
                 "median": request["median"], "unit": request["unit"], "voxel": request["voxel"],
                 "dims": list(volume.shape[::-1]), "bytes": 1, "height": 0, "raw": raw,
                 "levelDims": list(volume.shape[::-1]), "nudgeBy": 1e-6, "bandSlack": 5e-5}
        if request.get("again"):
            # New thresholds after the first measurement: it cropped the rays
            # and restored the placed box, so there is nothing left to crop.
            inner["afterCrop"] = {"widened": request["transform"], "margin": request["median"] // 2 + 1}
            inner["transform"], inner["crop"] = request["uncropped"], False
        raycaster_oracle.Scene = BinnedScene
        result = raycaster_oracle.measure(inner)
    finally:
        shutil.rmtree(work)
    band = result["band"]
    porosity = result["pores"] / band if band else float("nan")
    figures = raycaster_oracle.derive({"cases": [{
        "voxel": request["voxel"], "unit": request["unit"], "band": band, "dims": list(volume.shape[::-1]),
        "total": request["total"], "weight": request["weight"], "ratio": request["ratio"],
        "useRatio": request["useRatio"], "solidSum": result["solidSum"], "site": result["site"],
        "area": result["area"], "thickness": result["thickness"], "porosity": porosity}]})["cases"][0]
    return {"steps": u, "margin": margin, "thickness": result["thickness"], "normal": result["normal"],
            "band": band, "pores": result["pores"], "porosity": porosity, "solidSum": result["solidSum"],
            "site": result["site"], "area": result["area"], "level": result["level"], "side": result["side"],
            "bandRange": result["bandRange"], "poreRange": result["poreRange"],
            "solidSumRange": result["solidSumRange"], "figures": figures}


def main(argv):
    if argv[1] == "calibrate":
        return calibrate(argv)
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    print(json.dumps(raycaster_oracle.finite({"measure": measure}[argv[1]](request))))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
