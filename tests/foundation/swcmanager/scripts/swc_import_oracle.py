#!/usr/bin/python3
"""Skeleton files read here by their rules, independent of the engine, and
the store records (plyvel and struct) or the skeleton the engine made of
them checked against that reading.

  swc_import_oracle.py swcs DB FRAME FILE...
      FRAME is "ORIGIN UNITS VX VY VZ SX SY SZ" (origin 0 centre, 1
      bottom-left; units 0 voxels, 1 physical) in one argument. The SWC
      rules: the leading run of "#" lines (a "# OFFSET" line split at single
      spaces gives the file's offset), then every non-empty row after its
      leading white space, split at single tabs when it holds a tab and at
      single spaces otherwise; ids and parents shifted by the rows of the
      files before; positions in float32 plus the offset, then converted to
      the volume's centre in voxels (numpy float32) as the frame says. The
      store's vertex and edge records of experiment "default" must be
      exactly these.
  swc_import_oracle.py vaa3d DB VOLUME FILE
      VOLUME "SX SY SZ", the store's "voxelSize" record giving the voxel
      size: x / vx - sx / 2, sy / 2 - y / vy, z / vz - sz / 2, radius over
      the mean voxel size; ids as they are.
  swc_import_oracle.py hocwrite FOLDER
      writes a.hoc and b.hoc (the subset the engine reads and writes: a
      create line, section lists, connect lines and pt3dadd blocks), runs
      each through nrniv (exit 0), and writes FOLDER/expected.json: the
      vertices, edges and section numbers the files describe (points
      numbered on across the files in reading order).
  swc_import_oracle.py hoccheck DB FRAME EXPECTED KEEP
      the store holds EXPECTED's vertices (converted with FRAME) and edges,
      its section mappings ('<qi'), the mapping keys listed in KEEP (a
      comma list, "-" for none) still as they were, and no other skeleton
      records.
  swc_import_oracle.py neuron DB SWC
      NEURON's own SWC reader (Import3d_SWC_read) reads SWC; every sample
      must be stored at its float32 position with radius d / 2 and its
      type, and each parent link as an edge, and nothing else.
  swc_import_oracle.py mouselight FOLDER
      writes FOLDER/neurons.json (two neurons, with comments added as
      text), FOLDER/none.json (no "neurons") and FOLDER/expected.json
      (the vertices and edges by the MouseLight rules)
  swc_import_oracle.py mlcheck EXPECTED DUMP
      DUMP holds the engine's skeleton ("v ID TYPE X Y Z R", "e PARENT
      CHILD", "c ID COMPONENT"): the vertices and edges must be EXPECTED's
      and the components networkx's
  swc_import_oracle.py proofread FILE IDS
      FILE is the object {"visitedNodes": [{"id": ID}, ...]} with IDS (a
      comma list of unsigned numbers, "null" for null) in that order, in
      the styled form: json.dumps with three spaces and " : ", and a
      final line break.
  swc_import_oracle.py teleport FILE
      FILE holds "M" and "T" (16 reals, column-major: the project's model
      matrix after the move and the skeleton transform), "b", "n", "target",
      "view" and "eye" (3 reals each): M T b must lie at target + 0.25 view
      and M T n - M T b point along eye, both within 1e-5 (numpy).
  swc_import_oracle.py snapshot DB OUT
  swc_import_oracle.py same DB SNAPSHOT
      every key and value of the store; the store holds exactly that.

Exit status 0 when everything matches; the differences are printed.
"""
import json
import os
import re
import struct
import subprocess
import sys

import numpy as np

F32 = np.float32
VERTEX = struct.Struct("<qdddfbi")
EDGE = struct.Struct("<qq")
MAPPING = struct.Struct("<qi")
PREFIX = b"default::"
LEADING_INT = re.compile(r"[ \t\n\v\f\r]*([+-]?\d+)")
LEADING_FLOAT = re.compile(r"[ \t\n\v\f\r]*([+-]?(\d+\.?\d*([eE][+-]?\d+)?|\.\d+([eE][+-]?\d+)?|inf(inity)?|nan))",
                           re.IGNORECASE)


