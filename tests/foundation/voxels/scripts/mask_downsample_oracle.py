#!/usr/bin/python3
"""numpy model of rebuilding the ancestors of changed mask bricks, over mask
files read with vxk_oracle.py (struct only).

The mode rule: a parent voxel takes the most frequent label of the child
voxels under it (2 x 2 x 2, counted x fastest, then y, then z); among equal
counts the label that reached that count first wins. A parent starts from its
stored body; with nothing stored, from zeros; when outdated, from the nearest
current ancestor's body sampled at the parent's voxel centres.

  mask_downsample_oracle.py write VXK BX BY BZ FRAMES LEVELS K FRAME:NODE[:outdated] ...
      like vxk_oracle.py write, with bodies of a few labels each, so that
      the mode meets majorities and ties.
  mask_downsample_oracle.py plan VXK BX BY BZ FRAMES LEVELS K SET
      SET: comma-separated changed nodes. Prints {"parents": [...]}, every
      node the down-sampling rebuilds, level by level.
  mask_downsample_oracle.py compare BEFORE AFTER BX BY BZ FRAMES LEVELS K SET NODE:RAW ...
      BEFORE: the mask file before down-sampling; AFTER: the file after the
      rebuilt bricks were saved; RAW: a brick read back from the GPU
      (uint16, x fastest). One JSON line per node: whether RAW equals the
      model, whether AFTER stores RAW in a current record.
  mask_downsample_oracle.py descend VXK BX BY BZ FRAMES LEVELS K NODES roi X0 Y0 Z0 X1 Y1 Z1
  mask_downsample_oracle.py descend VXK BX BY BZ FRAMES LEVELS K NODES stroke X Y Z HALF
      The entries after marking the descendants of the changed NODES
      (comma-separated; the root box spans -1 .. 1) breadth first: a child
      is reached when its box overlaps the ROI box (strictly), or, with a
      stroke, the cube of half edge HALF around (X, Y, Z); every reached
      child with an even entry gains bit 0. Prints {"odd": [...]}, every
      node of frame 0 whose entry is then odd.
"""
import json
import sys

import numpy

import mask_upsample_oracle
import vxk_oracle


def label(frame, node, x, y, z):
    h = (x * 73856093 ^ y * 19349663 ^ z * 83492791 ^ (node + 1) * 2654435761 ^ frame * 97) & 0xFFFFFFFF
    h = (h ^ (h >> 13)) * 0x5BD1E995 & 0xFFFFFFFF
    choices = (0, 0, 0, node % 5 + 1, node % 5 + 1, node % 7 + 20, 300 + frame, node + 1000, 7, 7, 65535)
    return choices[(h >> 9) % len(choices)]


def depth(node, k):
    d = 0
    while node > 0:
        node = (node - 1) // k
        d += 1
    return d


