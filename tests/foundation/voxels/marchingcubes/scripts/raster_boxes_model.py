#!/usr/bin/python3
"""A breadth-first model of the rasters of a surface request, independent of
the engine: the boxes of every block of a tree level in the unit cube, each
block's upper neighbours found by box adjacency (the box whose lower corner
is one box edge further on the direction's axes), and the part of a creation
region inside a raster box.

  neighbours K DEPTH   JSON list of [block, direction, neighbour or -1]
  boxes K DEPTH        JSON {"first": F, "boxes": [[min..., max...], ...]}
  localroi             JSON list of cases for random regions and boxes
"""
import json
import sys

import numpy as np

DIRECTIONS = [(1, 0, 0), (0, 1, 0), (0, 0, 1), (1, 1, 0), (1, 0, 1), (0, 1, 1), (1, 1, 1)]


def level_boxes(k, depth):
    """Boxes of the level in tree order: child c of a box takes the upper half
    of x for bit 0, of y for bit 1, of z for bit 2 (octrees only)."""
    boxes = [(np.zeros(3), np.ones(3))]
    first = 0
    for _ in range(depth):
        first = first * k + 1
        nxt = []
        for lo, hi in boxes:
            centre = (lo + hi) / 2
            for c in range(k):
                clo, chi = lo.copy(), hi.copy()
                for axis in range(3 if k == 8 else 2):
                    if (c >> axis) & 1:
                        clo[axis] = centre[axis]
                    else:
                        chi[axis] = centre[axis]
                nxt.append((clo, chi))
        boxes = nxt
    return first, boxes


def neighbours(k, depth):
    first, boxes = level_boxes(k, depth)
    by_corner = {tuple(np.round(lo, 6)): first + j for j, (lo, _) in enumerate(boxes)}
    rows = []
    for j, (lo, hi) in enumerate(boxes):
        edge = hi - lo
        for d, step in enumerate(DIRECTIONS):
            target = tuple(np.round(lo + np.array(step) * edge, 6))
            # A box spanning the whole axis (a tree that never splits z) has
            # nothing above it on that axis.
            found = by_corner.get(target, -1)
            if any(s and lo[a] + edge[a] >= 1.0 for a, s in enumerate(step)):
                found = -1
            rows.append([first + j, d, found])
    return rows


def local_roi():
    rng = np.random.default_rng(178)
    cases = []
    for _ in range(200):
        edge = 0.5 ** int(rng.integers(0, 4))
        cells = int(round(1 / edge))
        lo = rng.integers(0, cells, 3) * edge
        box = (lo, lo + edge)
        a = np.round(rng.uniform(-0.1, 1.1, 3), 3)
        b = np.round(rng.uniform(-0.1, 1.1, 3), 3)
        if rng.random() < 0.3:
            # Regions that start or end exactly on box faces.
            a = np.round(rng.integers(0, cells + 1, 3) * edge, 6)
        region = (np.minimum(a, b), np.maximum(a, b))
        for watertight in (False, True):
            local_min = np.clip((region[0] - box[0]) / edge, 0, 1)
            local_max = np.clip((region[1] - box[0]) / edge, 0, 1)
            faces = [bool(watertight and box[0][i] <= region[0][i] <= box[1][i]) for i in range(3)]
            faces += [bool(watertight and box[0][i] <= region[1][i] <= box[1][i]) for i in range(3)]
            overlap = bool(all(not (box[0][i] >= region[1][i] or box[1][i] <= region[0][i]) for i in range(3)))
            cases.append({
                "region": [region[0].tolist(), region[1].tolist()],
                "box": [box[0].tolist(), box[1].tolist()],
                "edge": edge,
                "watertight": watertight,
                "local": [local_min.tolist(), local_max.tolist()],
                "faces": faces,
                "overlap": overlap,
            })
    return cases


def main():
    what = sys.argv[1]
    if what == "neighbours":
        print(json.dumps(neighbours(int(sys.argv[2]), int(sys.argv[3]))))
    elif what == "boxes":
        first, boxes = level_boxes(int(sys.argv[2]), int(sys.argv[3]))
        print(json.dumps({"first": first, "boxes": [lo.tolist() + hi.tolist() for lo, hi in boxes]}))
    elif what == "localroi":
        print(json.dumps(local_roi()))
    else:
        sys.exit("unknown request " + what)


if __name__ == "__main__":
    main()