def leading_int(text):
    m = LEADING_INT.match(text)
    return int(m.group(1)) if m else 0


def leading_float(text):
    m = LEADING_FLOAT.match(text)
    if not m:
        raise ValueError("no number in %r" % text)
    return F32(float(m.group(1)))


def lines_of(data):
    """Lines ending at "\\n"; a last line without one still counts."""
    parts = data.split(b"\n")
    if parts and parts[-1] == b"":
        parts.pop()
    return [p.decode("latin-1") for p in parts]


class Frame:
    def __init__(self, text):
        w = text.split()
        self.origin, self.units = int(w[0]), int(w[1])
        self.voxel = np.array(w[2:5], dtype=F32)
        self.size = np.array(w[5:8], dtype=F32)
        self.mean = F32(F32(F32(self.voxel[0] + self.voxel[1]) + self.voxel[2]) * F32(0.33333334))

    def point(self, p):
        p = np.array(p, dtype=F32)
        if self.units == 1:
            p = (p / self.voxel).astype(F32)
        if self.origin == 1:
            p = (p - self.size * F32(0.5)).astype(F32)
        return p

    def radius(self, r):
        return F32(F32(r) / self.mean) if self.units == 1 else F32(r)


def vertex_record(vid, p, radius, vtype, visited=0):
    return VERTEX.pack(vid, float(p[0]), float(p[1]), float(p[2]), float(F32(radius)), visited, vtype)


def skeleton_records(folder, families=(b"swcVertices::", b"edge::")):
    import plyvel
    db = plyvel.DB(folder)
    out = {}
    for key, value in db.iterator(prefix=PREFIX):
        rest = key[len(PREFIX):]
        if any(rest.startswith(f) for f in families):
            out[rest] = value
    db.close()
    return out


def compare(stored, want):
    problems = []
    for key in sorted(set(stored) | set(want)):
        if stored.get(key) != want.get(key):
            problems.append("record %r: stored %r, expected %r" % (key, stored.get(key), want.get(key)))
    return problems


def swcs(folder, frame_text, files):
    frame = Frame(frame_text)
    want = {}
    shift = 0
    for path in files:
        lines = lines_of(open(path, "rb").read())
        offset = np.zeros(3, dtype=F32)
        i = 0
        while i < len(lines) and lines[i] and lines[i][0] == "#":
            if lines[i][:8] == "# OFFSET":
                offset = np.array([leading_float(p) for p in lines[i].split(" ")[2:5]], dtype=F32)
            i += 1
        rows = 0
        for line in lines[i:]:
            line = line.lstrip(" \t\n\v\f\r")
            if not line:
                continue
            fields = line.split("\t" if "\t" in line else " ")
            vid = leading_int(fields[0]) + shift
            vtype = leading_int(fields[1])
            xyz = np.array([leading_float(f) for f in fields[2:5]], dtype=F32)
            radius = leading_float(fields[5])
            parent = leading_int(fields[6])
            if parent != -1:
                parent += shift
                want[b"edge::%d-%d" % (parent, vid)] = EDGE.pack(parent, vid)
            p = frame.point((xyz + offset).astype(F32))
            want[b"swcVertices::%d" % vid] = vertex_record(vid, p, frame.radius(radius), vtype)
            rows += 1
        shift += rows
    return compare(skeleton_records(folder), want)


