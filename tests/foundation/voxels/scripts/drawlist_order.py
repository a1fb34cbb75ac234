#!/usr/bin/python3
"""Checks a draw list of the octree driver from first principles.

usage: drawlist_order.py LIST.json   prints "ok" or the first fault

The JSON holds the eye in local coordinates, the tree's k (8) and the root
box, and the items {node, min, max} in draw order. Node numbering: children
of n are n*k+1 ... n*k+k, child i taking the upper half in x for bit 0, in y
for bit 1, in z for bit 2. The list must draw each node once, give each the
box its number implies, cover the root box without overlap, and be front to
back: of two items, the one under the nearer child of their lowest common
ancestor comes first.
"""
import json
import sys

import numpy as np


def path_to_root(node, k):
    path = [node]
    while node > 0:
        node = (node - 1) // k
        path.append(node)
    return list(reversed(path))


def box_of(node, k, root_min, root_max):
    lo, hi = np.array(root_min, float), np.array(root_max, float)
    path = path_to_root(node, k)
    for child in path[1:]:
        i = (child - 1) % k
        mid = (lo + hi) / 2
        for axis in range(3 if k == 8 else 2):
            if i >> axis & 1:
                lo[axis] = mid[axis]
            else:
                hi[axis] = mid[axis]
    return lo, hi


def check(doc):
    k = doc["k"]
    eye = np.array(doc["eye"], float)
    root_min, root_max = doc["rootMin"], doc["rootMax"]
    items = doc["items"]
    if not items:
        return "empty list"
    nodes = [item["node"] for item in items]
    if len(set(nodes)) != len(nodes):
        return "a node is drawn twice"
    volume = 0.0
    for item in items:
        lo, hi = box_of(item["node"], k, root_min, root_max)
        if not (np.allclose(lo, item["min"], atol=1e-5) and np.allclose(hi, item["max"], atol=1e-5)):
            return "node %d has box %s %s, expected %s %s" % (item["node"], item["min"], item["max"], lo, hi)
        volume += float(np.prod(hi - lo))
    paths = {n: path_to_root(n, k) for n in nodes}
    for a in range(len(nodes)):
        for b in range(a + 1, len(nodes)):
            pa, pb = paths[nodes[a]], paths[nodes[b]]
            if nodes[a] in pb or nodes[b] in pa:
                return "nodes %d and %d overlap" % (nodes[a], nodes[b])
            depth = 0
            while pa[depth + 1] == pb[depth + 1]:
                depth += 1
            ca, cb = pa[depth + 1], pb[depth + 1]
            da = np.linalg.norm(np.mean(box_of(ca, k, root_min, root_max), axis=0) - eye)
            db = np.linalg.norm(np.mean(box_of(cb, k, root_min, root_max), axis=0) - eye)
            if da > db + 1e-6:
                return "node %d (under %d, %.4f away) is drawn before node %d (under %d, %.4f away)" % (
                    nodes[a], ca, da, nodes[b], cb, db)
    full = float(np.prod(np.array(root_max, float) - np.array(root_min, float)))
    if abs(volume - full) > 1e-6 * full:
        return "the boxes cover %.6f of %.6f" % (volume, full)
    return "ok"


if __name__ == "__main__":
    with open(sys.argv[1], encoding="utf-8") as handle:
        print(check(json.load(handle)))
