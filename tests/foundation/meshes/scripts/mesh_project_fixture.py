#!/usr/bin/python3
"""Projects with stored surfaces, written and read without the engine: the
store with LevelDB's Python binding, records with mesh_records_oracle.py's
writer (struct and python3-lz4), the signed archive with zipfile.

  mesh_project_fixture.py build DIR SPEC
      SPEC, JSON: {"experiment": E, "signed": bool, "surfaces": [...]}; each
      surface {"name", "kind" (a record kind), "at": "file" | "legacy" |
      "archive" | "nowhere" | "cutfile" | "cutlegacy", "colour": [r, g, b],
      "tags": [...], "meta": [v, t], "box": true, "transform": [16 floats],
      "material": "file" | "legacy" | "cutfile"}. The store goes to DIR/db,
      the files to DIR/brain_meshes/E/, the archive to DIR/brain.meshz.
      "extra": [[key, hex value], ...] adds raw records.
  mesh_project_fixture.py snapshot DB OUT   every record as JSON (hex)
  mesh_project_fixture.py diff DB SNAPSHOT  prints "+key", "-key", "~key"
      for each record added, removed or changed since the snapshot
  mesh_project_fixture.py check DB EXPECT   EXPECT lines "KEY<TAB>floats<TAB>
      v,v,v" (float32), "ints" (int32) or "missing"
  mesh_project_fixture.py same FILE KIND    FILE's bytes are the record KIND
Exit status 0 when everything matches; the differences are printed.
"""
import json
import os
import struct
import sys
import zipfile

import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                "projectfileio", "scripts"))
from mesh_records_oracle import KINDS, material_list  # noqa: E402


def s(text):
    data = text.encode("utf-8")
    return struct.pack("<i", len(data)) + data


def strings(items):
    return struct.pack("<i", len(items)) + b"".join(s(i) for i in items)


def material_name(name):
    stem, dot, _ = name.rpartition(".")
    return (stem if dot else name) + ".mtl"


def build(folder, spec_path):
    spec = json.load(open(spec_path))
    exp = spec.get("experiment", "default")
    meshes = os.path.join(folder, "brain_meshes", exp)
    os.makedirs(meshes, exist_ok=True)
    db = plyvel.DB(os.path.join(folder, "db"), create_if_missing=True)
    archive = {}

    def key(name):
        return (exp + "::" + name).encode()

    for surface in spec["surfaces"]:
        name = surface["name"]
        at = surface.get("at", "file")
        data = KINDS[surface.get("kind", "cube")]()
        if at == "file":
            open(os.path.join(meshes, name), "wb").write(data)
        elif at == "cutfile":
            open(os.path.join(meshes, name), "wb").write(data[:surface.get("cut", len(data) // 2)])
        elif at == "legacy":
            db.put(key("meshes::" + name), data)
        elif at == "cutlegacy":
            db.put(key("meshes::" + name), data[:surface.get("cut", len(data) // 2)])
        elif at == "archive":
            archive[exp + "/" + name] = data
        if "archivealso" in surface:
            archive[exp + "/" + name] = KINDS[surface["archivealso"]]()
        if "colour" in surface:
            db.put(key("meshColors::" + name), struct.pack("<3f", *surface["colour"]))
        if "tags" in surface:
            db.put(key("meshSpecificTags::" + name), strings(surface["tags"]))
        if "meta" in surface:
            db.put(key("meshMeta::" + name), struct.pack("<2i", *surface["meta"]))
        if surface.get("box", True):
            db.put(key("meshBoundingBoxes::" + name), struct.pack("<6f", 0, 0, 0, 1, 1, 1))
        if "transform" in surface:
            db.put(key("meshTransform::" + name), struct.pack("<16f", *surface["transform"]))
        material = surface.get("material")
        if material == "file":
            open(os.path.join(meshes, material_name(name)), "wb").write(material_list())
        elif material == "cutfile":
            open(os.path.join(meshes, material_name(name)), "wb").write(material_list()[:10])
        elif material == "legacy":
            db.put(key("meshMaterials::" + name), material_list())
    tags = sorted({t for surface in spec["surfaces"] for t in surface.get("tags", [])})
    if tags:
        db.put(key("meshTags"), strings(tags))
    for k, v in spec.get("extra", []):
        db.put(k.encode(), bytes.fromhex(v))
    db.close()
    if spec.get("signed"):
        with zipfile.ZipFile(os.path.join(folder, "brain.meshz"), "w", zipfile.ZIP_STORED) as z:
            z.writestr(exp + "/", b"")
            for entry, data in archive.items():
                z.writestr(entry, data)
    return 0


def records(db_path):
    db = plyvel.DB(db_path, create_if_missing=False)
    stored = {k.decode("latin-1"): v.hex() for k, v in db.iterator()}
    db.close()
    return stored


def diff(db_path, snapshot):
    before = json.load(open(snapshot))
    after = records(db_path)
    for k in sorted(set(before) | set(after)):
        if k not in before:
            print("+" + k)
        elif k not in after:
            print("-" + k)
        elif before[k] != after[k]:
            print("~" + k)
    return 0


def check(db_path, expect_path):
    stored = records(db_path)
    problems = []
    for line in open(expect_path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line:
            continue
        k, kind, value = (line.split("\t") + [""])[:3]
        got = stored.get(k)
        if kind == "missing":
            want = None
        elif kind == "floats":
            numbers = [float(v) for v in value.split(",")]
            want = struct.pack("<%df" % len(numbers), *numbers).hex()
        elif kind == "ints":
            numbers = [int(v) for v in value.split(",")]
            want = struct.pack("<%di" % len(numbers), *numbers).hex()
        else:
            problems.append("unknown type " + kind)
            continue
        if got != want:
            problems.append("%s: stored %s, expected %s" % (k, got, want))
    for p in problems[:20]:
        print(p)
    return 1 if problems else 0


def main():
    command = sys.argv[1]
    if command == "build":
        return build(sys.argv[2], sys.argv[3])
    if command == "snapshot":
        json.dump(records(sys.argv[2]), open(sys.argv[3], "w"))
        return 0
    if command == "diff":
        return diff(sys.argv[2], sys.argv[3])
    if command == "check":
        return check(sys.argv[2], sys.argv[3])
    if command == "same":
        same = open(sys.argv[2], "rb").read() == KINDS[sys.argv[3]]()
        if not same:
            print("the file differs from the record " + sys.argv[3])
        return 0 if same else 1
    print("unknown command " + command)
    return 2


if __name__ == "__main__":
    sys.exit(main())
