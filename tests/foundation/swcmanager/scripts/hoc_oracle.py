#!/usr/bin/python3
"""NEURON (nrniv and python3-neuron) loads the .hoc scripts the engine
writes, and what it builds is what the text says.

  hoc_oracle.py check FILE...
      Each FILE is run by `nrniv -nobanner FILE` (exit status 0) and loaded
      by h.load_file. The model is the file's own text, parsed here: its
      section count, per section the pt3dadd values (n3d, x3d, y3d, z3d,
      diam3d within 1e-6 relative, as NEURON keeps them in float32 or
      double), its parent and the connection positions (child 0, parent 1)
      of its connect line, the SectionList each section was appended to, and
      sec.L = the numpy polyline length of its points.

Exit status 0 when everything matches; the differences are printed.
"""
import re
import subprocess
import sys

import numpy as np


def parse(path):
    lists, sections, types = [], [], {}
    current = None
    for line in open(path, newline="").read().split("\r\n"):
        m = re.match(r"objref (\w+)$", line)
        if m:
            lists.append(m.group(1))
        m = re.match(r"access sections\[(\d+)\]$", line)
        if m:
            current = {"index": int(m.group(1)), "parent": None, "points": []}
            sections.append(current)
        m = re.match(r"(\w+)\.append\(\)$", line)
        if m:
            current["list"] = m.group(1)
        m = re.match(r"connect sections\[(\d+)\]\(0\), sections\[(\d+)\]\(1\)$", line)
        if m:
            current["parent"] = int(m.group(2))
        m = re.match(r"\tpt3dadd\(([^,]+), ([^,]+), ([^,]+), ([^)]+)\) // SWC ID = -?\d+$", line)
        if m:
            current["points"].append([float(v) for v in m.groups()])
    return lists, sections


def close(a, b):
    return abs(a - b) <= 1e-6 * max(abs(a), abs(b)) + 1e-30


def check(path, problems):
    run = subprocess.run(["nrniv", "-nobanner", path], stdin=subprocess.DEVNULL, capture_output=True, text=True,
                         timeout=120)
    if run.returncode != 0:
        problems.append("%s: nrniv exit %d: %s" % (path, run.returncode, run.stderr[-500:]))
        return
    from neuron import h
    for s in list(h.allsec()):
        h.delete_section(sec=s)
    if h.load_file(1, path) != 1:
        problems.append("%s: h.load_file failed" % path)
        return
    lists, model = parse(path)
    ours = list(h.allsec())
    if len(ours) != len(model):
        problems.append("%s: NEURON has %d sections, the text %d" % (path, len(ours), len(model)))
        return
    byname = {s.name(): s for s in ours}
    for m in model:
        sec = byname["sections[%d]" % m["index"]]
        n = int(h.n3d(sec=sec))
        if n != len(m["points"]):
            problems.append("%s: %s has %d points, the text %d" % (path, sec.name(), n, len(m["points"])))
            continue
        for k, p in enumerate(m["points"]):
            got = [h.x3d(k, sec=sec), h.y3d(k, sec=sec), h.z3d(k, sec=sec), h.diam3d(k, sec=sec)]
            if not all(close(a, b) for a, b in zip(got, p)):
                problems.append("%s: %s point %d is %s, the text %s" % (path, sec.name(), k, got, p))
        ref = h.SectionRef(sec=sec)
        if m["parent"] is None:
            if ref.has_parent():
                problems.append("%s: %s has a parent" % (path, sec.name()))
        else:
            parent = ref.parent
            if parent.name() != "sections[%d]" % m["parent"]:
                problems.append("%s: %s hangs from %s" % (path, sec.name(), parent.name()))
            if sec.orientation() != 0 or abs(h.parent_connection(sec=sec) - 1) > 0:
                problems.append("%s: %s is connected at %g, %g" % (path, sec.name(), sec.orientation(),
                                                                     h.parent_connection(sec=sec)))
        members = [name for name in lists if any(s.same(sec) for s in getattr(h, name))]
        if members != [m["list"]]:
            problems.append("%s: %s is in %s, appended to %s" % (path, sec.name(), members, m["list"]))
        pts = np.array([p[:3] for p in m["points"]], dtype=np.float64)
        length = float(np.sum(np.linalg.norm(np.diff(pts, axis=0), axis=1))) if len(pts) > 1 else 0.0
        if abs(sec.L - length) > 1e-4 * max(1.0, length):
            problems.append("%s: %s L = %r, numpy %r" % (path, sec.name(), sec.L, length))


def main():
    if len(sys.argv) < 3 or sys.argv[1] != "check":
        print(__doc__)
        return 2
    problems = []
    for path in sys.argv[2:]:
        check(path, problems)
    for p in problems[:40]:
        print(p)
    print("ok" if not problems else "%d problems" % len(problems))
    return 0 if not problems else 1


sys.exit(main())
