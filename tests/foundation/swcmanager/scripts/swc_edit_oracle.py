#!/usr/bin/python3
"""The skeleton's edits seen from outside the engine.

  swc_edit_oracle.py replay DB OPS STEP COMPONENTS
      replays the first STEP lines of OPS on a model of the skeleton's
      lists and records and checks the closed LevelDB folder DB (plyvel and
      struct) and the engine's components in COMPONENTS (lines "c ID
      NUMBER", 0 for none) against it (networkx). OPS starts with "voxel
      X Y Z" and "loop 0|1", then one edit a line: "insert X Y Z R TYPE",
      "edge CHILD PARENT", "delete ID", "move ID X Y Z", "type ID TYPE".
      Every edge the engine was asked for names two vertices.
  swc_edit_oracle.py records DB
      prints the skeleton's records of experiment "default", one a line:
      "v ID X Y Z RADIUS VISITED TYPE" (repr of the stored doubles and
      floats) and "e PARENT CHILD", in key order
  swc_edit_oracle.py ingested DB GRAPH
      GRAPH holds "frame VX VY VZ SX SY SZ" (a bottom-left, physical-unit
      frame), "v ID TYPE X Y Z R", "e PARENT CHILD" and "keep KEY": the
      store holds each vertex converted to the centre and voxels (numpy
      float32), unvisited, each edge, and besides them only the kept keys
  swc_edit_oracle.py snapshot DB OUT
      writes every key and value of the store to OUT (hex)
  swc_edit_oracle.py same DB SNAPSHOT
      the store holds exactly what SNAPSHOT holds

Exit status 0 when everything matches; the differences are printed.
"""
import struct
import sys

import networkx as nx
import numpy as np
import plyvel

VERTEX = struct.Struct("<qdddfbi")
EDGE = struct.Struct("<qq")
F32 = np.float32
PREFIX = b"default::"


def skeleton_records(db):
    out = {}
    for key, value in db.iterator(prefix=PREFIX):
        rest = key[len(PREFIX):]
        if rest.startswith(b"swcVertices::") or rest.startswith(b"edge::"):
            out[rest] = value
    return out


class Model:
    def __init__(self, voxel, loop):
        self.voxel = np.array(voxel, dtype=F32)
        self.mean = F32(F32(F32(self.voxel[0] + self.voxel[1]) + self.voxel[2]) * F32(0.33333334))
        self.loop = loop
        self.vertices = {}  # id -> [x, y, z, radius, type, visited] in memory (float32 positions)
        self.graph = nx.MultiGraph()
        self.store = {}

    def record(self, vid):
        x, y, z, radius, vtype, visited = self.vertices[vid]
        return VERTEX.pack(vid, float(x) / float(self.voxel[0]), float(y) / float(self.voxel[1]),
                           float(z) / float(self.voxel[2]), F32(F32(radius) / self.mean), visited, vtype)

    def apply(self, words):
        op = words[0]
        if op == "insert":
            vid = max(self.vertices) + 1 if self.vertices else 0
            x, y, z, r = (F32(w) for w in words[1:5])
            self.vertices[vid] = [x, y, z, r, int(words[5]), 1]
            self.graph.add_node(vid)
            self.store[b"swcVertices::%d" % vid] = self.record(vid)
        elif op == "edge":
            child, parent = int(words[1]), int(words[2])
            if self.loop and nx.has_path(self.graph, child, parent) and self.graph.degree(child) > 0:
                return
            self.graph.add_edge(parent, child)
            self.store[b"edge::%d-%d" % (parent, child)] = EDGE.pack(parent, child)
        elif op == "delete":
            vid = int(words[1])
            if vid not in self.vertices:
                return
            for a, b in list(self.graph.edges(vid)):
                self.store.pop(b"edge::%d-%d" % (a, b), None)
                self.store.pop(b"edge::%d-%d" % (b, a), None)
            self.graph.remove_node(vid)
            del self.vertices[vid]
            del self.store[b"swcVertices::%d" % vid]
        elif op == "move":
            vid = int(words[1])
            if vid in self.vertices:
                self.vertices[vid][0:3] = [F32(w) for w in words[2:5]]
                self.store[b"swcVertices::%d" % vid] = self.record(vid)
        elif op == "type":
            vid = int(words[1])
            if vid in self.vertices:
                self.vertices[vid][4] = int(words[2])
                self.store[b"swcVertices::%d" % vid] = self.record(vid)
        else:
            raise ValueError("unknown edit " + op)


