#!/usr/bin/python3
"""A model of the octree streaming's refinement, written from the
description of the traversal (not from the C++ code), in float64 numpy.

  octree_model.py compare DUMP.json
      DUMP holds the project ("k", "height", "blockSize", "absent" nodes,
      "modelMatrix" column-major) and a list of "updates", each with the
      state the driver started from ("before": per-node loaded flag, brick
      frame, empty and leaf bits), the view it used ("view": clip matrix
      column-major, head and eye in world coordinates, pixels per radian,
      "blockStop", "maxLevel", cut planes and their count, ROI, frame) and
      what it did ("after": requests as [node, distance] in order, leaf
      bits, empty bits, loaded flags, the store reads as [frame, node];
      with outlines on, "outlines": the renderer's line strips in order,
      each its "positions", "sizes" and "colours").
      An update may carry "settled": true; its cut must then equal the
      model's fixpoint for that view.
      Prints one JSON line {"ok": bool, "errors": [...], "updates": n} and
      exits 0 when every update agrees.
"""
import json
import math
import sys

import numpy as np

DISTANCE_TOLERANCE = 1e-4


def column_major(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T


class Frustum:
    """The view frustum as the description gives it: planes right, left,
    bottom, top, far, near from the rows of the clip matrix, each scaled to a
    unit normal, and the corners where three of them meet."""

    CORNER_PLANES = ((1, 2, 4), (0, 2, 4), (0, 3, 4), (1, 3, 4), (1, 2, 5), (0, 2, 5), (0, 3, 5), (1, 3, 5))

    def __init__(self, clip):
        rows = clip
        planes = [rows[3] - rows[0], rows[3] + rows[0], rows[3] + rows[1], rows[3] - rows[1],
                  rows[3] - rows[2], rows[3] + rows[2]]
        self.planes = [p / np.linalg.norm(p[:3]) for p in planes]
        corners = []
        for triple in self.CORNER_PLANES:
            normals = np.array([self.planes[i][:3] for i in triple])
            offsets = np.array([-self.planes[i][3] for i in triple])
            corners.append(np.linalg.solve(normals, offsets))
        self.corners = np.array(corners)

    def overlaps(self, lo, hi):
        box = np.array([[x, y, z, 1.0] for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])])
        for plane in self.planes:
            if np.all(box @ plane < 0):
                return False
        for axis in range(3):
            if np.all(self.corners[:, axis] > hi[axis]) or np.all(self.corners[:, axis] < lo[axis]):
                return False
        return True


def child_box(box, i, k):
    lo, hi = np.array(box[0]), np.array(box[1])
    centre = (lo + hi) / 2
    lo2, hi2 = lo.copy(), hi.copy()
    for axis in range(3 if k == 8 else 2):
        if (i >> axis) & 1:
            lo2[axis] = centre[axis]
        else:
            hi2[axis] = centre[axis]
    return (lo2, hi2)


class View:
    def __init__(self, project, view):
        model = column_major(project["modelMatrix"])
        to_local = np.linalg.inv(model)
        self.head = (to_local @ np.array(view["head"] + [1.0]))[:3]
        self.eye = (to_local @ np.array(view["eye"] + [1.0]))[:3]
        self.frustum = Frustum(column_major(view["clip"]))
        self.ppr = view["pixelsPerRadian"]
        self.block_stop = view["blockStop"]
        self.max_level = view["maxLevel"]
        planes = view["cutPlanes"][:view["cutPlaneCount"]]
        self.planes = []
        for plane in planes:
            if all(v == 0 for v in plane):
                break
            self.planes.append(plane)
        self.use_roi = view["useRoi"]
        self.roi_min = np.array(view["roiMin"])
        self.roi_max = np.array(view["roiMax"])
        self.frame = view["frame"]
        self.block_size = project["blockSize"]

    def angular_resolution(self, lo, hi):
        centre = (lo + hi) / 2
        half = (hi - lo) / 2
        q = np.abs(self.head - centre) - half
        t = np.linalg.norm(np.maximum(q, 0)) + min(q.max(), 0)
        if not t >= 0:
            return 0.0
        size = hi - lo
        r = [self.block_size[a] / math.atan(size[a] / t) if t > 0 else self.block_size[a] / (math.pi / 2)
             for a in range(3)]
        return sorted(r)[1]

    def cut_away(self, lo, hi):
        for a, b, c, d in self.planes:
            if max(a * lo[0], a * hi[0]) + max(b * lo[1], b * hi[1]) + max(c * lo[2], c * hi[2]) + d < 0:
                return True
        return False

    def in_roi(self, lo, hi):
        return bool(np.all(lo < self.roi_max) and np.all(hi > self.roi_min))

    def wanted(self, lo, hi):
        if not self.frustum.overlaps(lo, hi):
            return False
        if self.angular_resolution(lo, hi) > self.block_stop * self.ppr:
            return False
        return not self.cut_away(lo, hi)