def vaa3d(folder, volume_text, path):
    import plyvel
    db = plyvel.DB(folder)
    raw = db.get(b"voxelSize")
    db.close()
    voxel = np.frombuffer(raw, dtype="<f4") if raw else np.ones(3, dtype=F32)
    volume = np.array(volume_text.split(), dtype=F32)
    mean = F32(F32(F32(voxel[0] + voxel[1]) + voxel[2]) / F32(3))
    want = {}
    lines = lines_of(open(path, "rb").read())
    i = 0
    while i < len(lines) and lines[i] and lines[i][0] == "#":
        i += 1
    for line in lines[i:]:
        f = line.split(" ")
        vid, vtype = leading_int(f[0]), leading_int(f[1])
        x, y, z, r = (leading_float(v) for v in f[2:6])
        parent = leading_int(f[6])
        p = [F32(x / voxel[0] - volume[0] * F32(0.5)), F32(volume[1] * F32(0.5) - y / voxel[1]),
             F32(z / voxel[2] - volume[2] * F32(0.5))]
        if parent != -1:
            want[b"edge::%d-%d" % (parent, vid)] = EDGE.pack(parent, vid)
        want[b"swcVertices::%d" % vid] = vertex_record(vid, p, F32(r / mean), vtype)
    return compare(skeleton_records(folder), want)


# Two files: a soma with a dendrite of two points in the first, and in the
# second a section whose connect line names a section of its own file.
HOC_FILES = {
    "a.hoc": [("Soma", 0, None, [(0, 0, 0, 10), (1, 0, 0, 10)]),
              ("Basal_Dendrite", 1, 0, [(1, 0, 0, 2), (5, 2.5, -1, 1.5), (9, 4, -2, 1)])],
    "b.hoc": [("Axon", 0, None, [(-1, 0, 0, 3), (-6.25, 0.5, 0.125, 2)]),
              ("Axon", 1, 0, [(-6.25, 0.5, 0.125, 1), (-9, 3, 1, 0.5)])],
}
TYPES = {"Soma": 1, "Axon": 2, "Basal_Dendrite": 3}


def hocwrite(folder):
    vertices, edges, mapping = [], [], {}
    counter = 0
    sections = []
    for name, blocks in HOC_FILES.items():
        lists = sorted({b[0] for b in blocks})
        text = "".join("objref %s\n%s = new SectionList()\n" % (l, l) for l in lists)
        text += "create sections[%d]\n" % len(blocks)
        by_number = {}
        for list_name, number, parent, points in blocks:
            text += "access sections[%d]\n%s.append()\n" % (number, list_name)
            if parent is not None:
                text += "connect sections[%d](0), sections[%d](1)\n" % (number, parent)
            text += "sections[%d] {\n" % number
            ids = []
            for x, y, z, d in points:
                text += "\tpt3dadd(%r, %r, %r, %r)\n" % (x, y, z, d)
                ids.append(counter)
                mapping[counter] = number
                counter += 1
            text += "}\n"
            section = {"ids": ids, "points": points, "type": TYPES[list_name], "parent": by_number.get(parent)}
            by_number[number] = section
            sections.append(section)
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
        run = subprocess.run(["nrniv", "-nobanner", os.path.join(folder, name)], stdin=subprocess.DEVNULL,
                             capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit("nrniv refused %s: %s%s" % (name, run.stdout, run.stderr))
    for section in reversed(sections):
        for k, (vid, (x, y, z, d)) in enumerate(zip(section["ids"], section["points"])):
            vertices.append([vid, section["type"], x, y, z, d / 2])
            if k > 0:
                edges.append([section["ids"][k - 1], vid])
            elif section["parent"] is not None:
                edges.append([section["parent"]["ids"][-1], vid])
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"vertices": vertices, "edges": edges, "mapping": mapping}, f)


def hoccheck(folder, frame_text, expected_path, keep):
    frame = Frame(frame_text)
    expected = json.load(open(expected_path))
    want = {}
    for vid, vtype, x, y, z, r in expected["vertices"]:
        p = frame.point([F32(x), F32(y), F32(z)])
        want[b"swcVertices::%d" % vid] = vertex_record(vid, p, frame.radius(F32(r)), vtype)
    for parent, child in expected["edges"]:
        want[b"edge::%d-%d" % (parent, child)] = EDGE.pack(parent, child)
    for vid, section in expected["mapping"].items():
        want[b"sectionMapping::%d-%d" % (int(vid), section)] = MAPPING.pack(int(vid), section)
    stored = skeleton_records(folder, (b"swcVertices::", b"edge::", b"sectionMapping::"))
    kept = [k.encode() for k in keep.split(",")] if keep != "-" else []
    for key in kept:
        if key not in stored:
            return ["the earlier mapping %r is gone" % key]
        want[key] = stored[key]
    return compare(stored, want)


