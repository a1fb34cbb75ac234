#!/usr/bin/python3
"""Models of what the block selector tool does, for its tests.

  blockselector_tool_model.py COMMAND REQUEST.json

sweep      {"k", "height", "level", "box": [min, max], "placement":
           {"position", "axis", "angle", "scale"}, "steps": [{"position",
           "mode"}]}: the controller (orientation the identity) at each
           step's position, its tip 0.07 along -z, taken from the room into
           the data frame through the inverse of translate(position) x
           rotate(angle, axis) x scale(scale); each tip handed to the
           selection model (tests/foundation/voxels/scripts/
           blockselector_oracle.py) with the step's mode. Answers the node
           ids after the sweep and the outlines of each step.
blockbox   {"k", "level", "box", "id"}: the block of that node id: its lower
           and upper corner, from the id's base-K digits (x bit 0, y bit 1,
           z bit 2 of each digit), the block extent (max - min) / 2^L, the
           whole depth for K = 4. float32.
sphere     {"scale", "cell", "voxel"}: the pointer sphere's size.
planes     {"folder", "side", "step", "wrap"}: the TIFF files of the folder,
           sorted by name, read with tifffile, against numpy's planes of the
           ramp volume ((z * side + y) * side + x) * step % wrap.
config     {"file", "names"}: the named entries of config.xml (xml.etree).
panel      {"file"}: every named element of a panel file (xml.etree): its
           class, action and slider range, and how often the name occurs.
"""
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np

F32 = np.float32
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))
from blockselector_oracle import Selector  # noqa: E402


def placement_matrix(p):
    position = np.array(p["position"], dtype=np.float64)
    axis = np.array(p["axis"], dtype=np.float64)
    axis = axis / np.linalg.norm(axis)
    angle = float(p["angle"])
    x, y, z = axis
    c, s = math.cos(angle), math.sin(angle)
    r = np.array([[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                  [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                  [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]])
    m = np.eye(4)
    m[:3, :3] = r * float(p["scale"])
    m[:3, 3] = position
    return m


def sweep(request):
    lo, hi = request["box"]
    s = Selector(request["k"], request["height"], lo, hi)
    s.set_level(request["level"])
    inverse = np.linalg.inv(placement_matrix(request["placement"]))
    steps = []
    for step in request["steps"]:
        tip = np.array(step["position"], dtype=np.float64) + np.array([0.0, 0.0, -0.07])
        data = (inverse @ np.append(tip, 1.0))[:3]
        out = []
        s.point(list(data), step["mode"], out)
        steps.append({"data": [float(v) for v in data],
                      "outlines": [{"min": [float(v) for v in o[0]], "max": [float(v) for v in o[1]],
                                    "width": float(o[2]), "colour": list(o[3])} for o in out]})
    return {"ids": s.ids(), "steps": steps, "shown": s.show}


def blockbox(request):
    k, level = request["k"], request["level"]
    lo = np.array(request["box"][0], dtype=F32)
    hi = np.array(request["box"][1], dtype=F32)
    index = request["id"] - (k ** level - 1) // (k - 1)
    position = [0, 0, 0]
    for digit in range(level):
        d = (index // k ** digit) % k
        position[0] |= (d & 1) << digit
        position[1] |= ((d >> 1) & 1) << digit
        position[2] |= ((d >> 2) & 1) << digit
    extent = (hi - lo) * F32(0.5 ** level)
    if k == 4:
        extent[2] = hi[2] - lo[2]
    lower = lo + np.array(position, dtype=F32) * extent
    return {"position": position, "lower": [float(v) for v in lower],
            "upper": [float(v) for v in lower + extent]}


def sphere(request):
    vx, vy = request["voxel"][0], request["voxel"][1]
    return {"size": float(F32(request["scale"]) * (F32(request["cell"]) * F32(0.5)) * (F32(vx) + F32(vy)) * F32(0.5))}


def planes(request):
    import tifffile
    side, step, wrap = request["side"], request["step"], request["wrap"]
    z, y, x = np.meshgrid(np.arange(side), np.arange(side), np.arange(side), indexing="ij")
    volume = (((z * side + y) * side + x) * step % wrap).astype(np.uint16)
    names = sorted(n for n in os.listdir(request["folder"]) if n.lower().endswith((".tif", ".tiff")))
    out = {"files": names, "equal": [], "dtype": []}
    for plane, name in enumerate(names):
        image = tifffile.imread(os.path.join(request["folder"], name))
        out["dtype"].append(str(image.dtype))
        out["equal"].append(bool(plane < side and image.shape == volume[plane].shape and
                                 np.array_equal(image, volume[plane])))
    return out


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = {"tag": found[-1].tag, "value": found[-1].get("value")} if found else "absent"
    return out


def panel(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for e in root.iter("element"):
        name = e.get("name")
        if name is None:
            continue
        entry = out.setdefault(name, {"count": 0})
        entry["count"] += 1
        entry["class"] = e.get("class", "")
        entry["action"] = e.get("action", "")
        entry["min"] = e.get("min", "")
        entry["max"] = e.get("max", "")
    return out


COMMANDS = {"panel": panel, "sweep": sweep, "blockbox": blockbox, "sphere": sphere, "planes": planes, "config": config}


def main(argv):
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
