#!/usr/bin/python3
"""The skeleton manager seen from outside the engine.

  swc_manager_oracle.py store DB CASE
      writes the records of CASE (see CASES) into the closed LevelDB folder
      with plyvel and struct, and prints what a load must show, one line a
      vertex in load order: "vertex ID X Y Z RADIUS VISITED" (positions and
      radius as Python's repr of the double / numpy float32 values)
  swc_manager_oracle.py converted DB
      the older vertex record must have been written again in voxel units
      under "swcVertices::" and no "vertex::" key may be left
  swc_manager_oracle.py graphs FILE
      checks the engine's components (and, where the file has them, the
      proofreading tree and nearest-node answers) against networkx and numpy
  swc_manager_oracle.py rotations FILE
      checks that every quaternion turns its `from` onto its `to`
  swc_manager_oracle.py checkmany MANIFEST
      each line "DB BEFORE EXP OUTCOME WHAT..." (damagedstores.h): models
      the load of the store snapshot BEFORE and checks the store DB after it
      (unchanged) and what the manager showed in OUTCOME: lines
      "vertex ID X Y Z RADIUS VISITED", "edge PARENT CHILD", "section VERTEX
      NUMBER" and the log's words. The model: a record of no bytes is no
      record, one shorter than its form (41, 16, 12 bytes) is named in one
      error line and skipped, bytes behind a whole record are ignored;
      vertices by key number, in physical units; edges in key order; the
      last mapping of a vertex wins.

Exit status 0 when everything matches; the differences are printed.
"""
import math
import os
import struct
import sys

import networkx as nx
import numpy as np
import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from oraclecases import checkmany, log_failures, store_failures, voxel_size, word_lines  # noqa: E402

VERTEX = "<qdddfbi"  # id, x, y, z, radius, visited, type: 41 bytes
EDGE = "<qq"
MAPPING = "<qi"


def vkey(vid):
    return b"default::swcVertices::%d" % vid


def ekey(parent, child):
    return b"default::edge::%d-%d" % (parent, child)


def packed_size(values):
    return struct.pack("<fff", *values)


def expected_vertex(vid, position, radius, visited, size):
    size32 = np.array(size, dtype=np.float32)
    mean = np.float32((size32[0] + size32[1] + size32[2]) * np.float32(0.33333334))
    x, y, z = (float(p) * float(s) for p, s in zip(position, size32))
    r = np.float32(np.float32(radius) * mean)
    return "vertex %d %r %r %r %r %d" % (vid, x, y, z, float(r), visited)


