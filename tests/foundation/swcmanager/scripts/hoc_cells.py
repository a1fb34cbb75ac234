#!/usr/bin/python3
"""Random cells written as .hoc scripts of the subset the engine reads, by a
writer of our own that shares nothing with the engine's: sections numbered
in shuffled order, each written after its parent with its SectionList
membership, its connect line and its block of pt3dadd points, "\\n" line
ends, Python's shortest float texts.
Each file is first run by `nrniv -nobanner FILE` (exit status 0) to prove it
valid; what is printed is NEURON's own view after h.load_file.

  hoc_cells.py DIR COUNT SEED
      Writes DIR/cell0.hoc ... DIR/cell<COUNT-1>.hoc and DIR/neuron.txt
      (NEURON echoes each statement's value on stdout), holding per file
      "file PATH", then per section "section INDEX PARENT LIST N" (PARENT -1
      for a root) and N lines "x y z diam" as NEURON holds them (%.9g).
Exit status 1 when nrniv refuses a file.
"""
import os
import random
import subprocess
import sys

LISTS = ["Soma", "Axon", "Basal_Dendrite", "Apical_Dendrite"]


def write_cell(path, rng):
    count = rng.randint(1, 30)
    # Parents among the sections placed before in a random creation order,
    # so that the tree has no cycle while its indices are shuffled.
    order = list(range(count))
    rng.shuffle(order)
    parent = {order[0]: None}
    for k in range(1, count):
        parent[order[k]] = order[rng.randrange(k)] if rng.random() < 0.9 else None
    used = sorted({rng.choice(LISTS) for _ in range(3)})
    membership = {s: rng.choice(used) for s in range(count)}
    lines = ["// a cell written for the reader's tests", ""]
    for name in used:
        lines += ["objref %s" % name, "%s = new SectionList()" % name]
    lines += ["create sections[%d]" % count, ""]
    # The subset names only parents already written (a connect line to a
    # later section leaves the child unlinked): each section follows its
    # parent, while the numbers stay shuffled.
    for s in order:
        lines.append("access sections[%d]" % s)
        lines.append("%s.append()" % membership[s])
        if parent[s] is not None:
            lines.append("connect sections[%d](0), sections[%d](1)" % (s, parent[s]))
        lines.append("sections[%d] {" % s)
        for _ in range(rng.randint(1, 6)):
            x, y, z = (round(rng.uniform(-500, 500), rng.randint(0, 4)) for _ in range(3))
            d = round(rng.uniform(0.1, 8), 3)
            lines.append("\tpt3dadd(%r, %r, %r, %r)" % (x, y, z, d))
        lines.append("}")
        lines.append("")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def neuron_view(path, h, out):
    for s in list(h.allsec()):
        h.delete_section(sec=s)
    if h.load_file(1, path) != 1:
        raise SystemExit("%s: h.load_file failed" % path)
    out.append("file " + path)
    sections = sorted(h.allsec(), key=lambda s: int(s.name().split("[")[1].rstrip("]")))
    for sec in sections:
        index = int(sec.name().split("[")[1].rstrip("]"))
        ref = h.SectionRef(sec=sec)
        parent = int(ref.parent.name().split("[")[1].rstrip("]")) if ref.has_parent() else -1
        lists = [name for name in LISTS if hasattr(h, name) and any(s.same(sec) for s in getattr(h, name))]
        n = int(h.n3d(sec=sec))
        out.append("section %d %d %s %d" % (index, parent, lists[0] if len(lists) == 1 else "?", n))
        for k in range(n):
            out.append("%.9g %.9g %.9g %.9g" % (h.x3d(k, sec=sec), h.y3d(k, sec=sec), h.z3d(k, sec=sec),
                                                h.diam3d(k, sec=sec)))


def main(argv):
    folder, count, seed = argv[1], int(argv[2]), int(argv[3])
    rng = random.Random(seed)
    paths = []
    for k in range(count):
        path = os.path.join(folder, "cell%d.hoc" % k)
        write_cell(path, rng)
        run = subprocess.run(["nrniv", "-nobanner", path], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             timeout=120)
        if run.returncode != 0:
            print("%s: nrniv exit %d: %s" % (path, run.returncode, run.stderr[-500:]))
            return 1
        paths.append(path)
    from neuron import h
    out = []
    for path in paths:
        neuron_view(path, h, out)
    with open(os.path.join(folder, "neuron.txt"), "w") as f:
        f.write("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
