#!/usr/bin/python3
"""Masks for the mask statistics tests and their numpy / scikit-image model.

  mask_stats_model.py write CASE.json   writes the mask file (".vxk") of
      per-frame label volumes drawn here and keeps them as masks.npy
  mask_stats_model.py check CASE.json   reads the engine's CSV with the csv
      module as Latin-1 and compares it with the model

CASE: {"vxk", "npy", "vxg", "csv", "block": [x,y,z], "frames", "voxel":
[vx,vy,vz], "unit" (as the CSV must write it, Latin-1), "stereology",
"intensities", "inside": ids that lie inside one brick, optionally "box":
[x0, y0, z0, x1, y1, z1], the region of interest in voxels from the volume's
corner: every figure is then of the voxels inside it, positions from its
centre and the lower faces its own; areas are checked for the ids that lie
inside one brick and keep a voxel's distance from the region's faces}.
Model, per frame and id over the whole padded volume: voxel count, volume
(count x voxel volume), centroid (mean voxel position minus the volume
centre, times the voxel size), per channel min, max, sum, mean and the
sample standard deviation (ddof 1, 0 for one voxel); the surface area of
ids inside one brick is skimage's mesh_surface_area of
marching_cubes(method="lorensen", spacing=voxel) of the zero-padded
indicator (within 1 %, a single voxel exactly); sphericity is
pi^(1/3) (6 V)^(2/3) / area; id 0 has area 0 and sphericity inf. In
stereology mode the ids met on the volume's three lower faces have no row.
"""
import csv
import json
import math
import os
import struct
import sys

import numpy as np
from skimage import measure

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import block_box_oracle  # noqa: E402
import vxk_oracle  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def draw(frame, shape):
    """(z, y, x) label volume of one frame."""
    vol = np.zeros(shape, dtype=np.uint16)
    z, y, x = np.indices(shape)
    if frame == 0:
        vol[(x - 7.5) ** 2 + (y - 8) ** 2 + ((z - 3.5) * 1.5) ** 2 <= 3.4 ** 2] = 7
        vol[2:7, 3:10, 18:28] = 12
        vol[10, 20, 5] = 300
        vol[5:12, 12:21, 12:21] = 40
        vol[12:15, 25:29, 0:3] = 55
    else:
        vol[(x - 24) ** 2 + (y - 24) ** 2 + ((z - 11.5) * 1.2) ** 2 <= 3.0 ** 2] = 7
        vol[9:12, 2:6, 3:9] = 99
    return vol


def write(c):
    bx, by, bz = c["block"]
    shape = (2 * bz, 2 * by, 2 * bx)
    g = vxk_oracle.geometry([bx, by, bz, c["frames"], 1, 8])
    vols = np.stack([draw(f, shape) for f in range(c["frames"])])
    np.save(c["npy"], vols)
    out = bytearray(struct.pack("<9i", vxk_oracle.MAGIC, vxk_oracle.VERSION, *g["mask"], g["frames"], g["levels"], 1, 1))
    entries = [0] * g["capacity"]
    for f in range(c["frames"]):
        for node in range(9):
            if node == 0:
                body = vols[f, ::2, ::2, ::2]
            else:
                child = node - 1
                ox, oy, oz = (child & 1) * bx, ((child >> 1) & 1) * by, ((child >> 2) & 1) * bz
                body = vols[f, oz:oz + bz, oy:oy + by, ox:ox + bx]
            raw = np.ascontiguousarray(body, dtype="<u2").tobytes()
            at = len(out)
            out += struct.pack("<Iiiii", vxk_oracle.START, len(raw), f, node, 2) + raw + struct.pack("<I", vxk_oracle.END)
            entries[f * g["perFrame"] + node] = at
    offset = len(out)
    out += vxk_oracle.table_bytes(g["capacity"], g["perFrame"], entries, offset)
    with open(c["vxk"], "wb") as f:
        f.write(out)
    print("ok")


def close(a, b, rel):
    if math.isinf(b):
        return math.isinf(a)
    return abs(a - b) <= rel * max(abs(b), 1e-12)


def six(value):
    """What six significant digits make of a value."""
    return float("%.6g" % value)


