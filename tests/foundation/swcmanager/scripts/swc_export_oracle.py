#!/usr/bin/python3
"""The skeleton's SWC and CSV exports read back by Python (csv, networkx,
numpy) and by NEURON (python3-neuron's Import3d_SWC_read).

  swc_export_oracle.py check CASES
      CASES lists one case a line: "GRAPH STEM START END", GRAPH the
      skeleton the engine exported ("v ID TYPE X Y Z R" and "e PARENT CHILD"
      lines, vertices in list order, physical units in a centre frame),
      STEM the path given to DumpSWC and DumpCSV without its extension,
      START and END the export's time (seconds since the epoch). The model:
      one file per component (networkx components numbered by their first
      vertex in list order), vertices numbered in networkx's depth-first
      preorder from that vertex (neighbours in edge order), parents from
      dfs_predecessors, coordinates as float32 printed %.15g, radii %.7g.

Exit status 0 when everything matches; the differences are printed.
"""
import calendar
import csv
import os
import sys
import time

import networkx as nx
import numpy as np


def read_graph(path):
    vertices, edges = [], []
    for line in open(path):
        w = line.split()
        if w[0] == "v":
            vertices.append((int(w[1]), int(w[2]), float(w[3]), float(w[4]), float(w[5]), float(w[6])))
        elif w[0] == "e":
            edges.append((int(w[1]), int(w[2])))
    return vertices, edges


def model(vertices, edges):
    byid = {v[0]: v for v in vertices}
    g = nx.Graph()
    g.add_nodes_from(byid)
    for parent, child in edges:
        if parent in byid and child in byid and parent != child:
            g.add_edge(child, parent)
    seen, components = set(), []
    for v in vertices:
        if v[0] in seen:
            continue
        order = list(nx.dfs_preorder_nodes(g, v[0]))
        seen.update(order)
        predecessors = nx.dfs_predecessors(g, v[0])
        number = {vid: k + 1 for k, vid in enumerate(order)}
        rows = []
        for vid in order:
            _, vtype, x, y, z, r = byid[vid]
            parent = number[predecessors[vid]] if vid in predecessors else -1
            xyz = ["%.15g" % float(np.float32(c)) for c in (x, y, z)]
            rows.append([str(number[vid]), str(vtype)] + xyz + ["%.7g" % float(np.float32(r)), str(parent)])
        components.append(rows)
    return components


def swc_name(stem, i):
    return "%s%05d.swc" % (stem, i)


def csv_name(stem, i):
    return stem + ".csv" if i == 0 else "%s (%d).csv" % (stem, i)


def check_swc(path, rows, start, end, problems):
    from neuron import h
    h.load_file("import3d.hoc")
    lines = open(path).read().split("\n")
    header = [l for l in lines if l.startswith("#|")]
    stamp = [l for l in header if l.startswith("#|    Export Timestamp = ")]
    if len(stamp) != 1:
        problems.append("%s: no time stamp line" % path)
    else:
        text = stamp[0][len("#|    Export Timestamp = "):]
        when = calendar.timegm(time.strptime(text, "%Y-%m-%dT%H:%M:%SZ"))
        if not start <= when <= end:
            problems.append("%s: time stamp %s outside the run" % (path, text))
    types = header[header.index("#|  Type mapping:") + 2:-1] if "#|  Type mapping:" in header else None
    if types != ["#|    1 = Soma", "#|    3 = Basal Dendrite"]:
        problems.append("%s: type table %r" % (path, types))
    data = [l.split(" ") for l in lines if l and not l.startswith("#")]
    if data != rows:
        problems.append("%s: rows %s, model %s" % (path, data[:5], rows[:5]))
    reader = h.Import3d_SWC_read()
    reader.input(path)
    got = [list(reader.id), list(reader.pid), list(reader.type), list(reader.x), list(reader.y), list(reader.z),
           list(reader.d)]
    want = [[float(r[0]) for r in rows], [float(r[6]) for r in rows], [float(r[1]) for r in rows],
            [float(r[2]) for r in rows], [float(r[3]) for r in rows], [float(r[4]) for r in rows],
            [2 * float(r[5]) for r in rows]]
    for name, a, b in zip(("id", "pid", "type", "x", "y", "z", "d"), got, want):
        if not np.allclose(a, b, rtol=1e-12, atol=0):
            problems.append("%s: NEURON's %s %s, model %s" % (path, name, a[:5], b[:5]))


def check(cases):
    problems = []
    for line in open(cases):
        graph, stem, start, end = line.split()
        components = model(*read_graph(graph))
        for i, rows in enumerate(components):
            check_swc(swc_name(stem, i), rows, int(start), int(end), problems)
            with open(csv_name(stem, i), newline="") as f:
                table = list(csv.reader(f))
            if table != [["id", "type", "x", "y", "z", "radius", "parent_id"]] + rows:
                problems.append("%s: table %s, model %s" % (csv_name(stem, i), table[:4], rows[:3]))
        if os.path.exists(swc_name(stem, len(components))) or os.path.exists(csv_name(stem, len(components))):
            problems.append("%s: more files than components" % stem)
    return problems


def main():
    if sys.argv[1] != "check":
        raise SystemExit("unknown command " + sys.argv[1])
    problems = check(sys.argv[2])
    for problem in problems:
        print(problem)
    print("ok" if not problems else "FAILED")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
