#!/usr/bin/python3
"""Projects with stored surfaces, written and read without the engine: the
store with LevelDB's Python binding, records with mesh_records_oracle.py's
writer (struct and python3-lz4), the signed archive with zipfile.

  mesh_project_fixture.py build DIR SPEC
      SPEC, JSON: {"experiment": E, "signed": bool, "surfaces": [...]}; each
      surface {"name", "kind" (a record kind), "at": "file" | "legacy" |
      "archive" | "nowhere" | "cutfile" | "cutlegacy", "colour": [r, g, b],
      "tags": [...], "meta": [v, t], "box": true, "transform": [16 floats],
      "material": "file" | "legacy" | "cutfile" | "file:K" | "legacy:K" (K a
      material of MATERIALS)}. The store goes to DIR/db,
      the files to DIR/brain_meshes/E/, the archive to DIR/brain.meshz.
      "extra": [[key, hex value], ...] adds raw records.
  mesh_project_fixture.py cuts DIR N       N projects DIR/<i> (plain) and
      DIR/<i>/signed, every source cut at the i-th of N evenly spaced
      points of its own length: the "meshes::legacy" record, the record
      file "file", "meshSpecificTags::good", the "meshMaterials::tex" value,
      the material file "mtl.mtl"; in the signed project the archive
      entries "arc" and "arctex.mtl". "good", "tex", "mtl", "arctex" and the
      signed "good" are whole. Prints N.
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
from mesh_records_oracle import KINDS, MATERIALS, material_list  # noqa: E402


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
        elif material and material.startswith("file:"):
            open(os.path.join(meshes, material_name(name)), "wb").write(MATERIALS[material[5:]]())
        elif material and material.startswith("legacy:"):
            db.put(key("meshMaterials::" + name), MATERIALS[material[7:]]())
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


def cut_at(data, i, n):
    return data[:i * len(data) // n]


def cuts(folder, n):
    big = KINDS["big"]()
    cube = KINDS["cube"]()
    textured = KINDS["textured"]()
    material = MATERIALS["rgba8"]()
    tags = strings(["a", "b"])

    def key(name):
        return ("default::" + name).encode()

    for i in range(n):
        plain = os.path.join(folder, str(i))
        meshes = os.path.join(plain, "brain_meshes", "default")
        os.makedirs(meshes)
        db = plyvel.DB(os.path.join(plain, "db"), create_if_missing=True)
        for name in ("legacy", "file", "good", "tex", "mtl"):
            db.put(key("meshBoundingBoxes::" + name), struct.pack("<6f", 0, 0, 0, 1, 1, 1))
        db.put(key("meshTags"), tags)
        db.put(key("meshes::legacy"), cut_at(cube, i, n))
        open(os.path.join(meshes, "file"), "wb").write(cut_at(big, i, n))
        open(os.path.join(meshes, "good"), "wb").write(cube)
        db.put(key("meshSpecificTags::good"), cut_at(tags, i, n))
        open(os.path.join(meshes, "tex"), "wb").write(textured)
        db.put(key("meshMaterials::tex"), cut_at(material, i, n))
        open(os.path.join(meshes, "mtl"), "wb").write(textured)
        open(os.path.join(meshes, "mtl.mtl"), "wb").write(cut_at(material, i, n))
        db.close()

        signed = os.path.join(plain, "signed")
        os.makedirs(os.path.join(signed, "brain_meshes", "default"))
        db = plyvel.DB(os.path.join(signed, "db"), create_if_missing=True)
        for name in ("arc", "arctex", "good"):
            db.put(key("meshBoundingBoxes::" + name), struct.pack("<6f", 0, 0, 0, 1, 1, 1))
        db.close()
        with zipfile.ZipFile(os.path.join(signed, "brain.meshz"), "w", zipfile.ZIP_STORED) as z:
            z.writestr("default/", b"")
            z.writestr("default/arc", cut_at(big, i, n))
            z.writestr("default/arctex", textured)
            z.writestr("default/arctex.mtl", cut_at(material, i, n))
            z.writestr("default/good", cube)
    print(n)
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
    if command == "cuts":
        return cuts(sys.argv[2], int(sys.argv[3]))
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