def check(c):
    vols = np.load(c["npy"])
    frames = vols.shape[0]
    voxel = np.array(c["voxel"], dtype=np.float64)
    vx, vy, vz = voxel
    image = None
    if c["intensities"]:
        levels, _, _ = block_box_oracle.levels_of(c["vxg"])
        height = max(level for _, level in levels)
        image = [levels[(f, height)].astype(np.float64) for f in range(frames)]
    box = c.get("box")
    if box is not None:
        x0, y0, z0, x1, y1, z1 = box
        vols = vols[:, z0:z1, y0:y1, x0:x1]
        if image is not None:
            image = [i[z0:z1, y0:y1, x0:x1] for i in image]
    shape = vols.shape[1:]
    centre = (np.array(shape[::-1], dtype=np.float64) - 1) * 0.5
    excluded = set()
    if c["stereology"]:
        for f in range(frames):
            for face in (vols[f][:, :, 0], vols[f][:, 0, :], vols[f][0, :, :]):
                excluded |= {(f, int(v)) for v in np.unique(face) if v != 0}
    raw = open(c["csv"], "rb").read()
    text = raw.decode("latin-1")
    rows = list(csv.reader(text.split("\n")))
    header = [h.strip() for h in rows[0]]
    unit = c["unit"]
    want = (["Timepoint"] if frames > 1 else []) + ["Mask", "Volume(%s\xb3)" % unit, "Surface Area(%s\xb2)" % unit,
                                                    "sphericity"] + ["Centroid %s(%s)" % (a, unit) for a in "XYZ"]
    channels = image[0].shape[3] if image is not None else 0
    if channels == 1:
        want += ["Min Intensity", "Max Intensity", "Sum Intensity", "Mean Intensity", "Standard Deviation Intensity"]
    for k in range(1, channels + 1 if channels > 1 else 1):
        want += ["%s Ch. %d Intensity" % (w, k) for w in ("Min", "Max", "Sum", "Mean", "Standard Deviation")]
    if header != want:
        fail("header %r, expected %r" % (header, want))
    expected = []
    for f in range(frames):
        for label in np.unique(vols[f]):
            label = int(label)
            if (f, label) in excluded:
                continue
            expected.append((f, label))
    got_keys = [(int(r[0]) if frames > 1 else 0, int(r[1 if frames > 1 else 0])) for r in rows[1:]]
    if got_keys != expected:
        fail("rows %s, expected %s" % (got_keys, expected))
    for r, (f, label) in zip(rows[1:], expected):
        fields = [float(v) for v in (r[1:] if frames > 1 else r)]
        where = vols[f] == label
        count = int(where.sum())
        zz, yy, xx = np.nonzero(where)
        centroid = (np.array([xx.mean(), yy.mean(), zz.mean()]) - centre) * voxel
        volume = count * vx * vy * vz
        checks = [("volume", fields[1], volume)] + [("centroid " + a, fields[4 + i], centroid[i]) for i, a in
                                                    enumerate("xyz")]
        for name, a, b in checks:
            if not close(a, six(b), 1e-9) and not close(a, b, 2e-6):
                fail("frame %d id %d %s: %r, model %r" % (f, label, name, a, b))
        area = fields[2]
        if label == 0:
            if area != 0 or not math.isinf(fields[3]):
                fail("id 0 has area %r and sphericity %r" % (area, fields[3]))
        else:
            sphericity = math.pi ** (1 / 3) * (6 * volume) ** (2 / 3) / area
            if not close(fields[3], sphericity, 2e-5):
                fail("frame %d id %d sphericity %r, formula %r" % (f, label, fields[3], sphericity))
            clear_of_faces = True
            if box is not None:
                zz_, yy_, xx_ = np.nonzero(where)
                clear_of_faces = all(a.min() >= 1 and a.max() <= n - 2
                                     for a, n in zip((zz_, yy_, xx_), where.shape))
            if label in c["inside"] and clear_of_faces:
                padded = np.pad(where.astype(np.float32), 1)
                verts, faces, _, _ = measure.marching_cubes(padded, 0.5, spacing=(vz, vy, vx), method="lorensen")
                reference = measure.mesh_surface_area(verts, faces)
                tolerance = 1e-6 if count == 1 else 0.01
                if not close(area, reference, tolerance):
                    fail("frame %d id %d area %r, scikit-image %r" % (f, label, area, reference))
        for k in range(channels):
            values = image[f][..., k][where]
            model = [values.min(), values.max(), values.sum(), values.mean(),
                     values.std(ddof=1) if count > 1 else 0.0]
            for i, (name, b) in enumerate(zip(("min", "max", "sum", "mean", "sd"), model)):
                a = fields[7 + 5 * k + i]
                if not close(a, six(b), 1e-9) and not close(a, b, 2e-6):
                    fail("frame %d id %d channel %d %s: %r, model %r" % (f, label, k, name, a, b))
    print("ok %d rows" % len(expected))


def main():
    with open(sys.argv[2]) as f:
        c = json.load(f)
    write(c) if sys.argv[1] == "write" else check(c)


if __name__ == "__main__":
    main()
