#!/usr/bin/python3
"""A real reconstruction as SWC text: the traced pyramidal cell that
Debian's neuron package ships, loaded with NEURON itself.

  pyramid_swc.py write SWC META
      writes the cell's 3-D points as SWC rows: each section's points in
      order (type 1 for the soma, 3 otherwise, radius = diam / 2), a
      section's first point joined to its parent section's point at the
      connection; META records the rows written and, per row, whether it
      begins a section
  pyramid_swc.py check DUMP META
      DUMP is the graph the engine parsed ("v ID X Y Z R" and "e PARENT
      CHILD" lines, reals in %.17g): it must hold exactly the rows written,
      and the lengths of its within-section edges (numpy) must sum to
      NEURON's total section length within 1e-6 relative

Exit status 0 when everything matches; the differences are printed.
"""
import json
import sys

import numpy as np

CELL = "/usr/share/nrn/demo/pyramid.nrn"


def write(swc_path, meta_path):
    from neuron import h
    if not h.load_file(CELL):
        sys.exit("NEURON could not load " + CELL)
    sections = list(h.allsec())
    first_id, rows, starts = {}, [], []
    next_id = 1
    for sec in sections:
        first_id[sec.name()] = next_id
        next_id += int(sec.n3d())

    def point_at(sec, x):
        """The id of the 3-D point of `sec` nearest to the position x along it."""
        n = int(sec.n3d())
        arcs = [sec.arc3d(i) for i in range(n)]
        target = x * sec.L
        nearest = min(range(n), key=lambda i: abs(arcs[i] - target))
        return first_id[sec.name()] + nearest

    for sec in sections:
        parent_seg = sec.trueparentseg()
        for i in range(int(sec.n3d())):
            vid = first_id[sec.name()] + i
            if i > 0:
                parent = vid - 1
            elif parent_seg is None:
                parent = -1
            else:
                parent = point_at(parent_seg.sec, parent_seg.x)
            kind = 1 if sec.name().startswith("soma") else 3
            rows.append([vid, kind, sec.x3d(i), sec.y3d(i), sec.z3d(i), sec.diam3d(i) / 2, parent])
            starts.append(i == 0)
    with open(swc_path, "w") as f:
        f.write("# %s, read with NEURON\n" % CELL)
        for r in rows:
            f.write("%d %d %r %r %r %r %d\n" % tuple(r))
    total = sum(sec.L for sec in sections)
    with open(meta_path, "w") as f:
        json.dump({"rows": rows, "starts": starts, "total_length": total}, f)


def check(dump_path, meta_path):
    with open(meta_path) as f:
        meta = json.load(f)
    vertices, edges = [], []
    with open(dump_path) as f:
        for line in f:
            w = line.split()
            if w[0] == "v":
                vertices.append([int(w[1])] + [float(v) for v in w[2:6]])
            elif w[0] == "e":
                edges.append((int(w[1]), int(w[2])))
    problems = []
    rows = meta["rows"]
    if len(vertices) != len(rows):
        problems.append("%d rows parsed, %d written" % (len(vertices), len(rows)))
    for got, row in zip(vertices, rows):
        vid, kind, x, y, z, radius, parent = row
        want = [vid, x, y, z, float(np.float32(radius))]
        if got != want:
            problems.append("row %d parsed as %r" % (vid, got))
            break
    want_edges = [(row[6], row[0]) for row in rows if row[6] != -1]
    if edges != want_edges:
        problems.append("edges differ: %d parsed, %d written" % (len(edges), len(want_edges)))
    position = {v[0]: np.array(v[1:4]) for v in vertices}
    start_ids = {row[0] for row, start in zip(rows, meta["starts"]) if start}
    inside = [(p, c) for p, c in edges if c not in start_ids]
    length = float(np.sum([np.linalg.norm(position[c] - position[p]) for p, c in inside]))
    total = meta["total_length"]
    if abs(length - total) > 1e-6 * total:
        problems.append("within-section edges sum to %.9f, NEURON's sections to %.9f" % (length, total))
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        check(sys.argv[2], sys.argv[3])
