#!/usr/bin/python3
"""What the decorator tool should have left in a project's metadata store,
against the store as LevelDB's Python binding reads it, and the theme
colours its panel shows.

  decorator_model.py COMMAND REQUEST.json

prints one JSON object. Commands:

  store   {"db": DIR, "experiment": E, "voxelSize": [x, y, z],
           "placement": {...}, "world": {...}, "arrows": [...],
           "boxes": [...], "counters": {...} (optional)}
          The closed store DIR must hold exactly the decorations listed,
          no other "E::arrowDecorations::" or "E::boxDecorations::" key.
          Each decoration: "id"; "first" and "second", the controller at
          the two clicks ({"position": p, "pose": 16 numbers column after
          column}; the pointer tip lies at p + c3 - 0.07 c2 in tracking
          space); "notch", the thickness wheel's notch n (thickness
          (n + 1) x 0.0004 room units); "colour", the colour index. An
          arrow's head a is the first tip, its tail b the second; a box
          spans the two per axis. Positions are stored in voxel units
          (data coordinates divided by the voxel size, w = 1), the radius
          is the thickness divided by the placement's scale. "counters"
          gives the expected raw int32 values of "m_arrow_count",
          "m_box_count", "m_next_arrow_id", "m_next_box_id" (one never
          stored counts as 0).
          Prints {"verdicts": [{"name", "ok", "why"}], "keys": [...],
          "tips": [[first data tip, second data tip] per decoration],
          "clickDistance": [room distance between the two tips, ...]}.

  keys    {"db": DIR, "experiment": E}: every decoration key of the
          experiment in the closed store, with the record's size, and the
          four counters as raw int32 (null when absent).

  theme   {"file": _ColorVariables.xml, "names": [...]}: each theme colour
          as a render proxy holds it (r, g, b divided by 255 and raised to
          2.2, alpha divided by 255), read with xml.etree; and "palette":
          the names and linear values of the seven menu colours.

The placement: a data point d lies in the room at
translate(position) rotate(axis, angle) scale(scale) d (voxels shown as
stored); the room: a tracking point q lies in the world at M q + T with M
the turn about z by "angle" and T "translation".
"""
import json
import math
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np
import plyvel

from placed_room import PlacedRoom, number, vector

ARROW = struct.Struct("<4f4f2f4i4i3fi")
BOX = struct.Struct("<4f4f4i4ifi")
THICKNESS_STEP = 0.0004
HEAD_RADIUS = 0.001
# The decoration colours (R, G, B), opaque.
COLOURS = [(240, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255), (139, 0, 139)]
SELECTED = (255, 255, 255, 255)
# The menu palette of the tool panels.
PALETTE_NAMES = ["Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"]
PALETTE_RGB = [(200, 10, 10), (215, 120, 60), (200, 200, 10), (40, 160, 40), (0, 150, 200), (30, 30, 150),
               (140, 80, 215)]
POSITION_TOLERANCE = 2e-4
RADIUS_TOLERANCE = 1e-6
F = np.float32


class Room(PlacedRoom):

    def data_tip(self, controller):
        return np.linalg.solve(self.placement, np.append(self.world_tip(controller), 1.0))[:3]


def close(got, want, tolerance):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    return bool(np.all(np.abs(got - want) <= tolerance * np.maximum(1.0, np.abs(want))))


def listed(values):
    return "(" + ", ".join("%.6g" % v for v in values) + ")"


def read_records(db, prefix):
    records = {}
    for key, value in db.iterator(prefix=prefix):
        records[key[len(prefix):].decode()] = value
    return records


def check_arrow(want, raw, room, voxel):
    problems = []
    if len(raw) != ARROW.size:
        return ["holds %d bytes, not %d" % (len(raw), ARROW.size)]
    v = ARROW.unpack(raw)
    a, b, along = np.array(v[0:4]), np.array(v[4:8]), v[8:10]
    colour, alternative = v[10:14], v[14:18]
    length, a_radius, b_radius, uid = v[18], v[19], v[20], v[21]
    head = room.data_tip(want["first"]) / voxel
    tail = room.data_tip(want["second"]) / voxel
    if not close(a[:3], head, POSITION_TOLERANCE) or a[3] != 1.0:
        problems.append("head a %s, expected %s with w 1" % (listed(a), listed(head)))
    if not close(b[:3], tail, POSITION_TOLERANCE) or b[3] != 1.0:
        problems.append("tail b %s, expected %s with w 1" % (listed(b), listed(tail)))
    if tuple(along) != (0.0, 1.0):
        problems.append("pick range %s, expected (0, 1)" % listed(along))
    want_colour = COLOURS[want["colour"]] + (255,)
    if tuple(colour) != want_colour:
        problems.append("colour %s, expected %s" % (tuple(colour), want_colour))
    if tuple(alternative) != SELECTED:
        problems.append("selection colour %s, expected %s" % (tuple(alternative), SELECTED))
    want_length = float(np.linalg.norm(head - tail))
    if not close(length, want_length, POSITION_TOLERANCE):
        problems.append("length %.6g, expected %.6g" % (length, want_length))
    if abs(a_radius - HEAD_RADIUS) > RADIUS_TOLERANCE:
        problems.append("head radius %.6g, expected %.6g" % (a_radius, HEAD_RADIUS))
    want_radius = (want["notch"] + 1) * THICKNESS_STEP / room.scale
    if abs(b_radius - want_radius) > RADIUS_TOLERANCE * max(1.0, abs(want_radius)):
        problems.append("shaft radius %.7g, expected %.7g" % (b_radius, want_radius))
    if uid != want["id"]:
        problems.append("id %d, expected %d" % (uid, want["id"]))
    return problems


