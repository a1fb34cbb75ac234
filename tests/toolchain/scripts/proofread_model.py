#!/usr/bin/python3
"""The proofread tool's hovered node, from the skeleton's numbers with numpy.

  proofread_model.py hover FILE

FILE holds {"nodes": [{"id", "position": [x, y, z], "radius", "ready"}],
"edges": [[parent, child], ...], "scale": s, "tips": [[x, y, z], ...]}.
The proofreading nodes are the vertices whose degree is not 2 (ends, branch
points and roots). For each tip, the nearest of them (the lower id on a
tie) is hovered when (|tip - position| - radius) * s < 0.01 and it is
ready; otherwise -1. Prints {"hovered": [id or -1, ...]}.
"""
import json
import sys

import numpy as np


def hover(request):
    degree = {}
    for parent, child in request.get("edges", []):
        degree[parent] = degree.get(parent, 0) + 1
        degree[child] = degree.get(child, 0) + 1
    nodes = [n for n in request["nodes"] if degree.get(n["id"], 0) != 2]
    scale = float(request["scale"])
    out = []
    for tip in request["tips"]:
        t = np.array(tip, dtype=np.float64)
        best = None
        for n in sorted(nodes, key=lambda n: n["id"]):
            d = float(np.linalg.norm(t - np.array(n["position"], dtype=np.float64)))
            if best is None or d < best[0]:
                best = (d, n)
        if best is not None and (best[0] - best[1]["radius"]) * scale < 0.01 and best[1]["ready"]:
            out.append(best[1]["id"])
        else:
            out.append(-1)
    return {"hovered": out}


def main():
    with open(sys.argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    json.dump({"hover": hover}[sys.argv[1]](request), sys.stdout)


if __name__ == "__main__":
    main()