def replay(folder, ops_path, step, components_path):
    problems = []
    lines = [line.split() for line in open(ops_path) if line.strip()]
    voxel = [float(w) for w in lines[0][1:4]]
    loop = lines[1][1] == "1"
    model = Model(voxel, loop)
    for words in lines[2:2 + step]:
        model.apply(words)
    db = plyvel.DB(folder)
    stored = skeleton_records(db)
    db.close()
    for key in sorted(set(stored) | set(model.store)):
        if stored.get(key) != model.store.get(key):
            problems.append("record %r: stored %r, model %r" % (key, stored.get(key), model.store.get(key)))
    engine = {}
    for line in open(components_path):
        words = line.split()
        if words and words[0] == "c":
            engine[int(words[1])] = int(words[2])
    if set(engine) != set(model.vertices):
        problems.append("vertices: engine %s, model %s" % (sorted(engine), sorted(model.vertices)))
    numbers = {}
    for members in nx.connected_components(model.graph):
        if len(members) < 2:
            continue
        seen = {engine.get(v) for v in members}
        if len(seen) != 1 or 0 in seen or None in seen:
            problems.append("component %s has engine numbers %s" % (sorted(members), seen))
            continue
        number = seen.pop()
        if number in numbers:
            problems.append("components %s and %s share number %d" % (sorted(members), numbers[number], number))
        numbers[number] = sorted(members)
    return problems


def ingested(folder, path):
    voxel = size = None
    want = {}
    keep = set()
    for line in open(path):
        w = line.split()
        if not w:
            continue
        if w[0] == "frame":
            voxel = np.array(w[1:4], dtype=F32)
            size = np.array(w[4:7], dtype=F32)
        elif w[0] == "v":
            point = np.array([F32(float(v)) for v in w[3:6]], dtype=F32)
            converted = (point / voxel - size * F32(0.5)).astype(F32)
            mean = F32(F32(F32(voxel[0] + voxel[1]) + voxel[2]) * F32(0.33333334))
            want[b"swcVertices::" + w[1].encode()] = VERTEX.pack(
                int(w[1]), float(converted[0]), float(converted[1]), float(converted[2]),
                F32(F32(float(w[6])) / mean), 0, int(w[2]))
        elif w[0] == "e":
            want[b"edge::%d-%d" % (int(w[1]), int(w[2]))] = EDGE.pack(int(w[1]), int(w[2]))
        elif w[0] == "keep":
            keep.add(w[1].encode())
    db = plyvel.DB(folder)
    stored = skeleton_records(db)
    db.close()
    problems = ["record %r: stored %r, expected %r" % (k, stored.get(k), v)
                for k, v in want.items() if stored.get(k) != v]
    extra = set(stored) - set(want) - keep
    missing = keep - set(stored)
    if extra or missing:
        problems.append("unexpected records %s, kept ones missing %s" % (sorted(extra), sorted(missing)))
    return problems


def records(folder):
    db = plyvel.DB(folder)
    for key, value in sorted(skeleton_records(db).items()):
        if key.startswith(b"swcVertices::"):
            vid, x, y, z, r, visited, vtype = VERTEX.unpack(value)
            print("v %d %r %r %r %r %d %d" % (vid, x, y, z, float(F32(r)), visited, vtype))
        else:
            print("e %d %d" % EDGE.unpack(value))
    db.close()


def snapshot(folder, out):
    db = plyvel.DB(folder)
    with open(out, "w") as f:
        for key, value in db.iterator():
            f.write("%s %s\n" % (key.hex(), value.hex()))
    db.close()


def same(folder, path):
    db = plyvel.DB(folder)
    now = {k.hex(): v.hex() for k, v in db.iterator()}
    db.close()
    before = dict(line.split() if len(line.split()) == 2 else (line.split()[0], "") for line in open(path))
    return ["key %s: before %s, now %s" % (bytes.fromhex(k), before.get(k), now.get(k))
            for k in sorted(set(now) | set(before)) if now.get(k) != before.get(k)]


def main():
    command = sys.argv[1]
    problems = []
    if command == "replay":
        problems = replay(sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5])
    elif command == "ingested":
        problems = ingested(sys.argv[2], sys.argv[3])
    elif command == "records":
        records(sys.argv[2])
    elif command == "snapshot":
        snapshot(sys.argv[2], sys.argv[3])
    elif command == "same":
        problems = same(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown command " + command)
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
