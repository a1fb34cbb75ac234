#!/usr/bin/python3
"""What a one-hand grab of the transformation tool must leave, in numpy.

REQUEST (JSON file): {"room": {"angle": radians about z, "shift": [x, y, z]},
  "start": the placement at grab start, 16 numbers column by column,
  "poses": [{"position": [x, y, z], "orientation": 9 numbers column by
  column}, ...]} in tracking space; the first pose is the one the grab
  started at.
ANSWER: {"placements": [16 numbers column by column for every pose after
  the first]}.

`touch`: {"points": [x, y, z, ...], "triangles": [i, j, k, ...],
  "tips": [[x, y, z], ...]} in the surface's own coordinates; ANSWER
  {"touched": [bool, ...], "distance": [...], "crossings": [...]}: a tip
  touches when a triangle of positive area lies within 0.05 of it, or when
  the ray from it along +x crosses the triangles an odd number of times
  (Moller-Trumbore; crossings at one ray parameter, an edge
  two triangles share, count once).

`gizmo`: {"room": ..., "pose": {"position", "orientation"} in tracking
  space, "tipOffset": the pointer tip's distance back along the
  controller's z}; ANSWER {"lines": [[from, to], ...], "cones": [[[tip,
  radius], [base, radius]], ...]} in room coordinates: per axis u1 =
  -sqrt(1/2) (c1 + c2), u2 = c0, u3 = sqrt(1/2) (c1 - c2) of the room-turned
  orientation, a line P -+ 0.02u and cones from P + 0.05u (radius 0) to
  P + 0.02u (radius 0.005) and from P - 0.05u to P - 0.02u.

`segmentpixels`: {"segments": [[from, to], ...] in room coordinates,
  "view", "projection" (16 numbers column by column), "width", "height",
  "samples"}; ANSWER {"pixels": [[x, y], ...]}: `samples` evenly spaced
  points of every segment, projected, x from the left, y from the bottom.

The object is held rigidly: its pose relative to the hand at grab start
stays, so placement_n = H_n . inverse(H_0) . start with H the hand's room
pose (the room turns about z, then shifts)."""
import json
import sys

import numpy as np


def turn_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def columns(values, n):
    return np.asarray(values, dtype=np.float64).reshape(n, n).T


def hand(pose, room):
    r = turn_z(float(room["angle"]))
    m = np.eye(4)
    m[:3, :3] = r @ columns(pose["orientation"], 3)
    m[:3, 3] = r @ np.asarray(pose["position"], dtype=np.float64) + np.asarray(room["shift"], dtype=np.float64)
    return m


def one_hand(request):
    room = request["room"]
    start = columns(request["start"], 4)
    poses = request["poses"]
    grab = hand(poses[0], room)
    out = []
    for pose in poses[1:]:
        placed = hand(pose, room) @ np.linalg.inv(grab) @ start
        out.append([float(v) for v in placed.T.reshape(-1)])
    return {"placements": out}


def closest_on_triangle(p, a, b, c):
    """Ericson's closest point of triangle abc to p."""
    ab, ac, ap = b - a, c - a, p - a
    d1, d2 = ab @ ap, ac @ ap
    if d1 <= 0 and d2 <= 0:
        return a
    bp = p - b
    d3, d4 = ab @ bp, ac @ bp
    if d3 >= 0 and d4 <= d3:
        return b
    vc = d1 * d4 - d3 * d2
    if vc <= 0 and d1 >= 0 and d3 <= 0:
        return a + d1 / (d1 - d3) * ab
    cp = p - c
    d5, d6 = ab @ cp, ac @ cp
    if d6 >= 0 and d5 <= d6:
        return c
    vb = d5 * d2 - d1 * d6
    if vb <= 0 and d2 >= 0 and d6 <= 0:
        return a + d2 / (d2 - d6) * ac
    va = d3 * d6 - d5 * d4
    if va <= 0 and (d4 - d3) >= 0 and (d5 - d6) >= 0:
        return b + (d4 - d3) / ((d4 - d3) + (d5 - d6)) * (c - b)
    denom = 1.0 / (va + vb + vc)
    return a + ab * (vb * denom) + ac * (vc * denom)


def crossing(origin, direction, a, b, c):
    """The ray parameter where the ray meets triangle abc, None when not."""
    e1, e2 = b - a, c - a
    h = np.cross(direction, e2)
    det = e1 @ h
    if abs(det) < 1e-12:
        return None
    f = 1.0 / det
    s = origin - a
    u = f * (s @ h)
    if u < 0 or u > 1:
        return None
    q = np.cross(s, e1)
    v = f * (direction @ q)
    if v < 0 or u + v > 1:
        return None
    t = f * (e2 @ q)
    return t if t >= 0 else None


