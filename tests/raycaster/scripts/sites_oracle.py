#!/usr/bin/python3
"""Python models of the saved ray-caster sites: their labels, their CSV
export and the caster's drawing.

  sites_oracle.py label REQUEST
      {"site": {...}, "calibration": {...}}: the label text ("%f" numbers).
  sites_oracle.py csv REQUEST
      {"path": p, "name": n, "sites": [{...}], "calibration": {...}}: the
      file read back by Python's csv as Latin-1 and the rows the sites give
      in default stream formatting, plus the raw header bytes.
  sites_oracle.py launch REQUEST
      {"low": [..], "high": [..], "worldToProject": m, "rotation": m,
       "axisFactors": [..], "scale": q}: the launch transform (column-major).
  sites_oracle.py box REQUEST
      {"box": m, "size": s}: the box's line strips, vertex by vertex.
  sites_oracle.py caster REQUEST
      {"model": m, "transform": m, "thresholds": [s, e]}: the box, cones and
      spheres of the caster drawn in the room.
  sites_oracle.py rays REQUEST
      {"transform": m, "positions": [[x, z]], "depths": [[d, t, r]],
       "normal": [..]}: one line per ray that did not miss.
  sites_oracle.py project REQUEST
      {"model": m, "points": [[x, y, z]]}: model x (p, 1) and its inverse
      applied back.

Matrices are 16 numbers, column by column (glm's order). Every command
prints one JSON object.
"""
import csv
import json
import math
import sys

import numpy

VOLUME = {"nm": 1e-21, "\u03bcm": 1e-12, "mm": 0.001, "cm": 1.0, "m": 1e6}
THICKNESS = {"nm": 0.001, "\u03bcm": 1.0, "mm": 1000.0, "cm": 10000.0, "m": 1e6}


def f32(x):
    return float(numpy.float32(x))


def matrix(values):
    return numpy.array(values, dtype=numpy.float64).reshape(4, 4).T


def columns(m):
    return [float(v) for v in numpy.asarray(m).T.reshape(-1)]


def derive(site, cal):
    """Basis weight, density, capacity and W' of a site under a calibration."""
    unit = cal["unit"]
    vx, vy, vz = (f32(v) for v in cal["voxel"])
    v = vx * vy * vz * VOLUME.get(unit, 1.0)
    vb = v * site["band"]
    voxels = float(cal["dims"][0]) * cal["dims"][1] * cal["dims"][2]
    vt = v * voxels
    g = f32(cal["total"])
    w = f32(cal["weight"])
    r = f32(cal["ratio"])
    mean_solid = site["solidSum"] / site["band"]
    weight = (g / voxels) * r * vt if cal["useRatio"] else w
    mass = mean_solid * r * vb if cal["useRatio"] else (w / g) * site["solidSum"]
    basis = (weight / g) * (site["site"] / f32(site["area"]))
    capacity = f32(site["thickness"]) * THICKNESS.get(unit, 1.0) * f32(site["porosity"]) / basis
    return {"weight": weight, "basis": basis, "density": mass / vb, "capacity": capacity}


def label(request):
    site, cal = request["site"], request["calibration"]
    d = derive(site, cal)
    unit = cal["unit"]
    area = "g/m\u00b2" if unit else "g/unknown unit\u00b2"
    capacity = "cc/g" if unit else "unknown unit/g"
    text = ("Average Thickness: %f %s\n" % (f32(site["thickness"]), unit)
            + "Basis Weight: %f %s\n" % (d["basis"], area)
            + "Average Porosity: %f\n" % f32(site["porosity"])
            + "Volumetric Density: %f g/cc\n" % d["density"]
            + "Capacity: %f %s" % (d["capacity"], capacity))
    return {"text": text}


def g6(x):
    """A C++ stream's default formatting of a double."""
    if math.isnan(x):
        return "-nan" if math.copysign(1.0, x) < 0 else "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return "%g" % x


