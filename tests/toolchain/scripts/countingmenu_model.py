#!/usr/bin/python3
"""An independent model of what the counting tool's panel shows and stores,
and the files it is checked against.

  countingmenu_model.py COMMAND REQUEST.json

prints one JSON object. Commands:

  colours    {"file": _ColorVariables.xml, "names": [...]}: each theme
             colour as a render proxy holds it (r, g, b divided by 255 and
             raised to 2.2, alpha divided by 255), read with xml.etree; and
             "palette": the seven point colours (names and linear values)
             of the colour menus.
  kernel     {"cases": [{"voxelSize": [x, y, z] or null, "kernel": k}]}:
             the kernel in voxel diagonals of the (x, y) of the voxel size
             (1 without a project or for a size without length), clamped to
             1..60 (60 for NaN), in float32 as the panel computes it: the
             label (its integer part), the slider value, what is stored and
             whether the size was replaced.
  setkernel  {"cases": [{"voxelSize": ..., "value": v}]}: a value chosen on
             the slider: the label, what is stored, and the label a rebuilt
             panel shows from the stored value.
  stride     {"cases": [{"k": K, "steps": [{"slider": v, "running": b}]}]}:
             a box divided into K x K regions (one along its thin axis), so
             N = K^2 regions and a largest stride of N - 2. For the set-up
             and each slider step: the slider range and value, the stride,
             the coverage text ("%0.2f" of ceil(N / s) regions of N) and the
             region text (R = largest + 1, R / s of R regions, 1 when s
             reaches the largest).
  config     {"file": config.xml, "names": [...]}: the tag and value text
             of each named variable ("absent" when there is none).
  points     {"db": DIR, "experiment": E}: the counting-point records of the
             closed LevelDB store, each "<3f2i" (x, y, z, colour, id), and
             every key of the experiment.
  session    {"db": DIR, "experiment": E, "session": {...}}: stores the
             session under "E::proofSession" in the engine's record layout.
"""
import json
import math
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np

F = np.float32
PALETTE_NAMES = ["Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"]
PALETTE_RGB = [(200, 10, 10), (215, 120, 60), (200, 200, 10), (40, 160, 40), (0, 150, 200), (30, 30, 150),
               (140, 80, 215)]
SMALLEST_KERNEL = F(1.0)
LARGEST_KERNEL = F(60.0)


def linear(rgba):
    """What a render proxy keeps of an sRGB colour given in 0..1."""
    r, g, b, a = (F(v) for v in rgba)
    return [float(F(math.pow(float(c), 2.2))) for c in (r, g, b)] + [float(a)]


def colours(request):
    root = ET.parse(request["file"]).getroot()
    theme = {}
    for element in root.iter("color"):
        parts = [float(p) for p in element.get("value").split(",")]
        theme[element.get("name")] = [float(F(p) * F(1.0 / 255.0)) for p in parts]
    out = {"theme": {}, "palette": {"names": PALETTE_NAMES, "linear": []}}
    for name in request["names"]:
        out["theme"][name] = linear(theme[name]) if name in theme else None
    for rgb in PALETTE_RGB:
        srgb = [float(F(c) / F(255.0)) for c in rgb] + [1.0]
        out["palette"]["linear"].append(linear(srgb))
    return out


def diagonal(voxel_size):
    if voxel_size is None:
        return F(1.0), False
    x, y = F(voxel_size[0]), F(voxel_size[1])
    d = F(np.sqrt(F(x * x + y * y)))
    if math.isfinite(float(d)) and d > 0:
        return d, False
    return F(1.0), True


def clamp_kernel(value):
    value = F(value)
    if math.isnan(float(value)):
        return LARGEST_KERNEL
    return F(min(max(value, SMALLEST_KERNEL), LARGEST_KERNEL))


def whole(value):
    """The kernel's label: its whole part, where a value that a float
    rounding left just under a whole number counts as that number."""
    return str(int(math.floor(float(value) + 1e-4)))