class Tree:
    def __init__(self, project):
        self.k = project["k"]
        self.height = project["height"]
        self.count = (self.k ** (self.height + 1) - 1) // (self.k - 1)
        self.root = (np.array(project["rootMin"], dtype=np.float64), np.array(project["rootMax"], dtype=np.float64))
        self.absent = set(project["absent"])


def run_update(tree, view, loaded, frames, empty, leaf):
    """One update over the given state; returns (requests, reads, leaf,
    empty after, visited stops)."""
    leaf = list(leaf)
    k, n_nodes = tree.k, tree.count
    ready = [loaded[n] and frames[n] == view.frame for n in range(n_nodes)]
    requests = []
    stops = []

    def request_children(n, box):
        for i in range(k):
            c = n * k + i + 1
            if c >= n_nodes:
                break
            lo, hi = child_box(box, i, k)
            if ready[c] or empty[c]:
                continue
            if view.use_roi and not view.in_roi(lo, hi):
                continue
            requests.append((c, float(np.linalg.norm((lo + hi) / 2 - view.eye))))

    def traverse(n, box, depth):
        is_leaf = (not view.wanted(*box)) or depth == 1
        leaf[n] = is_leaf
        first = n * k + 1
        all_ready, all_empty = True, True
        in_roi = {}
        for i in range(k):
            c = first + i
            if c >= n_nodes:
                break
            in_roi[c] = (not view.use_roi) or view.in_roi(*child_box(box, i, k))
            if not in_roi[c]:
                continue
            if not ready[c] and not empty[c]:
                all_ready = False
            if not empty[c]:
                all_empty = False
        if first < n_nodes and not is_leaf and all_ready and not all_empty:
            for i in range(k):
                c = first + i
                if c >= n_nodes:
                    break
                if in_roi[c]:
                    traverse(c, child_box(box, i, k), depth - 1)
        else:
            if not empty[n]:
                stops.append(n)
                if not is_leaf and not all_ready:
                    request_children(n, box)

    traverse(0, tree.root, view.max_level)
    order = sorted(range(len(requests)), key=lambda i: requests[i][1])
    requests = [requests[i] for i in order]
    reads = ([] if ready[0] else [0]) + [c for c, _ in requests]
    empty_after = list(empty)
    for c, _ in requests:
        if c in tree.absent:
            empty_after[c] = True
    return requests, reads, leaf, empty_after, sorted(stops)


def fixpoint(tree, view):
    """Updates with a store that delivers every block at once and a cache
    that keeps everything, until nothing is requested."""
    n_nodes = tree.count
    loaded = [False] * n_nodes
    frames = [0] * n_nodes
    empty = [False] * n_nodes
    leaf = [False] * n_nodes
    for _ in range(4 * (tree.height + 2)):
        requests, reads, leaf, empty, stops = run_update(tree, view, loaded, frames, empty, leaf)
        for node in reads:
            if node not in tree.absent:
                loaded[node] = True
                frames[node] = view.frame
        if not requests:
            return stops
    return None


def same_order(driver, model):
    """The driver's requests equal the model's, nearest first; requests at
    equal distance may come in either order."""
    errors = []
    if sorted(c for c, _ in driver) != sorted(c for c, _ in model):
        return ["requested %s, model %s" % ([c for c, _ in driver], [c for c, _ in model])]
    distances = dict(model)
    previous = -1.0
    for node, distance in driver:
        if abs(distance - distances[node]) > DISTANCE_TOLERANCE * max(1.0, distances[node]):
            errors.append("distance of %d: %.6f, model %.6f" % (node, distance, distances[node]))
        if distances[node] < previous - DISTANCE_TOLERANCE:
            errors.append("request %d at %.6f comes after one at %.6f" % (node, distances[node], previous))
        previous = max(previous, distances[node])
    return errors


def node_box(tree, n):
    if n == 0:
        return tree.root
    parent = (n - 1) // tree.k
    return child_box(node_box(tree, parent), (n - 1) % tree.k, tree.k)


# A solid box outline: one strip over the corners 0 1 2 3 0 4 5 6 7 4 (the
# face at the low z, an upright edge, the face at the high z) and the three
# other upright edges 1-5, 2-6, 3-7, corner i at (x[i in 1, 2, 5, 6],
# y[i in 2, 3, 6, 7], z[i >= 4]) between min and max.
SOLID_STRIPS = [[0, 1, 2, 3, 0, 4, 5, 6, 7, 4], [1, 5], [2, 6], [3, 7]]


def box_corner(lo, hi, i):
    return [hi[0] if i in (1, 2, 5, 6) else lo[0], hi[1] if i in (2, 3, 6, 7) else lo[1],
            hi[2] if i >= 4 else lo[2]]