def neuron(folder, swc):
    from neuron import h
    h.load_file("stdlib.hoc")
    h.load_file("import3d.hoc")
    reader = h.Import3d_SWC_read()
    reader.quiet = 1
    reader.input(swc)
    want = {}
    for i in range(int(reader.id.size())):
        vid, pid = int(reader.id.x[i]), int(reader.pid.x[i])
        p = [F32(reader.x.x[i]), F32(reader.y.x[i]), F32(reader.z.x[i])]
        want[b"swcVertices::%d" % vid] = vertex_record(vid, p, F32(reader.d.x[i] / 2), int(reader.type.x[i]))
        if pid != -1:
            want[b"edge::%d-%d" % (pid, vid)] = EDGE.pack(pid, vid)
    if len(want) < 100:
        return ["NEURON read only %d records" % len(want)]
    return compare(skeleton_records(folder), want)


CENTRE = (5900.0, 4000.0, 6800.0)


def mouselight(folder):
    def sample(number, kind, x, y, z, parent):
        return {"sampleNumber": number, "structureIdentifier": kind, "x": x, "y": y, "z": z, "radius": 1.0,
                "parentNumber": parent}
    first = {"id": "AA0001",
             "soma": {"x": 5950.5, "y": 4100.25, "z": 6700.0},
             "axon": [sample(1, 1, 5950.5, 4100.25, 6700.0, -1), sample(2, 2, 5960.0, 4110.0, 6710.0, 1),
                      sample(3, 2, 5970.0, 4120.5, 6720.0, 2)],
             "dendrite": [sample(1, 1, 5950.5, 4100.25, 6700.0, -1), sample(2, 3, 5940.0, 4090.0, 6690.0, 1)]}
    second = {"id": "AA0002",
              "axon": [sample(1, 2, 100.0, 200.0, 300.0, -1), sample(2, 2, 110.0, 210.0, 310.0, 1)],
              "dendrite": [], "soma": {"x": 0.0, "y": 0.0, "z": 0.0}}
    text = json.dumps({"comment": "two neurons", "neurons": [first, second]}, indent=2)
    # Comments as a person's editor leaves them: the reader allows them.
    text = "// exported for the test\n" + text.replace('"neurons": [', '"neurons": [ /* the cells */', 1)
    with open(os.path.join(folder, "neurons.json"), "w") as f:
        f.write(text)
    with open(os.path.join(folder, "none.json"), "w") as f:
        json.dump({"comment": "no cells"}, f)
    vertices, edges = [], []
    count = shift = 0
    for neuron in json.loads(re.sub(r"//[^\n]*|/\*.*?\*/", "", text))["neurons"]:
        for name in sorted(neuron):
            if name in ("axon", "dendrite"):
                for s in neuron[name]:
                    vid = s["sampleNumber"] + shift
                    p = [float(F32(F32(s[a]) - F32(c))) for a, c in zip("xyz", CENTRE)]
                    if s["parentNumber"] != -1:
                        edges.append([s["parentNumber"] + shift, vid])
                    vertices.append([vid, s["structureIdentifier"]] + p + [10.0 if name == "axon" else 14.0])
                    count += 1
                shift += count
            elif name == "soma":
                s = neuron[name]
                p = [float(F32(F32(s[a]) - F32(c))) for a, c in zip("xyz", CENTRE)]
                vertices.append([shift, 1] + p + [22.0])
                count += 1
                shift += 1
    with open(os.path.join(folder, "expected.json"), "w") as f:
        json.dump({"vertices": vertices, "edges": edges}, f)


