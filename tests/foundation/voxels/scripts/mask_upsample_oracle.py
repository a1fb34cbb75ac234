#!/usr/bin/python3
"""numpy model of rebuilding stale mask bricks from a stored ancestor, over
a mask file read with vxk_oracle.py (struct only).

  mask_upsample_oracle.py compare VXK BX BY BZ FRAMES LEVELS K HEAD NODE:RAW ...
      RAW holds the brick of NODE read back from the GPU (uint16, x
      fastest). Prints one JSON line per node: whether RAW equals the
      nearest up-sampling of HEAD's stored body over NODE's box inside
      HEAD, and whether NODE's stored body equals RAW.
  mask_upsample_oracle.py ids VXK BX BY BZ FRAMES LEVELS K FROM ...
      Prints the number of distinct non-zero ids of the root's body and,
      for each FROM, the first id after it (16-bit, skipping 0) not in it.
"""
import json
import sys

import numpy

import vxk_oracle


def body(path, g, node):
    data = open(path, "rb").read()
    info = vxk_oracle.check(path, g)
    assert info["ok"], info
    record = next(r for r in info["records"] if r["node"] == node and r["frame"] == 0)
    at = record["offset"] + 20
    mx, my, mz = g["mask"]
    return numpy.frombuffer(data[at:at + g["body"]], dtype="<u2").reshape(mz, my, mx), record


def box_inside(head, node, k):
    path = []
    while node != head:
        path.insert(0, (node - 1) % k)
        node = (node - 1) // k
    lo, hi = numpy.zeros(3), numpy.ones(3)
    for child in path:
        mid = (lo + hi) / 2
        for axis in range(3 if k == 8 else 2):
            if child >> axis & 1:
                lo[axis] = mid[axis]
            else:
                hi[axis] = mid[axis]
    return lo, hi


def upsample(parent, lo, hi):
    mz, my, mx = parent.shape
    size = numpy.array([mx, my, mz], dtype=float)
    idx = [numpy.arange(n) for n in (mx, my, mz)]
    src = [numpy.clip(numpy.floor((lo[a] + (idx[a] + 0.5) / size[a] * (hi[a] - lo[a])) * size[a]).astype(int),
                      0, int(size[a]) - 1) for a in range(3)]
    return parent[numpy.ix_(src[2], src[1], src[0])]


def main(argv):
    command, path = argv[1], argv[2]
    g = vxk_oracle.geometry(argv[3:9])
    mx, my, mz = g["mask"]
    if command == "compare":
        head = int(argv[9])
        parent, _ = body(path, g, head)
        for item in argv[10:]:
            node, raw = item.split(":", 1)
            node = int(node)
            gpu = numpy.fromfile(raw, dtype="<u2").reshape(mz, my, mx)
            lo, hi = box_inside(head, node, g["k"])
            stored, record = body(path, g, node)
            print(json.dumps({"node": node, "upsampled": bool((gpu == upsample(parent, lo, hi)).all()),
                              "stored": bool((stored == gpu).all()), "outdated": record["outdated"]}))
        return 0
    root, _ = body(path, g, 0)
    ids = set(int(v) for v in numpy.unique(root)) - {0}
    nexts = []
    for start in argv[9:]:
        candidate = int(start)
        for _ in range(65536):
            candidate = (candidate + 1) & 0xFFFF
            if candidate != 0 and candidate not in ids:
                break
        nexts.append(candidate)
    print(json.dumps({"count": len(ids), "next": nexts}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