def store(folder, case):
    db = plyvel.DB(folder)
    lines = []
    if case == "order":
        size = (2.0, 2.0, 4.0)
        db.put(b"voxelSize", packed_size(size))
        # byte order puts 10 and 100 before 9
        records = [(10, (0.5, 1.5, -2.0), 1.0, 0), (9, (1.0, 1.0, 1.0), 3.0, 1), (100, (7.25, 0.0, 3.0), 0.5, 1)]
        for vid, position, radius, visited in records:
            db.put(vkey(vid), struct.pack(VERTEX, vid, *position, radius, visited, 2))
        db.put(ekey(9, 10), struct.pack(EDGE, 9, 10))
        db.put(ekey(10, 100), struct.pack(EDGE, 10, 100))
        db.put(ekey(100, 555), struct.pack(EDGE, 100, 555))  # no vertex 555
        db.put(b"default::sectionMapping::9-3", struct.pack(MAPPING, 9, 3))
        db.put(b"default::sectionMapping::9-5", struct.pack(MAPPING, 9, 5))
        db.put(b"default::sectionMapping::10-1", struct.pack(MAPPING, 10, 1))
        for vid, position, radius, visited in sorted(records):
            lines.append(expected_vertex(vid, position, radius, visited, size))
    elif case == "project":
        # a converted project's store: its own voxel size stands
        stored = db.get(b"voxelSize")
        size = struct.unpack("<fff", stored) if stored else (1.0, 1.0, 1.0)
        records = [(10, (0.5, 1.5, 2.0), 1.0), (9, (1.0, 1.0, 1.0), 3.0), (100, (7.25, 0.0, 3.0), 0.5)]
        for vid, position, radius in records:
            db.put(vkey(vid), struct.pack(VERTEX, vid, *position, radius, 0, 2))
        db.put(ekey(9, 10), struct.pack(EDGE, 9, 10))
        db.put(ekey(10, 100), struct.pack(EDGE, 10, 100))
        # one damaged record: the project still opens with the rest
        db.put(b"default::sectionMapping::9-1", struct.pack(MAPPING, 9, 1)[:5])
        for vid, position, radius in sorted(records):
            lines.append(expected_vertex(vid, position, radius, 0, size))
    elif case == "reload":
        # what another program leaves: vertex 100 and its edges gone, 7 new
        db.delete(vkey(100))
        db.delete(ekey(10, 100))
        db.delete(ekey(100, 555))
        db.delete(b"default::sectionMapping::9-3")
        db.delete(b"default::sectionMapping::9-5")
        db.put(vkey(7), struct.pack(VERTEX, 7, 1.0, 2.0, 3.0, 1.0, 0, 3))
        db.put(ekey(7, 9), struct.pack(EDGE, 7, 9))
    elif case == "legacy":
        db.put(b"voxelSize", packed_size((2.0, 2.0, 2.0)))
        db.put(b"default::vertex::1", struct.pack(VERTEX, 1, 4.0, 6.0, 8.0, 2.0, 0, 3))
        lines.append(expected_vertex(1, (2.0, 3.0, 4.0), 1.0, 0, (2.0, 2.0, 2.0)))
    elif case == "damaged":
        db.put(vkey(1), struct.pack(VERTEX, 1, 1.0, 2.0, 3.0, 1.0, 0, 3))
        db.put(vkey(2), struct.pack(VERTEX, 2, 1.0, 2.0, 3.0, 1.0, 0, 3)[:40])
        db.put(b"default::swcVertices::soma", struct.pack(VERTEX, 3, 0.0, 0.0, 0.0, 1.0, 0, 1))
        db.put(vkey(4), struct.pack(VERTEX, 4, 4.0, 2.0, 3.0, 1.0, 0, 3))
        db.put(ekey(1, 4), struct.pack(EDGE, 1, 4)[:9])
        db.put(ekey(4, 1), struct.pack(EDGE, 4, 1))
        db.put(b"default::sectionMapping::4-2", struct.pack(MAPPING, 4, 2)[:11])
        for vid in (1, 4):
            lines.append(expected_vertex(vid, (float(vid), 2.0, 3.0), 1.0, 0, (1.0, 1.0, 1.0)))
    else:
        raise SystemExit("unknown case " + case)
    db.close()
    print("\n".join(lines))
    return []


def converted(folder):
    db = plyvel.DB(folder)
    problems = []
    left = [k for k, _ in db.iterator(prefix=b"default::vertex::")]
    if left:
        problems.append("older records left: %r" % left)
    value = db.get(vkey(1))
    want = struct.pack(VERTEX, 1, 2.0, 3.0, 4.0, 1.0, 0, 3)
    if value != want:
        problems.append("swcVertices::1 holds %s, not %s" % (value.hex() if value else None, want.hex()))
    db.close()
    return problems


def read_cases(path):
    """Cases as the engine wrote them: a "case NAME" line, then lines
    "v ID X Y Z R", "e PARENT CHILD", "c NUMBER MEMBERS...", "root IDS...",
    "node ID PARENTVERTEX PARENTNODE VISITED READY", "visits COUNT STACK...",
    "m M00 .. M33" (column-major transform), "near QX QY QZ ID R SX SY SZ BX BY BZ"."""
    cases = []
    for line in open(path):
        words = line.split()
        if not words:
            continue
        if words[0] == "case":
            cases.append({"name": words[1], "v": [], "e": [], "c": {}, "root": None, "node": {}, "near": [],
                          "visits": None, "m": None})
            continue
        case = cases[-1]
        if words[0] == "v":
            case["v"].append((int(words[1]), [float(w) for w in words[2:6]]))
        elif words[0] == "e":
            case["e"].append((int(words[1]), int(words[2])))
        elif words[0] == "c":
            case["c"][int(words[1])] = [int(w) for w in words[2:]]
        elif words[0] == "root":
            case["root"] = [int(w) for w in words[1:]]
        elif words[0] == "node":
            case["node"][int(words[1])] = tuple(int(w) for w in words[2:])
        elif words[0] == "visits":
            case["visits"] = [int(w) for w in words[1:]]
        elif words[0] == "m":
            case["m"] = np.array([float(w) for w in words[1:]], dtype=np.float32).reshape(4, 4).T
        elif words[0] == "near":
            case["near"].append([float(w) for w in words[1:]])
    return cases


