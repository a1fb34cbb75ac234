#!/usr/bin/python3
"""The auto-tracking tool's boxes in numpy, against the project store read
by LevelDB's Python binding (struct "<6fi": minimum x, y, z, maximum x, y,
z in voxels, then the frame).

usage:
  autotracking_model.py store REQUEST.json
      REQUEST: {"db": closed copy of the store, "experiment": E,
        "voxelSize": [3], "stackSize": [3] (the project's extent in data
        units), "volume": [[3], [3]]
        (the two corners of the volume in data coordinates),
        "placement", "world" (as placed_room.py reads them),
        "boxes": [{"id": n, "frame": f, "press": controller,
                   "drags": [{"corner": c, "release": controller}, ...],
                   "moves": [{"edge": e, "release": controller}, ...]}],
        "absent": [ids]}
      A box is the cube of half-size sqrt(0.00062500004 |stackSize|^2)
      (float32) about the data point of the pointer tip at "press", each
      corner clamped into the volume; each drag moves corner c (bit 0 the
      maximum x, bit 1 y, bit 2 z) to the clamped tip at "release", and the
      box is ordered again; each move puts the middle of edge e at the
      tip at "release", the box held in the volume. Stored: data / voxelSize.
      Prints {"verdicts": [{"name", "ok", "why"}], "keys": [...],
              "boxes": {id: {"min", "max"} in data coordinates}}.
  autotracking_model.py config REQUEST.json
      REQUEST: {"file": config.xml, "names": [...]}: prints {name: value
      text} of the float variables named.
"""
import json
import struct
import sys
import xml.etree.ElementTree as ET

import numpy as np
import plyvel

from placed_room import PlacedRoom, vector

RECORD = struct.Struct("<6fi")
FACTOR = np.float32(0.00062500004)
TOLERANCE = 2e-4


class Room(PlacedRoom):

    def data_tip(self, controller):
        return np.linalg.solve(self.placement, np.append(self.world_tip(controller), 1.0))[:3]


def close(got, want):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    return bool(np.all(np.abs(got - want) <= TOLERANCE * np.maximum(1.0, np.abs(want))))


def model_box(box, room, request):
    lo = np.minimum(vector(request["volume"][0]), vector(request["volume"][1]))
    hi = np.maximum(vector(request["volume"][0]), vector(request["volume"][1]))
    n = vector(request["stackSize"]).astype(np.float32)
    r = float(np.sqrt(FACTOR * np.float32(np.dot(n, n))))
    tip = room.data_tip(box["press"])
    bmin = np.clip(tip - r, lo, hi)
    bmax = np.clip(tip + r, lo, hi)
    for drag in box.get("drags", []):
        c = drag["corner"]
        point = np.clip(room.data_tip(drag["release"]), lo, hi)
        for axis in range(3):
            if (c >> axis) & 1:
                bmax[axis] = point[axis]
            else:
                bmin[axis] = point[axis]
        bmin, bmax = np.minimum(bmin, bmax), np.maximum(bmin, bmax)
    for move in box.get("moves", []):
        bmin, bmax = moved(bmin, bmax, move["edge"], room.data_tip(move["release"]), lo, hi)
    return bmin, bmax


# Edge e joins these two corners.
EDGES = [(0, 1), (0, 2), (0, 4), (7, 6), (7, 5), (7, 3), (4, 5), (4, 6), (3, 1), (3, 2), (1, 5), (2, 6)]


def corner(bmin, bmax, c):
    return np.array([bmax[a] if (c >> a) & 1 else bmin[a] for a in range(3)])


def moved(bmin, bmax, edge, tip, lo, hi):
    """The box moved so that the middle of the edge is at the tip, held in
    the volume on each axis (its lower end first when it is wider)."""
    a, b = corner(bmin, bmax, EDGES[edge][0]), corner(bmin, bmax, EDGES[edge][1])
    middle = 0.5 * (a + b)
    point = np.array(tip, dtype=np.float64)
    for axis in range(3):
        below = middle[axis] - bmin[axis]
        above = bmax[axis] - middle[axis]
        point[axis] = min(point[axis], hi[axis] - above)
        point[axis] = max(point[axis], lo[axis] + below)
    delta = point - middle
    return bmin + delta, bmax + delta


def store(request):
    room = Room(request)
    voxel = vector(request["voxelSize"])
    db = plyvel.DB(request["db"], create_if_missing=False)
    prefix = (request["experiment"] + "::autoTracking::boxes::").encode()
    records = {key[len(prefix):].decode(): value for key, value in db.iterator(prefix=prefix)}
    db.close()
    verdicts, boxes = [], {}
    for box in request.get("boxes", []):
        name = "box %d" % box["id"]
        bmin, bmax = model_box(box, room, request)
        boxes[str(box["id"])] = {"min": list(bmin), "max": list(bmax)}
        raw = records.get(str(box["id"]))
        if raw is None:
            verdicts.append({"name": name, "ok": False, "why": "no record; keys: %s" % sorted(records)})
            continue
        if len(raw) != RECORD.size:
            verdicts.append({"name": name, "ok": False, "why": "%d bytes" % len(raw)})
            continue
        fields = RECORD.unpack(raw)
        got_min, got_max, frame = np.array(fields[0:3]), np.array(fields[3:6]), fields[6]
        ok = close(got_min, bmin / voxel) and close(got_max, bmax / voxel) and frame == box["frame"]
        verdicts.append({"name": name, "ok": ok,
                         "why": "stored %s %s frame %d, model %s %s frame %d" % (
                             list(got_min), list(got_max), frame, list(bmin / voxel), list(bmax / voxel),
                             box["frame"])})
    for absent in request.get("absent", []):
        verdicts.append({"name": "box %d absent" % absent, "ok": str(absent) not in records,
                         "why": "keys: %s" % sorted(records)})
    return {"verdicts": verdicts, "keys": sorted(records), "boxes": boxes}


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for element in root.iter("float"):
        if element.get("name") in request["names"]:
            out[element.get("name")] = element.get("value")
    return out


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command == "store":
        print(json.dumps(store(request)))
    elif command == "config":
        print(json.dumps(config(request)))
    else:
        print("unknown command " + command, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