def touch(request):
    xyz = np.asarray(request["points"], dtype=np.float64).reshape(-1, 3)
    tris = np.asarray(request["triangles"], dtype=np.int64).reshape(-1, 3)
    out = {"touched": [], "distance": [], "crossings": []}
    for tip in request["tips"]:
        p = np.asarray(tip, dtype=np.float64)
        nearest = np.inf
        ts = []
        for i, j, k in tris:
            a, b, c = xyz[i], xyz[j], xyz[k]
            if np.linalg.norm(np.cross(b - a, c - a)) <= 1e-12:
                continue
            nearest = min(nearest, float(np.linalg.norm(p - closest_on_triangle(p, a, b, c))))
            t = crossing(p, np.array([1.0, 0.0, 0.0]), a, b, c)
            if t is not None:
                ts.append(t)
        # A ray through an edge that two triangles share crosses once.
        ts.sort()
        count = sum(1 for i, t in enumerate(ts) if i == 0 or t - ts[i - 1] > 1e-9)
        out["touched"].append(bool(nearest <= 0.05 or count % 2 == 1))
        out["distance"].append(nearest if np.isfinite(nearest) else -1.0)
        out["crossings"].append(int(count))
    return out


def box_edges(request):
    """Pixels of the middles of the dashes of a placed project's twelve box
    edges in one eye. The box is the data box placed by translate(position)
    rotate(axis, angle) scale(scale) times the voxel scale; each edge is
    dashed from its first corner on, dash and gap alike `dash` room units
    long (measured along the room's x in data units), in the corner and edge
    order of the box drawing; then the eye's view and projection. x from the
    left, y from the bottom row."""
    lo = np.asarray(request["min"], dtype=np.float64)
    hi = np.asarray(request["max"], dtype=np.float64)
    vs = np.asarray(request["voxelScale"], dtype=np.float64)
    place = np.eye(4)
    axis = np.asarray(request["axis"], dtype=np.float64)
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    angle = float(request["angle"])
    rot = np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)
    place[:3, :3] = rot * float(request["scale"]) @ np.diag(vs)
    place[:3, 3] = request["position"]
    dash = float(np.linalg.norm(np.linalg.inv(place[:3, :3]) @ np.array([float(request["dash"]), 0.0, 0.0])))
    clip = columns(request["projection"], 4) @ columns(request["view"], 4) @ place
    w, h = request["width"], request["height"]
    c = [np.array(v, dtype=np.float64) for v in (
        (lo[0], lo[1], lo[2]), (hi[0], lo[1], lo[2]), (hi[0], hi[1], lo[2]), (lo[0], hi[1], lo[2]),
        (lo[0], lo[1], hi[2]), (hi[0], lo[1], hi[2]), (hi[0], hi[1], hi[2]), (lo[0], hi[1], hi[2]))]
    edges = ((0, 1), (1, 2), (2, 3), (3, 0), (4, 5), (5, 6), (6, 7), (7, 4), (0, 4), (1, 5), (2, 6), (3, 7))
    out = []
    for a, b in edges:
        length = float(np.linalg.norm(c[b] - c[a]))
        direction = (c[b] - c[a]) / length
        start = 0.0
        while start < length:
            middle = (start + min(start + dash, length)) / 2
            p = clip @ np.append(c[a] + direction * middle, 1.0)
            if p[3] > 0:
                out.append([(p[0] / p[3] + 1) / 2 * w, (p[1] / p[3] + 1) / 2 * h])
            start += 2 * dash
    return {"pixels": out}


def gizmo(request):
    room = request["room"]
    r = turn_z(float(room["angle"]))
    pose = request["pose"]
    o = columns(pose["orientation"], 3)
    tip_tracking = np.asarray(pose["position"], dtype=np.float64) - float(request["tipOffset"]) * o[:, 2]
    p = r @ tip_tracking + np.asarray(room["shift"], dtype=np.float64)
    c = r @ o
    half = np.sqrt(0.5)
    axes = (-half * (c[:, 1] + c[:, 2]), c[:, 0], half * (c[:, 1] - c[:, 2]))
    lines, cones = [], []
    for u in axes:
        lines.append([(p - 0.02 * u).tolist(), (p + 0.02 * u).tolist()])
        cones.append([[(p + 0.05 * u).tolist(), 0.0], [(p + 0.02 * u).tolist(), 0.005]])
        cones.append([[(p - 0.05 * u).tolist(), 0.0], [(p - 0.02 * u).tolist(), 0.005]])
    return {"lines": lines, "cones": cones}


def segment_pixels(request):
    clip = columns(request["projection"], 4) @ columns(request["view"], 4)
    w, h = float(request["width"]), float(request["height"])
    n = int(request["samples"])
    out = []
    for a, b in request["segments"]:
        a, b = np.asarray(a, dtype=np.float64), np.asarray(b, dtype=np.float64)
        for t in np.linspace(0.0, 1.0, n):
            p = clip @ np.append(a + t * (b - a), 1.0)
            if p[3] > 0:
                out.append([(p[0] / p[3] + 1) / 2 * w, (p[1] / p[3] + 1) / 2 * h])
    return {"pixels": out}


def main(argv):
    with open(argv[-1], encoding="utf-8") as handle:
        request = json.load(handle)
    commands = {"onehand": one_hand, "touch": touch, "boxedges": box_edges, "gizmo": gizmo,
                "segmentpixels": segment_pixels}
    if len(argv) < 3 or argv[1] not in commands:
        print("usage: transform_model.py onehand|touch|boxedges|gizmo|segmentpixels REQUEST", file=sys.stderr)
        return 2
    print(json.dumps(commands[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
