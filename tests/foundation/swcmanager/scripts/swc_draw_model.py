#!/usr/bin/python3
"""What one frame of the skeleton's drawing queues into a geometry renderer,
modelled on its own in numpy float32.

  swc_draw_model.py REQUEST.json
      REQUEST: {"cases": [case, ...]}; a case gives the skeleton and its
      settings (see the keys read in frame()) and "before", the vertices
      already closed as spheres in the renderer. Answers {"cases": [{
      "vertices": [[x, y, z, size, r, g, b, a], ...], "tubes": [...],
      "spheres": [...], "points": [...], "persistent": bool}]}: the
      renderer's vertex list and index lists after the frame, and whether
      the frame marked its spheres and tubes persistent.

The renderer's closing calls: tubes join each two consecutive vertices
pending since the last closing call, spheres and points take every one.
"""
import json
import sys

import numpy as np

f32 = np.float32


class Renderer:
    def __init__(self):
        self.vertices, self.tubes, self.spheres, self.points = [], [], [], []
        self.start = 0
        self.persistent = False

    def add(self, p, size, colour):
        c = list(colour) + ([255] if len(colour) == 3 else [])
        self.vertices.append([float(p[0]), float(p[1]), float(p[2]), float(f32(size))] + [int(v) & 255 for v in c])

    def end_tubes(self):
        for i in range(self.start, len(self.vertices) - 1):
            self.tubes += [i, i + 1]
        self.start = len(self.vertices)

    def end_spheres(self):
        self.spheres += list(range(self.start, len(self.vertices)))
        self.start = len(self.vertices)

    def end_points(self):
        self.points += list(range(self.start, len(self.vertices)))
        self.start = len(self.vertices)


def mapped(m, p):
    """M * (x, y, z, 1) with the coordinates narrowed to float."""
    v = np.array([f32(p[0]), f32(p[1]), f32(p[2]), f32(1)], dtype=np.float32)
    return (m @ v).astype(np.float32)[:3]


def frame(c):
    r = Renderer()
    for v in c["before"]:
        r.add(v[:3], v[3], v[4:])
    r.end_spheres()
    if not c["showSWC"]:
        return r
    palette = c["palette"]
    m = np.array(c["transform"], dtype=np.float32).reshape(4, 4).T  # column-major in
    g, k = f32(c["g"]), f32(c["k"])
    rows = [f32(m[i, 0]) + f32(m[i, 1]) + f32(m[i, 2]) for i in range(3)]
    t = np.sqrt((rows[1] * rows[1] + rows[0] * rows[0] + rows[2] * rows[2]) * f32(0.33333334))
    s = f32(g * t * k)
    vertices = c["vertices"]
    helper = c["helperNodes"]
    if not vertices and not helper:
        return r
    component = {int(key): value for key, value in c["componentOf"].items()}

    def colour(v):
        if c["proofread"]:
            return (90, 90, 90) if v["visited"] else (160, 93, 27)
        if c["componentColoring"]:
            return palette[(component.get(v["id"], 0) % 255) % 24]
        return palette[v["type"] % 24]

    def pos(v):
        return (v["x"], v["y"], v["z"])

    for first, second in c["edgePairs"]:
        a, b = vertices[second], vertices[first]
        r.add(mapped(m, pos(a)), f32(a["radius"]) * s, colour(a))
        r.add(mapped(m, pos(b)), f32(b["radius"]) * s, colour(b))
        r.end_tubes()
    if c["visualizeHelperGraph"]:
        all_edges = c["allHelperEdges"]
        h = f32(min(max(float(s) * 0.15, 0.0002), 0.00026)) if all_edges else f32(float(s) * 0.25)
        narrow = [tuple(f32(x) for x in n) for n in helper]
        fly = [tuple(f32(x) for x in p) for p in c["onTheFly"]]
        hovered = tuple(f32(x) for x in c["hoveredNode"])
        for u, w in c["helperEdges"]:
            a, b = narrow[u], narrow[w]
            if not all_edges:
                touched = c["hovered"] and (a == hovered or b == hovered)
                touched = touched or a in fly or b in fly
                if not touched:
                    continue
            r.add(mapped(m, a), h, (250, 50, 50))
            r.add(mapped(m, b), h, (250, 50, 50))
            r.end_tubes()
        size = f32(float(s) * 1.1)
        if len(fly) >= 2:
            for p, q in zip(fly, fly[1:]):
                r.add(mapped(m, p), size, (219, 181, 86))
                r.add(mapped(m, q), size, (219, 181, 86))
                r.end_tubes()
            for p in fly:
                r.add(mapped(m, p), max(s, f32(0.002)), (9, 200, 0, 200))
            r.end_spheres()
        temp = c["temp"]
        if len(temp) >= 2:
            for p, q in zip(temp, temp[1:]):
                r.add(mapped(m, p), size, (86, 181, 219))
                r.add(mapped(m, q), size, (86, 181, 219))
                r.end_tubes()
    contracted = {int(key): value for key, value in c["contracted"].items()}
    for v in vertices:
        if c["proofread"] and v["id"] in contracted:
            visited, ready = contracted[v["id"]]
            if visited:
                r.add(mapped(m, pos(v)), f32(v["radius"]) * f32(2) * s, (90, 90, 90, 255))
            elif ready:
                r.add(mapped(m, pos(v)), f32(v["radius"]) * f32(2) * s, (90, 20, 255, 255))
            continue
        r.add(mapped(m, pos(v)), f32(v["radius"]) * s, colour(v))
    for n in helper:
        r.add(mapped(m, n), s, (200, 200, 200))
    r.end_spheres()
    sholl = c["sholl"]
    if sholl is not None and sholl["origin"] is not None:
        o = vertices[sholl["origin"]]
        centre = mapped(m, pos(o))
        for n in range(sholl["count"], 0, -1):
            red, green, blue = palette[n % 24]
            r.add(centre, g * f32(sholl["radius"]) * f32(n) * t, (red, green, blue, 25))
            r.end_points()
    r.persistent = True
    return r


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    answers = []
    for case in request["cases"]:
        r = frame(case)
        answers.append({"vertices": r.vertices, "tubes": r.tubes, "spheres": r.spheres, "points": r.points,
                        "persistent": r.persistent})
    print(json.dumps({"cases": answers}))


if __name__ == "__main__":
    main()
