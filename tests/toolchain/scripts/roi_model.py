#!/usr/bin/python3
"""What the ROI tool's hand should do with a box in a project placed in a
turned and moved room (placed_room.py's numbers), as numpy computes it.

  roi_model.py REQUEST.json    REQUEST: {"cases": [...]}

prints {"cases": [...]}, one answer per case, by its "kind":

  box        {"placement", "world", "press", "release": controller,
              "bounds": [lo, hi]}: the pointer tips in the data at the two
             controllers, each held inside the bounds per axis; the box
             spans them: {"tips": [a, b], "min", "max"}.
  highlight  {"placement", "world", "tip": controller, "min", "max",
              "maskEditLock": bool}: the box's eight corners and the
             midpoints of its twelve edges in the data; the corner and
             the midpoint nearest the data tip; their room distances dc
             and de from the room tip. A corner is highlighted when dc <
             0.2 and dc <= de, else a midpoint when de < 0.2, never under
             a mask-edit lock. Its colour runs from (255, 15, 15, 235) at
             0.03 to (15, 15, 255, 235) at 0.2, truncated per component;
             below 0.03 the handle is taken: colour (25, 235, 15, 255) and
             the cursor icon 2 (corner) or 3 (edge). The marker stands at
             the handle's room point. Answers {"kind": "corner" | "edge" |
             "none", "handle": data point, "marker": room point,
             "colour", "taken": bool, "cursor": 0 | 2 | 3}.
  brick      {"point", "lo", "hi", "height"}: the brick of the finest of
             `height` halvings holding the point, a point on a midpoint
             going to the lower half; a point outside [lo, hi] gives the
             finest brick's size centred on the origin: {"min", "max"}.

  stroke     {"placement", "world", "controller", "brushSize", "maskID",
             "erasing", "flat", "type", "config": {"eraseCurrentMask",
             "maskBlank", "cutplaneMaskInteraction",
             "overwriteExistingMaskOnly"}, "record": 84 bytes as hex}: the
             record decoded by struct '<3ffI15ff' next to what it should
             hold: the data tip, the radius brushSize / scale, the flags
             word and inverse(W) R (W the world's turn times the
             controller's, R the placement's turn) in column order, its
             last element the brush type: {"decoded", "expected"}, each
             {"centre", "radius", "flags", "matrix": 15, "type"}.

A controller is {"position": p, "pose": 16 numbers column after column}.
"""
import struct
import json
import sys

import numpy as np

from placed_room import PlacedRoom, number, turn_about, vector

REACH = 0.2
GRAB = 0.03
NEAR = np.array([255, 15, 15, 235], dtype=np.float64)
FAR = np.array([15, 15, 255, 235], dtype=np.float64)
TAKEN = [25, 235, 15, 255]


def data_tip(room, controller):
    world = room.world_tip(controller)
    inverse = np.linalg.inv(room.placement)
    return (inverse @ np.append(world, 1.0))[:3], world


def room_point(room, d):
    return (room.placement @ np.append(d, 1.0))[:3]


def box(case):
    room = PlacedRoom(case)
    lo, hi = vector(case["bounds"][0]), vector(case["bounds"][1])
    a = np.clip(data_tip(room, case["press"])[0], lo, hi)
    b = np.clip(data_tip(room, case["release"])[0], lo, hi)
    return {"tips": [a.tolist(), b.tolist()], "min": np.minimum(a, b).tolist(), "max": np.maximum(a, b).tolist()}


def corners_and_midpoints(lo, hi):
    corners = [np.array([hi[0] if x else lo[0], hi[1] if y else lo[1], hi[2] if z else lo[2]])
               for x in (0, 1) for y in (0, 1) for z in (0, 1)]
    midpoints = []
    for i, a in enumerate(corners):
        for b in corners[i + 1:]:
            if np.count_nonzero(a != b) == 1:
                midpoints.append((a + b) * 0.5)
    return corners, midpoints


def nearest(p, points):
    distances = [np.linalg.norm(p - q) for q in points]
    return points[int(np.argmin(distances))]


def highlight(case):
    room = PlacedRoom(case)
    tip, world = data_tip(room, case["tip"])
    corners, midpoints = corners_and_midpoints(vector(case["min"]), vector(case["max"]))
    corner, middle = nearest(tip, corners), nearest(tip, midpoints)
    cw, ew = room_point(room, corner), room_point(room, middle)
    dc, de = np.linalg.norm(cw - world), np.linalg.norm(ew - world)
    lock = bool(case["maskEditLock"])
    if dc < REACH and dc <= de and not lock:
        kind, d, handle, marker, icon = "corner", dc, corner, cw, 2
    elif de < REACH and not lock:
        kind, d, handle, marker, icon = "edge", de, middle, ew, 3
    else:
        return {"kind": "none", "taken": False, "cursor": 0}
    colour = np.trunc(NEAR + (FAR - NEAR) * ((d - GRAB) * 5.882353)).astype(int).tolist()
    taken = bool(d < GRAB)
    return {"kind": kind, "handle": handle.tolist(), "marker": marker.tolist(),
            "colour": TAKEN if taken else colour, "taken": taken, "cursor": icon if taken else 0}


def brick(case):
    p, lo, hi = vector(case["point"]), vector(case["lo"]), vector(case["hi"])
    height = int(case["height"])
    if np.any(np.clip(p, lo, hi) != p):
        size = (hi - lo) * 0.5 ** height
        return {"min": (-size / 2).tolist(), "max": (size / 2).tolist()}
    for _ in range(height):
        mid = (lo + hi) * 0.5
        upper = p > mid
        lo = np.where(upper, mid, lo)
        hi = np.where(upper, hi, mid)
    return {"min": lo.tolist(), "max": hi.tolist()}


FLAG_BITS = {"eraseCurrentMask": 0x10000, "maskBlank": 0x100000, "cutplaneMaskInteraction": 0x200000,
             "overwriteExistingMaskOnly": 0x400000}


def stroke(case):
    room = PlacedRoom(case)
    tip = data_tip(room, case["tip"] if "tip" in case else case["controller"])[0]
    pose = np.array([number(v) for v in case["controller"]["pose"]], dtype=np.float64).reshape(4, 4).T
    w = room.world_turn @ pose[:3, :3]
    placement = case["placement"]
    r = turn_about(vector(placement["axis"]), number(placement["angle"]))
    m = np.eye(4)
    m[:3, :3] = np.linalg.inv(w) @ r
    flags = int(case["maskID"]) & 0xFFFF
    for name, bit in FLAG_BITS.items():
        if case["config"][name]:
            flags |= bit
    if case["erasing"]:
        flags |= 0x20000
    if case["flat"]:
        flags |= 0x800000
    expected = {"centre": tip.tolist(), "radius": float(case["brushSize"]) / room.scale, "flags": flags,
                "matrix": m.flatten(order="F")[:15].tolist(), "type": float(case["type"])}
    values = struct.unpack("<3ffI15ff", bytes.fromhex(case["record"]))
    decoded = {"centre": list(values[0:3]), "radius": values[3], "flags": values[4], "matrix": list(values[5:20]),
               "type": values[20]}
    return {"decoded": decoded, "expected": expected}


KINDS = {"box": box, "highlight": highlight, "brick": brick, "stroke": stroke}


def main(argv):
    with open(argv[1]) as f:
        request = json.load(f)
    print(json.dumps({"cases": [KINDS[case["kind"]](case) for case in request["cases"]]}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