def check_box(want, raw, room, voxel):
    problems = []
    if len(raw) != BOX.size:
        return ["holds %d bytes, not %d" % (len(raw), BOX.size)]
    v = BOX.unpack(raw)
    low, high = np.array(v[0:4]), np.array(v[4:8])
    colour, alternative = v[8:12], v[12:16]
    edge, uid = v[16], v[17]
    p = room.data_tip(want["first"]) / voxel
    q = room.data_tip(want["second"]) / voxel
    want_low, want_high = np.minimum(p, q), np.maximum(p, q)
    if not close(low[:3], want_low, POSITION_TOLERANCE) or low[3] != 1.0:
        problems.append("min %s, expected %s with w 1" % (listed(low), listed(want_low)))
    if not close(high[:3], want_high, POSITION_TOLERANCE) or high[3] != 1.0:
        problems.append("max %s, expected %s with w 1" % (listed(high), listed(want_high)))
    want_colour = COLOURS[want["colour"]] + (255,)
    if tuple(colour) != want_colour:
        problems.append("colour %s, expected %s" % (tuple(colour), want_colour))
    if tuple(alternative) != SELECTED:
        problems.append("selection colour %s, expected %s" % (tuple(alternative), SELECTED))
    want_radius = (want["notch"] + 1) * THICKNESS_STEP / room.scale
    if abs(edge - want_radius) > RADIUS_TOLERANCE * max(1.0, abs(want_radius)):
        problems.append("edge radius %.7g, expected %.7g" % (edge, want_radius))
    if uid != want["id"]:
        problems.append("id %d, expected %d" % (uid, want["id"]))
    return problems


def store(request):
    room = Room(request)
    voxel = vector(request["voxelSize"])
    experiment = request.get("experiment", "default")
    db = plyvel.DB(request["db"], create_if_missing=False)
    verdicts, keys, tips, distances = [], [], [], []
    kinds = (("arrow", "arrowDecorations::", "arrows", check_arrow), ("box", "boxDecorations::", "boxes", check_box))
    for kind, prefix, field, check in kinds:
        full = (experiment + "::" + prefix).encode()
        found = read_records(db, full)
        keys += [experiment + "::" + prefix + name for name in sorted(found)]
        wanted = request.get(field, [])
        for want in wanted:
            name = "%s %d" % (kind, want["id"])
            tips.append([list(room.data_tip(want["first"])), list(room.data_tip(want["second"]))])
            distances.append(float(np.linalg.norm(room.world_tip(want["first"]) - room.world_tip(want["second"]))))
            raw = found.pop(str(want["id"]), None)
            if raw is None:
                verdicts.append({"name": name, "ok": False, "why": "no key %s%d" % (full.decode(), want["id"])})
                continue
            problems = check(want, raw, room, voxel)
            verdicts.append({"name": name, "ok": not problems, "why": "; ".join(problems)})
        for extra in sorted(found):
            verdicts.append({"name": "%s %s" % (kind, extra), "ok": False,
                             "why": "the store holds %s%s, which was not placed" % (full.decode(), extra)})
    for counter, want in sorted(request.get("counters", {}).items()):
        raw = db.get((experiment + "::" + counter).encode())
        # A counter never stored reads as 0, as the manager reads it.
        got = 0 if raw is None else struct.unpack("<i", raw)[0] if len(raw) == 4 else None
        verdicts.append({"name": counter, "ok": got == want, "why": "" if got == want else
                         "%s holds %s, expected %d" % (counter, got, want)})
    db.close()
    return {"verdicts": verdicts, "keys": keys, "tips": tips, "clickDistance": distances}


def keys(request):
    experiment = request.get("experiment", "default")
    db = plyvel.DB(request["db"], create_if_missing=False)
    out = {"keys": [], "sizes": [], "counters": {}}
    for prefix in ("arrowDecorations::", "boxDecorations::"):
        full = (experiment + "::" + prefix).encode()
        for key, value in db.iterator(prefix=full):
            out["keys"].append(key.decode())
            out["sizes"].append(len(value))
    for counter in ("m_arrow_count", "m_box_count", "m_next_arrow_id", "m_next_box_id"):
        raw = db.get((experiment + "::" + counter).encode())
        out["counters"][counter] = struct.unpack("<i", raw)[0] if raw is not None and len(raw) == 4 else None
    db.close()
    return out


def linear(rgba):
    """What a render proxy keeps of an sRGB colour given in 0..1."""
    r, g, b, a = (F(v) for v in rgba)
    return [float(F(math.pow(float(c), 2.2))) for c in (r, g, b)] + [float(a)]


def theme(request):
    root = ET.parse(request["file"]).getroot()
    colours = {}
    for element in root.iter("color"):
        parts = [float(p) for p in element.get("value").split(",")]
        colours[element.get("name")] = [float(F(p) * F(1.0 / 255.0)) for p in parts]
    out = {"theme": {}, "palette": {"names": PALETTE_NAMES, "linear": []}}
    for name in request["names"]:
        out["theme"][name] = linear(colours[name]) if name in colours else None
    for rgb in PALETTE_RGB:
        out["palette"]["linear"].append(linear([float(F(c) / F(255.0)) for c in rgb] + [1.0]))
    return out


def main(argv):
    commands = {"store": store, "keys": keys, "theme": theme}
    if len(argv) != 3 or argv[1] not in commands:
        raise SystemExit("usage: decorator_model.py store|keys|theme REQUEST.json")
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(commands[argv[1]](request)))


if __name__ == "__main__":
    main(sys.argv)
