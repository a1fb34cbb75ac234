#!/usr/bin/python3
"""An independent model of what the cut plane tool's panel shows, stores
and sends, and the files it is checked against.

  cutplanemenu_model.py COMMAND REQUEST.json

prints one JSON object. Commands:

  colours  {"file": _ColorVariables.xml, "names": [...]}: each theme colour
           as a render proxy holds it (r, g, b divided by 255 and raised to
           2.2, alpha divided by 255), read with xml.etree.
  slab     {"cases": [{"voxelSize": [x, y, z], "side": n, "width": w,
           "unit": HEX or null}]}: a project of n^3 voxels of that size
           whose unit is stored as the bytes HEX (null: no unit stored).
           The range [smallest voxel size, 0.2 x |n * voxel size|] in
           float32, the width clamped into it, and the texts "%.2f %s" of
           the clamped width ("label") and of the width as sent ("sent"),
           both as hex bytes of UTF-8: a unit stored as the Latin-1 micro
           sign or written with the Greek small mu is shown with the micro
           sign U+00B5; a missing unit reads "??".
  angle    {"values": [...]}: each offset rounded to a whole number, halves
           away from zero, as stored and sent; its "%d" text; and the text
           a panel filled from a stored value of that size shows (the value
           truncated toward zero).
  cuts     {"cases": [{"used": [slots], "selected": s, "delete": k or null,
           "moved": [slots moved to the end before]}]}: ten cut slots, the
           listed ones in use (plane i = (0, 0, 1, -(i + 1))), the colour
           list the defaults of a new project with the "moved" slots'
           colours sent to the end in order. With "delete": the slot
           removed as the octree driver removes it (one entry in use: all
           cleared; otherwise later slots move down, an empty slot is
           appended, the used count drops and the slot after the last used
           one is selected), its colour moved to the end, slot 0 selected
           when the deleted slot was the selected one. The planes, the
           selection, the colour list and the items the page lists (slot,
           top offset, name, argument, linear colour, selected) and the
           scroll length.
  config   {"file": config.xml, "names": [...]}: the tag and value text of
           each named variable ("absent" when there is none).
"""
import json
import math
import sys
import xml.etree.ElementTree as ET

import numpy as np

F = np.float32
SLOTS = 10
SPACING = 90
UNIT_SCALE = F(0.003921569)
# A new project's cut colours, 0..255.
DEFAULT_CUT_COLOURS = [
    (255, 51, 51, 255), (0, 102, 0, 255), (255, 153, 51, 255), (255, 0, 255, 255), (255, 255, 51, 255),
    (0, 255, 0, 255), (0, 0, 255, 255), (255, 153, 204, 255), (0, 255, 255, 255), (127, 0, 255, 255),
]
GREEK_MU_M = "\u03bcm".encode("utf-8")
LATIN1_MICRO_M = b"\xb5m"
MICRO_SIGN_M = "\u00b5m".encode("utf-8")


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
    out = {"theme": {}}
    for name in request["names"]:
        out["theme"][name] = linear(theme[name]) if name in theme else None
    return out


def number(value):
    if isinstance(value, str):
        return F(float(value))
    return F(value)


def shown_unit(stored):
    if stored is None:
        return b"??"
    if stored == LATIN1_MICRO_M or stored == GREEK_MU_M:
        return MICRO_SIGN_M
    return stored


def slab(request):
    out = []
    for case in request["cases"]:
        voxel = [F(v) for v in case["voxelSize"]]
        dims = [F(case["side"]) * v for v in voxel]
        lowest = min(voxel)
        with np.errstate(all="ignore"):
            highest = F(0.2) * F(np.sqrt(F(F(dims[0] * dims[0]) + F(dims[1] * dims[1])) + F(dims[2] * dims[2])))
            width = number(case["width"])
            clamped = F(min(max(width, lowest), highest)) if not math.isnan(float(width)) else None
        unit = shown_unit(bytes.fromhex(case["unit"]) if case["unit"] is not None else None)
        item = {"minimum": float(lowest), "maximum": float(highest)}
        if clamped is not None:
            item["clamped"] = float(clamped)
            item["label"] = (("%.2f " % float(clamped)).encode() + unit).hex()
        if math.isfinite(float(width)):
            item["sent"] = (("%.2f " % float(width)).encode() + unit).hex()
        out.append(item)
    return {"cases": out}


def angle(request):
    out = []
    for value in request["values"]:
        v = F(value)
        rounded = F(math.copysign(math.floor(abs(float(v)) + 0.5), float(v)))
        out.append({"stored": float(rounded), "label": "%d" % int(rounded), "shown": "%d" % int(math.trunc(float(v)))})
    return {"cases": out}


def plane(slot):
    return [0.0, 0.0, 1.0, -float(slot + 1)]


def cuts(request):
    out = []
    for case in request["cases"]:
        planes = [[0.0] * 4 for _ in range(SLOTS)]
        for slot in case["used"]:
            planes[slot] = plane(slot)
        count = max(case["used"]) + 1 if case["used"] else 0
        selected = case["selected"]
        colour_list = [list(c) for c in DEFAULT_CUT_COLOURS]
        for slot in case.get("moved", []):
            colour_list.append(colour_list.pop(slot))
        k = case.get("delete")
        if k is not None:
            if 0 <= k < SLOTS:
                colour_list.append(colour_list.pop(k))
            before = selected
            if count == 1:
                planes = [[0.0] * 4 for _ in range(SLOTS)]
                count = 0
                selected = 0
            elif 0 <= k < count:
                planes.pop(k)
                planes.append([0.0] * 4)
                count -= 1
                selected = count
            if k == before:
                selected = 0
        items = []
        for i, p in enumerate(planes):
            if not any(p):
                continue
            srgb = [float(F(c) * UNIT_SCALE) for c in colour_list[i]]
            items.append({"slot": i, "top": i * SPACING, "name": "<b>#%d</b>" % i, "argument": str(i),
                          "rootName": "item_root_%d" % i, "colour": linear(srgb), "selected": i == selected})
        out.append({"planes": planes, "selected": selected, "colours": colour_list, "items": items,
                    "scrollLength": len(planes) * SPACING})
    return {"cases": out}


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = {"tag": found[-1].tag, "value": found[-1].get("value")} if found else "absent"
    return out


COMMANDS = {"colours": colours, "slab": slab, "angle": angle, "cuts": cuts, "config": config}


def main(argv):
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