def kernel(request):
    out = []
    for case in request["cases"]:
        d, replaced = diagonal(case["voxelSize"])
        with np.errstate(all="ignore"):
            m = clamp_kernel(F(case["kernel"]) / d)
        out.append({"label": whole(m), "slider": float(m), "stored": float(F(m * d)), "replaced": replaced})
    return {"cases": out}


def setkernel(request):
    out = []
    for case in request["cases"]:
        d, replaced = diagonal(case["voxelSize"])
        v = clamp_kernel(case["value"])
        stored = F(v * d)
        rebuilt = clamp_kernel(stored / d)
        out.append({"label": whole(v), "stored": float(stored), "rebuiltLabel": whole(rebuilt),
                    "replaced": replaced})
    return {"cases": out}


def stride_view(n, largest, s):
    regions = 1 if largest <= 1 else largest + 1
    coverage = 100.0 if n < 3 else float(F(math.ceil(n / s) * 100.0 / n))
    visited = 1 if s >= largest else regions // s
    return {"stride": s, "coverage": "%0.2f" % coverage, "regions": "%d of %d regions" % (visited, regions)}


def stride(request):
    out = []
    for case in request["cases"]:
        k = case["k"]
        n = k * k
        largest = n - 2
        setup = stride_view(n, largest, 1)
        setup["coverage"] = "%0.2f" % 100.0
        setup.update({"range": [0, max(largest - 1, 1)], "slider": largest - 1 if largest > 1 else 1})
        steps = []
        s = 1
        for step in case["steps"]:
            v = largest - s
            if not step["running"]:
                v = int(math.trunc(step["slider"]))
            s = min(max(largest - v, 1), max(largest, 1))
            view = stride_view(n, largest, s)
            view["slider"] = v
            steps.append(view)
        out.append({"regionCount": n, "largest": largest, "setup": setup, "steps": steps})
    return {"cases": out}


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = {"tag": found[-1].tag, "value": found[-1].get("value")} if found else "absent"
    return out


def open_db(path):
    import plyvel
    return plyvel.DB(path, create_if_missing=False)


def points(request):
    db = open_db(request["db"])
    prefix = (request["experiment"] + "::").encode()
    keys, records = [], []
    for key, value in db.iterator(prefix=prefix):
        name = key.decode("latin-1")
        keys.append(name)
        if name.startswith(request["experiment"] + "::countingPoints::"):
            x, y, z, colour, uid = struct.unpack("<3f2i", value)
            records.append({"key": name, "position": [x, y, z], "colour": colour, "id": uid,
                            "size": len(value)})
    db.close()
    return {"keys": keys, "points": records}


SESSION_HEAD = struct.Struct("<8i15f")


def session(request):
    s = request["session"]
    ints = [int(s[name]) for name in ("regionsProofed", "regionCount", "additions", "deletions", "currentRegion",
                                      "samplingStep", "originalCount", "finalCount")]
    floats = [float(s[name]) for name in ("predictedTotal", "proofreadTime", "percentProofed", "sampleMean",
                                          "sampleStandardDeviation", "samplingError")]
    value = SESSION_HEAD.pack(*ints, *floats, *s["regionSize"], *s["boxMin"], *s["boxMax"])
    proofed = [int(r) for r in s["proofedRegions"]]
    value += struct.pack("<i", len(proofed)) + struct.pack("<%di" % len(proofed), *proofed)
    value += struct.pack("<i", len(s["regions"]))
    for corner in s["regions"]:
        value += struct.pack("<3f", *corner)
    for name, fmt, kind in (("timePerRegion", "<if", float), ("countPerRegion", "<ii", int)):
        items = sorted((int(k), kind(v)) for k, v in s[name].items())
        value += struct.pack("<i", len(items))
        for k, v in items:
            value += struct.pack(fmt, k, v)
    db = open_db(request["db"])
    db.put((request["experiment"] + "::proofSession").encode(), value)
    db.close()
    return {"bytes": len(value)}


COMMANDS = {"colours": colours, "kernel": kernel, "setkernel": setkernel, "stride": stride, "config": config,
            "points": points, "session": session}


def main(argv):
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
