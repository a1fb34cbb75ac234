#!/usr/bin/python3
"""The Sholl analysis of a skeleton, computed on its own, and the engine's
report checked against it byte for byte.

  sholl_oracle.py REQUEST.json
      REQUEST: {"cases": [{"vertices": [[id, x, y, z], ...],
                           "edges": [[parent, child], ...],
                           "origin": id, "spacing": float, "unit": text,
                           "report": path of the engine's CSV or null}]}
      answers {"cases": [{"count": spheres, "spacing": spacing kept, as text,
                          "problems": [text, ...]}]}

The counts are made twice: a numpy float32 port of the engine's rule (the
ceiling of distance times the float reciprocal of the spacing), which gives
the expected bytes, and a plain geometric count in double precision (an
edge crosses sphere k when one end is at or inside k * r and the other
outside), which the port's rows must agree with. Only the origin's connected
component (networkx) counts.
"""
import json
import math
import sys

import networkx as nx
import numpy as np

MAX_SPHERES = 125
f32 = np.float32


def dist32(a, b):
    dx = f32(a[0]) - f32(b[0])
    dy = f32(a[1]) - f32(b[1])
    dz = f32(a[2]) - f32(b[2])
    return np.sqrt(dx * dx + dy * dy + dz * dz, dtype=np.float32)


def dist64(a, b):
    return math.sqrt(sum((float(f32(p)) - float(f32(q))) ** 2 for p, q in zip(a, b)))


def analyse(case):
    pos = {v[0]: v[1:4] for v in case["vertices"]}
    g = nx.Graph()
    g.add_nodes_from(pos)
    edges = [(p, c) for p, c in case["edges"] if p in pos and c in pos]
    g.add_edges_from(edges)
    origin = case["origin"]
    spacing = f32(float(case["spacing"]))
    problems = []
    if origin is None or origin not in pos:
        return {"count": 0, "spacing": float(spacing), "report": None, "rows": None}
    comp = nx.node_connected_component(g, origin)
    o = pos[origin]
    with np.errstate(all="ignore"):
        far = max([f32(0)] + [dist32(o, pos[v]) for v in comp])
        q = f32(far) / spacing
        count = 0
        if np.isfinite(q) and q > 0:
            c = math.ceil(float(q))
            if c > MAX_SPHERES:
                spacing = f32(0)
            else:
                count = c
        # The port: float32 distances times the float32 reciprocal.
        inv = f32(1) / spacing
        length = 0.0
        total = 0
        rows = [0] * count
        geometric = [0] * count
        for parent, child in edges:
            if parent not in comp:
                continue
            a, b = pos[child], pos[parent]
            length += float(dist32(a, b))
            ca = np.ceil(dist32(o, a) * inv)
            cb = np.ceil(dist32(o, b) * inv)
            if not (np.isfinite(ca) and np.isfinite(cb)):
                continue
            lo, hi = max(float(min(ca, cb)), 1.0), float(max(ca, cb))
            if hi > lo:
                total += int(hi - lo)
                for k in range(int(lo), min(int(hi), count + 1)):
                    rows[k - 1] += 1
            # The plain count, on the rows' spheres only.
            da, db = dist64(o, a), dist64(o, b)
            for k in range(1, count + 1):
                r = k * float(spacing)
                if (da <= r) != (db <= r):
                    geometric[k - 1] += 1
    unit = case["unit"]
    text = "# Dendrite Length: %f%s\r\n" % (length, unit)
    text += "# Total Intersections: %d\r\n" % total
    text += "Sphere Number, Radius (%s), Intersection Count\r\n" % (unit if unit else "units")
    for t in range(1, count + 1):
        text += "%d, %.2f, %d\r\n" % (t, float(f32(t) * spacing), rows[t - 1])
    if rows != geometric:
        problems.append("the float32 port %s and the geometric count %s differ" % (rows, geometric))
    return {"count": count, "spacing": float(spacing), "report": text, "rows": rows, "problems": problems}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    answers = []
    for case in request["cases"]:
        expected = analyse(case)
        problems = expected.get("problems", [])
        path = case.get("report")
        if path is not None:
            with open(path, "rb") as f:
                got = f.read()
            want = expected["report"].encode() if expected["report"] is not None else None
            if want is None:
                problems.append("a report was written for an origin without a component")
            elif got != want:
                problems.append("report differs:\n--- engine\n%r\n--- expected\n%r" % (got, want))
        # JSON has no NaN: the spacing kept goes back as text.
        answers.append({"count": expected["count"], "spacing": repr(expected["spacing"]), "problems": problems,
                        "report": expected["report"]})
    print(json.dumps({"cases": answers}))


if __name__ == "__main__":
    main()