def csv_rows(request):
    cal = request["calibration"]
    total = int(f32(cal["total"])) if f32(cal["total"]) > 0 else 0
    rows = []
    for site in request["sites"]:
        d = derive(site, cal)
        rows.append([request["name"], str(site["id"] + 1), g6(d["basis"]), g6(f32(site["thickness"])),
                     g6(f32(site["porosity"])), g6(d["density"]), g6(d["capacity"]), "",
                     g6(f32(site["gray"])), g6(site["site"]), g6(f32(site["area"])),
                     g6(site["site"] / f32(site["area"])), g6(d["weight"]), str(total)])
    with open(request["path"], "rb") as f:
        raw = f.read()
    with open(request["path"], newline="", encoding="latin-1") as f:
        read = list(csv.reader(f, skipinitialspace=True))
    header = raw.split(b"\n", 1)[0]
    return {"header": header.decode("latin-1"), "headerBytes": list(header),
            "read": read[1:], "expected": rows, "headerFields": read[0] if read else []}


def launch(request):
    low = numpy.array(request["low"], dtype=numpy.float64)
    high = numpy.array(request["high"], dtype=numpy.float64)
    p = numpy.array([(low[0] + high[0]) / 2, (low[1] + high[1]) / 2, (high[2] - low[2]) / 2])
    r = numpy.array([[1, 0, 0, 0], [0, 0, -1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=numpy.float64)
    m1 = r @ matrix(request["worldToProject"]) @ matrix(request["rotation"])
    m1[:, 3] = [p[0], p[1], p[2], 1.0]
    k = request["axisFactors"]
    q = request["scale"]
    h = min(0.5 * q * k[0] * (high[0] - low[0]), 0.5 * q * k[1] * (high[1] - low[1]))
    d = 0.5 * q * k[2] * (high[2] - low[2])
    s = numpy.diag([h, d, h, 1.0])
    t = numpy.eye(4)
    t[1, 3] = -1.0
    return {"transform": columns(m1 @ s @ t)}


def corner(m, x, y, z):
    return [float(v) for v in (m @ numpy.array([x, y, z, 1.0]))[:3]]


def box_strips(m, size):
    def v(x, y, z):
        return {"p": corner(m, x, y, z), "s": size,
                "c": [255 if x > 0 else 0, 255 if y > 0 else 0, 255 if z > 0 else 0, 255]}
    strips = []
    for z in (-1, 1):
        strips.append([v(-1, -1, z), v(1, -1, z), v(1, 1, z), v(-1, 1, z), v(-1, -1, z)])
    for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1)):
        strips.append([v(x, y, -1), v(x, y, 1)])
    return strips


def box(request):
    return {"strips": box_strips(matrix(request["box"]), request["size"])}


def caster(request):
    w = matrix(request["model"]) @ matrix(request["transform"])
    up = w[:3, 1] / numpy.linalg.norm(w[:3, 1])
    grey = [127, 127, 127, 127]
    cones = []
    for x, z in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
        c = numpy.array(corner(w, x, 1, z))
        cones.append([{"p": [float(v) for v in c], "s": 0.0006, "c": grey},
                      {"p": [float(v) for v in c + 0.05 * up], "s": 0.006, "c": grey}])
    ys = 1 - 2 * f32(request["thresholds"][0])
    ye = 1 - 2 * f32(request["thresholds"][1])
    spheres = [{"p": corner(w, x, y, z), "s": 0.006, "c": grey}
               for y in (ys, ye) for x, z in ((-1, 1), (-1, -1), (1, -1), (1, 1))]
    return {"box": box_strips(w, 0.003), "cones": cones, "spheres": spheres}


def rays(request):
    m = matrix(request["transform"])
    normal = numpy.array(request["normal"], dtype=numpy.float64)
    lines = []
    for (x, z), (d, thickness, t) in zip(request["positions"], request["depths"]):
        if t < 0:
            continue
        e = numpy.array(corner(m, x, d, z))
        colour = [int(63 + 192 * f32(t)), int(255 * f32(t)), int(127 * f32(t)), 255]
        lines.append([{"p": [float(v) for v in e], "s": 0.005, "c": colour},
                      {"p": [float(v) for v in e + thickness * normal], "s": 0.005, "c": colour}])
    return {"lines": lines}


def project(request):
    m = matrix(request["model"])
    inverse = numpy.linalg.inv(m)
    out = []
    for p in request["points"]:
        room = m @ numpy.array(list(p) + [1.0])
        out.append({"room": [float(v) for v in room[:3]],
                    "back": [float(v) for v in (inverse @ room)[:3]]})
    return {"points": out}


def main(argv):
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    commands = {"label": label, "csv": csv_rows, "launch": launch, "box": box, "caster": caster, "rays": rays,
                "project": project}
    print(json.dumps(commands[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