def mlcheck(expected_path, dump_path):
    import networkx as nx
    expected = json.load(open(expected_path))
    vertices, edges, components = [], [], {}
    for line in open(dump_path):
        w = line.split()
        if w[0] == "v":
            vertices.append([int(w[1]), int(w[2])] + [float(v) for v in w[3:7]])
        elif w[0] == "e":
            edges.append([int(w[1]), int(w[2])])
        elif w[0] == "c":
            components[int(w[1])] = int(w[2])
    problems = []
    if vertices != expected["vertices"]:
        problems.append("vertices %s, expected %s" % (vertices, expected["vertices"]))
    if edges != expected["edges"]:
        problems.append("edges %s, expected %s" % (edges, expected["edges"]))
    graph = nx.Graph()
    graph.add_nodes_from(v[0] for v in expected["vertices"])
    graph.add_edges_from(tuple(e) for e in expected["edges"])
    seen = set()
    for members in nx.connected_components(graph):
        numbers = {components.get(v) for v in members}
        if len(numbers) != 1 or None in numbers:
            problems.append("component %s has numbers %s" % (sorted(members), numbers))
            continue
        number = numbers.pop()
        if number in seen:
            problems.append("component number %d is shared" % number)
        seen.add(number)
    return problems


def proofread(path, ids):
    text = open(path, "rb").read().decode("utf-8")
    nodes = None if ids == "null" else [{"id": int(i)} for i in ids.split(",")]
    problems = []
    if json.loads(text) != {"visitedNodes": nodes}:
        problems.append("the file holds %r, expected the ids %s" % (json.loads(text), ids))
    styled = json.dumps({"visitedNodes": nodes}, indent=3, separators=(",", " : ")) + "\n"
    if text != styled:
        problems.append("the text %r is not the styled form %r" % (text, styled))
    return problems


def teleport(path):
    values = {}
    for line in open(path):
        w = line.split()
        values[w[0]] = np.array([float(v) for v in w[1:]])
    m = values["M"].reshape(4, 4).T
    t = values["T"].reshape(4, 4).T
    mt = m @ t
    place = lambda p: (mt @ np.append(p, 1.0))[:3]
    b, n = place(values["b"]), place(values["n"])
    problems = []
    want = values["target"] + 0.25 * values["view"]
    if not np.allclose(b, want, atol=1e-5, rtol=0):
        problems.append("the branch node lies at %s, expected %s" % (b, want))
    branch = (n - b) / np.linalg.norm(n - b)
    eye = values["eye"] / np.linalg.norm(values["eye"])
    if not np.allclose(branch, eye, atol=1e-5, rtol=0):
        problems.append("the open branch points along %s, the camera position along %s" % (branch, eye))
    return problems


def snapshot(folder, out):
    import plyvel
    db = plyvel.DB(folder)
    with open(out, "w") as f:
        for key, value in db.iterator():
            f.write("%s %s\n" % (key.hex(), value.hex()))
    db.close()


def same(folder, path):
    import plyvel
    db = plyvel.DB(folder)
    now = {k.hex(): v.hex() for k, v in db.iterator()}
    db.close()
    before = {}
    for line in open(path):
        w = line.split()
        before[w[0]] = w[1] if len(w) > 1 else ""
    return ["key %r: before %s, now %s" % (bytes.fromhex(k), before.get(k), now.get(k))
            for k in sorted(set(now) | set(before)) if now.get(k) != before.get(k)]


def main():
    command, args = sys.argv[1], sys.argv[2:]
    problems = []
    if command == "swcs":
        problems = swcs(args[0], args[1], args[2:])
    elif command == "vaa3d":
        problems = vaa3d(args[0], args[1], args[2])
    elif command == "hocwrite":
        hocwrite(args[0])
    elif command == "hoccheck":
        problems = hoccheck(*args)
    elif command == "neuron":
        problems = neuron(args[0], args[1])
    elif command == "mouselight":
        mouselight(args[0])
    elif command == "mlcheck":
        problems = mlcheck(args[0], args[1])
    elif command == "proofread":
        problems = proofread(args[0], args[1])
    elif command == "teleport":
        problems = teleport(args[0])
    elif command == "snapshot":
        snapshot(args[0], args[1])
    elif command == "same":
        problems = same(args[0], args[1])
    else:
        raise SystemExit("unknown command " + command)
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