def indexed_graph(case):
    ids = [vid for vid, _ in case["v"]]
    known = set(ids)
    g = nx.Graph()
    g.add_nodes_from(ids)
    for parent, child in case["e"]:
        if parent in known and child in known:
            # neighbour order follows edge order; a repeated edge adds nothing
            g.add_edge(child, parent)
    return ids, g


def check_components(case, ids, g, problems):
    name = case["name"]
    lists = {n: m for n, m in case["c"].items() if m}
    want_sets = sorted(sorted(c) for c in nx.connected_components(g))
    got_sets = sorted(sorted(m) for m in lists.values())
    if want_sets != got_sets:
        problems.append("%s: member sets %s, networkx %s" % (name, got_sets, want_sets))
        return None
    order = []
    seen = set()
    for vid in ids:
        if vid not in seen:
            members = list(nx.dfs_preorder_nodes(g, vid))
            seen.update(members)
            order.append(members)
    for number, members in enumerate(order, start=1):
        if case["c"].get(number) != members:
            problems.append("%s: component %d lists %s, networkx %s" % (name, number, case["c"].get(number), members))
    return order


def check_tree(case, g, order, problems):
    name = case["name"]
    roots = []
    nodes = {}
    for members in order:
        leaf = next((v for v in members if g.degree(v) == 1), None)
        if leaf is None:
            continue
        roots.append(leaf)
        component = g.subgraph(members)
        contracted = {v for v in members if component.degree(v) != 2} | {leaf}
        for v in contracted:
            if v == leaf:
                nodes[v] = (v, -1, 1, 0)
                continue
            path = nx.shortest_path(component, v, leaf)
            parent = next(u for u in path[1:] if u in contracted)
            nodes[v] = (path[1], parent, 0, 1 if parent == leaf else 0)
    if case["root"] != roots:
        problems.append("%s: roots %s, expected %s" % (name, case["root"], roots))
    if case["node"] != nodes:
        diff = {k: (case["node"].get(k), nodes.get(k)) for k in set(case["node"]) | set(nodes)
                if case["node"].get(k) != nodes.get(k)}
        problems.append("%s: contracted nodes differ (engine, expected): %s" % (name, diff))
    if case["visits"] != [len(roots)] + roots:
        problems.append("%s: visits %s, expected %s" % (name, case["visits"], [len(roots)] + roots))
    return nodes


def check_nearest(case, nodes, problems):
    name = case["name"]
    m = case["m"]
    inverse = np.linalg.inv(m.astype(np.float64)).astype(np.float32)
    positions = {vid: np.array(p[:3], dtype=np.float32) for vid, p in case["v"]}
    radii = {vid: p[3] for vid, p in case["v"]}
    for near in case["near"]:
        query = np.array(near[0:3] + [1.0], dtype=np.float32)
        back = (inverse @ query)[:3]
        best, best_id = None, 0
        for vid in sorted(nodes):
            d = np.float32(np.sqrt(np.sum((positions[vid] - back) ** 2, dtype=np.float32)))
            if best is None or d < best:
                best, best_id = d, vid
        got_id = int(near[3])
        if got_id != best_id:
            problems.append("%s: nearest to %s is %d, numpy %d" % (name, near[0:3], got_id, best_id))
            continue
        scene = (m @ np.append(positions[best_id], np.float32(1.0)))[:3]
        if abs(near[4] - radii[best_id]) > 0 or not np.allclose(near[5:8], scene, rtol=1e-6, atol=1e-5):
            problems.append("%s: nearest %d answered %s, expected %s %s" % (name, got_id, near[4:8],
                                                                             radii[best_id], scene))
        # both inverses are single precision, computed differently
        if np.max(np.abs(np.array(near[8:11]) - back)) > 1e-5 * (1.0 + np.linalg.norm(back)):
            problems.append("%s: mapped position %s, numpy %s" % (name, near[8:11], back))