def plan(changed, k):
    """The parents rebuilt per call, in call order."""
    rounds = []
    nodes = set(changed)
    while nodes and 0 not in nodes:
        deepest = max(depth(n, k) for n in nodes)
        parents = set((n - 1) // k for n in nodes if depth(n, k) == deepest)
        rounds.append((set(nodes), sorted(parents)))
        if 0 in parents:
            break
        nodes = parents | set(n for n in nodes if depth(n, k) != deepest)
    return rounds


def entries_of(path, g):
    info = vxk_oracle.check(path, g)
    assert info["ok"], info
    return {int(i): v for i, v in info["entries"].items()}, info


def stored_body(path, g, node):
    body, _ = mask_upsample_oracle.body(path, g, node)
    return body.copy()


def mode(child, k):
    mz, my, mx = child.shape
    hz = mz // 2 if k == 8 else mz
    samples = []
    for o in range(8 if k == 8 else 4):
        dx, dy, dz = o & 1, (o >> 1) & 1, (o >> 2) & 1
        if k == 8:
            samples.append(child[dz::2, dy::2, dx::2][:hz, :my // 2, :mx // 2])
        else:
            samples.append(child[:, dy::2, dx::2][:, :my // 2, :mx // 2])
    best = numpy.zeros(samples[0].shape, dtype=int)
    best_count = numpy.zeros(samples[0].shape, dtype=int)
    for o in range(len(samples)):
        count = sum((samples[q] == samples[o]).astype(int) for q in range(o + 1))
        better = count > best_count
        best = numpy.where(better, o, best)
        best_count = numpy.where(better, count, best_count)
    stacked = numpy.stack(samples)
    return numpy.take_along_axis(stacked, best[None], 0)[0]


def model(before, g, changed):
    k = g["k"]
    entries, _ = entries_of(before, g)
    mx, my, mz = g["mask"]
    content = {}
    for n in changed:
        if entries.get(n, 0) >= 2:
            content[n] = stored_body(before, g, n)
    for nodes, parents in plan(changed, k):
        for p in parents:
            e = entries.get(p, 0)
            if e == 0:
                brick = numpy.zeros((mz, my, mx), dtype=numpy.uint16)
            elif e % 2 == 0:
                brick = content.get(p, stored_body(before, g, p))
            else:
                brick = stored_body(before, g, p) if e >= 2 else numpy.zeros((mz, my, mx), dtype=numpy.uint16)
                a = p
                while a != 0:
                    a = (a - 1) // k
                    if entries.get(a, 0) >= 2 and entries[a] % 2 == 0:
                        break
                if entries.get(a, 0) >= 2 and entries[a] % 2 == 0:
                    lo, hi = mask_upsample_oracle.box_inside(a, p, k)
                    brick = mask_upsample_oracle.upsample(stored_body(before, g, a), lo, hi)
            brick = brick.copy()
            for j in range(k):
                c = p * k + 1 + j
                if c not in nodes or c not in content:
                    continue
                hx, hy, hz = mx // 2, my // 2, (mz // 2 if k == 8 else mz)
                ox, oy = (j & 1) * hx, ((j >> 1) & 1) * hy
                oz = ((j >> 2) & 1) * hz if k == 8 else 0
                brick[oz:oz + hz, oy:oy + hy, ox:ox + hx] = mode(content[c], k)
            content[p] = brick
    return content


def child_box(box, i, k):
    lo, hi = list(box[0]), list(box[1])
    for axis in range(3 if k == 8 else 2):
        mid = (lo[axis] + hi[axis]) / 2
        if i >> axis & 1:
            lo[axis] = mid
        else:
            hi[axis] = mid
    return lo, hi


def node_box(node, k):
    path = []
    while node > 0:
        path.insert(0, (node - 1) % k)
        node = (node - 1) // k
    box = ([-1.0] * 3, [1.0] * 3)
    for i in path:
        box = child_box(box, i, k)
    return box


def descend(path, g, changed, test):
    k = g["k"]
    entries, _ = entries_of(path, g)
    count = g["perFrame"]
    for n in changed:
        queue = [(n, node_box(n, k))]
        while queue:
            m, box = queue.pop(0)
            for i in range(k):
                child = child_box(box, i, k)
                if not test(child):
                    continue
                c = m * k + 1 + i
                if c >= count:
                    continue
                queue.append((c, child))
                if entries.get(c, 0) % 2 == 0:
                    entries[c] = entries.get(c, 0) + 1
    return sorted(n for n, e in entries.items() if e % 2 == 1 and n < count)


def main(argv):
    command = argv[1]
    if command == "descend":
        g = vxk_oracle.geometry(argv[3:9])
        changed = [int(n) for n in argv[9].split(",")]
        v = [float(a) for a in argv[11:]]
        if argv[10] == "roi":
            test = lambda b: all(b[0][a] < v[3 + a] for a in range(3)) and all(b[1][a] > v[a] for a in range(3))
        else:
            test = lambda b: not any(b[1][a] <= v[a] - v[3] or b[0][a] >= v[a] + v[3] for a in range(3))
        print(json.dumps({"odd": descend(argv[2], g, changed, test)}))
        return 0
    if command == "write":
        vxk_oracle.pattern = label
        g = vxk_oracle.geometry(argv[3:9])
        blocks = [a for a in argv[9:] if not a.startswith("--")]
        print(json.dumps(vxk_oracle.write(argv[2], g, blocks, True, None)))
        return 0
    if command == "plan":
        g = vxk_oracle.geometry(argv[3:9])
        changed = [int(n) for n in argv[9].split(",")]
        parents = [p for _, ps in plan(changed, g["k"]) for p in ps]
        print(json.dumps({"parents": parents}))
        return 0
    before, after = argv[2], argv[3]
    g = vxk_oracle.geometry(argv[4:10])
    changed = [int(n) for n in argv[10].split(",")]
    expected = model(before, g, changed)
    mx, my, mz = g["mask"]
    entries, info = entries_of(after, g)
    for item in argv[11:]:
        node, raw = item.split(":", 1)
        node = int(node)
        gpu = numpy.fromfile(raw, dtype="<u2").reshape(mz, my, mx)
        e = entries.get(node, 0)
        stored = e >= 2 and e % 2 == 0 and bool((stored_body(after, g, node) == gpu).all())
        result = {"node": node, "model": bool((gpu == expected[node]).all()), "stored": stored,
                  "differing": int((gpu != expected[node]).sum())}
        if not result["model"]:
            # The first differing voxels as (z, y, x, read back, model).
            d = numpy.argwhere(gpu != expected[node])[:3]
            result["first"] = [[int(v) for v in z] + [int(gpu[tuple(z)]), int(expected[node][tuple(z)])] for z in d]
        print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