def boxes_of_strips(strips):
    """The solid boxes that the frame's line strips draw, each as its min,
    max, colour and width; problems for strips that are not such boxes."""
    boxes, problems = [], []
    if len(strips) % 4:
        return boxes, ["%d line strips, not four per box" % len(strips)]
    for b in range(0, len(strips), 4):
        group = strips[b:b + 4]
        if [len(s["positions"]) for s in group] != [len(s) for s in SOLID_STRIPS]:
            problems.append("box %d: strips of %s vertices" % (b // 4, [len(s["positions"]) for s in group]))
            continue
        first = group[0]["positions"]
        lo, hi = first[0], first[7]
        want = [[box_corner(lo, hi, i) for i in strip] for strip in SOLID_STRIPS]
        if [s["positions"] for s in group] != want:
            problems.append("box %d: not the solid edges of an upright box from %s to %s" % (b // 4, lo, hi))
            continue
        sizes = {v for s in group for v in s["sizes"]}
        colours = {tuple(c) for s in group for c in s["colours"]}
        if len(sizes) != 1 or len(colours) != 1:
            problems.append("box %d: sizes %s, colours %s" % (b // 4, sorted(sizes), sorted(colours)))
            continue
        boxes.append({"min": lo, "max": hi, "colour": list(colours.pop()), "width": sizes.pop()})
    return boxes, problems


def check_outlines(tree, strips, stops):
    """Every node where the traversal stopped, and only those, is outlined:
    solid, 0.0005 wide, at the node's own corners, green-ish when it has
    children and yellow-ish at the deepest level."""
    outlines, problems = boxes_of_strips(strips)
    expected = {}
    for n in stops:
        lo, hi = node_box(tree, n)
        colour = [1, 10, 1, 255] if n * tree.k + 1 < tree.count else [10, 10, 1, 255]
        expected[tuple(np.round(np.concatenate([lo, hi]), 5))] = colour
    got = {}
    for box in outlines:
        key = tuple(np.round(np.array(box["min"] + box["max"]), 5))
        got[key] = box["colour"]
        if abs(box["width"] - 0.0005) > 1e-9:
            problems.append("outline drawn %s wide" % box["width"])
    if len(outlines) != len(got) or got != expected:
        problems.append("outlined %d boxes, model %d (missing %d, extra %d, colours differ %d)" % (
            len(outlines), len(expected), len(set(expected) - set(got)), len(set(got) - set(expected)),
            sum(1 for k in set(got) & set(expected) if got[k] != expected[k])))
    return problems


def compare(dump):
    project = dump["project"]
    tree = Tree(project)
    errors = []
    for index, update in enumerate(dump["updates"]):
        label = "update %d (%s)" % (index, update.get("label", ""))
        view = View(project, update["view"])
        before, after = update["before"], update["after"]
        requests, reads, leaf, empty, stops = run_update(tree, view, before["loaded"], before["frames"],
                                                        before["empty"], before["leaf"])
        problems = same_order([tuple(r) for r in after["requests"]], requests)
        if any(f != view.frame for f, _ in after["reads"]):
            problems.append("a read of another frame: %s" % after["reads"])
        driver_reads = [n for _, n in after["reads"]]
        expected_reads = reads[:len(reads) - len(requests)] + [c for c, _ in after["requests"]]
        if sorted(driver_reads) != sorted(reads) or driver_reads != expected_reads:
            problems.append("store reads %s, model %s" % (driver_reads, reads))
        if after["leaf"] != leaf:
            diff = [n for n in range(tree.count) if after["leaf"][n] != leaf[n]]
            problems.append("leaf bits differ at %s" % diff[:20])
        if after["empty"] != empty:
            diff = [n for n in range(tree.count) if after["empty"][n] != empty[n]]
            problems.append("empty bits differ at %s" % diff[:20])
        allowed = set(n for n in range(tree.count) if before["loaded"][n]) | set(reads)
        newly = [n for n in range(tree.count) if after["loaded"][n] and not before["loaded"][n]]
        if any(n not in allowed or n in tree.absent for n in newly):
            problems.append("loaded without a read: %s" % newly)
        if "outlines" in after:
            problems += check_outlines(tree, after["outlines"], stops)
        if update.get("settled"):
            if requests:
                problems.append("settled, yet the model still requests %s" % requests)
            expected = fixpoint(tree, view)
            if expected != stops:
                problems.append("settled cut %s, model fixpoint %s" % (stops, expected))
        errors += ["%s: %s" % (label, p) for p in problems]
    return {"ok": not errors, "errors": errors[:40], "updates": len(dump["updates"])}


def main(argv):
    if len(argv) != 3 or argv[1] != "compare":
        print(__doc__)
        return 2
    with open(argv[2]) as f:
        result = compare(json.load(f))
    print(json.dumps(result))
    return 0 if result["ok"] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