def graphs(path):
    problems = []
    cases = read_cases(path)
    for case in cases:
        ids, g = indexed_graph(case)
        order = check_components(case, ids, g, problems)
        if order is not None and case["root"] is not None:
            nodes = check_tree(case, g, order, problems)
            check_nearest(case, nodes, problems)
    if not cases:
        problems.append("no cases in " + path)
    return problems


def rotations(path):
    problems = []
    count = 0
    for line in open(path):
        words = [float(w) for w in line.split()]
        if not words:
            continue
        count += 1
        a, b, q = np.array(words[0:3]), np.array(words[3:6]), np.array(words[6:10])
        x, y, z, w = q
        if np.linalg.norm(a) == 0 or np.linalg.norm(b) == 0:
            if list(q) != [0.0, 0.0, 0.0, 1.0]:
                problems.append("zero-length %s %s gave %s, not the identity" % (a, b, q))
            continue
        r = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                      [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                      [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
        turned = r @ (a / np.linalg.norm(a))
        if not np.allclose(turned, b / np.linalg.norm(b), rtol=0, atol=1e-6) or abs(np.linalg.norm(q) - 1) > 1e-6:
            problems.append("%s -> %s: %s turns it to %s" % (a, b, q, turned))
    if count == 0:
        problems.append("no rotations in " + path)
    return problems


def check_case(db, before, exp, outcome, what):
    records = read_snapshot(before)
    failures = store_failures(records, read_store(db))
    prefix = exp.encode() + b"::"
    size = voxel_size(records)
    mean = np.float32((size[0] + size[1] + size[2]) * np.float32(0.33333334))
    named = {b"swcVertices": [], b"edge": [], b"sectionMapping": []}
    vertices, edges, sections = [], [], {}
    for key in sorted(records):
        value = records[key]
        if not key.startswith(prefix) or not value:
            continue
        family = key[len(prefix):].split(b"::")[0]
        need = {b"swcVertices": 41, b"edge": 16, b"sectionMapping": 12}.get(family)
        if need is None:
            continue
        if len(value) < need:
            named[family].append(key)
            continue
        if family == b"swcVertices":
            vid, x, y, z, r, visited, _ = struct.unpack_from(VERTEX, value)
            number = int(key.rsplit(b"::", 1)[1])
            vertices.append((number, "vertex %d %r %r %r %r 0" % (
                vid, x * float(size[0]), y * float(size[1]), z * float(size[2]), float(np.float32(r) * mean))))
        elif family == b"edge":
            edges.append("edge %d %d" % struct.unpack_from(EDGE, value))
        else:
            vertex, number = struct.unpack_from(MAPPING, value)
            sections[vertex] = number
    model = [line for _, line in sorted(vertices, key=lambda v: v[0])] + edges + [
        "section %d %d" % item for item in sorted(sections.items())]
    lines = word_lines(outcome)
    shown = [" ".join(w) for w in lines if w[0] in ("vertex", "edge", "section")]
    shown = [normalise(line) for line in shown]
    if shown != [normalise(line) for line in model]:
        failures.append("shown %s, model %s" % (shown, model))
    # the load reads vertices, then edges, then mappings
    order = named[b"swcVertices"] + named[b"edge"] + named[b"sectionMapping"]
    failures += log_failures([w for w in lines if w[0] in ("named", "log")], order)
    return failures


def normalise(line):
    """Numbers compared as numbers: the engine prints %.17g, Python repr."""
    words = line.split()
    return " ".join([words[0]] + [repr(float(w)) for w in words[1:]])


def main():
    command = sys.argv[1]
    if command == "store":
        problems = store(sys.argv[2], sys.argv[3])
    elif command == "converted":
        problems = converted(sys.argv[2])
    elif command == "graphs":
        problems = graphs(sys.argv[2])
    elif command == "rotations":
        problems = rotations(sys.argv[2])
    elif command == "checkmany":
        checkmany(sys.argv[2], check_case)
        return 0
    else:
        raise SystemExit("unknown command " + command)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
