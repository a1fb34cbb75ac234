#!/usr/bin/python3
"""Structures of a project written as the store and the cache hold them, and
a numpy model of how the structure manager draws them.

  structure_scene.py store SPEC OUT
      SPEC (JSON): {"db": folder, "cache": folder, "experiment": "default",
      "structures": [{"name", "seed", "chains", "residues", "atoms",
      "where": "embedded"|"cache"|"both"|"none"|"transform-only"|"bulk",
      "count": n (a "bulk" cache file: one chain of n equal atoms),
      "embeddedCut": n, "cacheCut": n (bytes kept), "bogusCache": bool}]}
      writes with plyvel the "<exp>::pdb::<name>" keys (16 float32), the
      "<exp>::embeddedPDBs::<name>" records and "<name>.bin" cache files
      (struct, little-endian) and prints to OUT the structures as JSON. A
      "both" structure's cache copy has its coordinates shifted by 1000 so
      that the copy read shows in what is drawn.
  structure_scene.py model INPUT
      INPUT (JSON): the structures as above (in load order) and the frame's
      parameters; prints the vertices, sphere and tube indices and the pick
      objects' placements as JSON.
  structure_scene.py picture INPUT
      INPUT (JSON): "eye", "target", "up", "fov" (degrees), "size" (pixels)
      and "pdb" (a file gemmi reads: every atom a sphere of radius 0.3 x its
      element's size factor, both scaled by "scale" about the origin, then
      moved by "offset"); prints {"mask": rows of
      "0"/"1" from the bottom row up, a pixel 1 when the ray through its
      centre meets a sphere, "centres": [x, y] window pixels of each
      sphere's centre}
  structure_scene.py chains
      the chain colours of every two-byte chain identifier, as
      "a b red green blue" lines.
"""
import json
import random
import struct
import sys

import numpy as np

ELEMENTS = [
    (b"C ", 35, 35, 35, 0.85), (b"N ", 135, 200, 255, 0.775), (b"O ", 255, 13, 13, 0.76),
    (b"S ", 255, 255, 48, 0.9), (b"H ", 255, 255, 255, 0.6), (b"ZN", 125, 128, 176, 0.9),
    (b"  ", 0, 204, 0, 0.9),
]
RESIDUES = [b"ALA", b"GLY", b"SER", b"HOH", b"ZN "]


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def atom_bytes(a):
    return (u32(1) + a["name"].encode("latin-1") + a["res"].encode("latin-1") +
            struct.pack("<qq", a["serial"], a["seq"]) + struct.pack("<fff", a["x"], a["y"], a["z"]) +
            a["chain"].encode("latin-1") + u32(1) + a["elem"].encode("latin-1") +
            struct.pack("<IIIf", a["r"], a["g"], a["b"], a["radius"]))


def bond_bytes(first, second):
    return u32(1) + atom_bytes(first) + atom_bytes(second)


def structure_bytes(s):
    out = u32(1) + i32(len(s["name"])) + s["name"].encode("latin-1") + i32(len(s["chains"]))
    for c in s["chains"]:
        atoms = [a for r in c["residues"] for a in r["atoms"]]
        out += u32(1) + c["id"].encode("latin-1") + i32(len(atoms)) + b"".join(atom_bytes(a) for a in atoms)
        out += i32(len(c["residues"]))
        for r in c["residues"]:
            out += u32(1) + r["name"].encode("latin-1") + struct.pack("<q", r["seq"])
            out += i32(len(r["bonds"])) + b"".join(bond_bytes(r["atoms"][i], r["atoms"][j]) for i, j in r["bonds"])
            out += i32(len(r["atoms"])) + b"".join(atom_bytes(a) for a in r["atoms"])
    out += i32(len(s["bonds"])) + b"".join(bond_bytes(f, t) for f, t in s["bonds"])
    return out


def f32(v):
    return float(np.float32(v))


def make_structure(spec):
    rng = random.Random(spec["seed"])
    chains = []
    serial = 1
    for c in range(spec["chains"]):
        cid = chr(ord("A") + c) + " "
        residues = []
        for r in range(spec["residues"]):
            name = rng.choice(RESIDUES).decode()
            atoms = []
            for k in range(spec["atoms"]):
                elem, red, green, blue, radius = rng.choice(ELEMENTS)
                atoms.append(dict(name=" C%d " % (k % 10), res=name, serial=serial, seq=r + 1,
                                  x=f32(rng.uniform(-20, 20)), y=f32(rng.uniform(-20, 20)),
                                  z=f32(rng.uniform(-20, 20)), chain=cid, elem=elem.decode(), r=red, g=green,
                                  b=blue, radius=f32(radius)))
                serial += 1
            bonds = [(k, k + 1) for k in range(len(atoms) - 1)]
            residues.append(dict(name=name, seq=r + 1, atoms=atoms, bonds=bonds))
        chains.append(dict(id=cid, residues=residues))
    every = [a for c in chains for r in c["residues"] for a in r["atoms"]]
    bonds = []
    for _ in range(spec.get("structureBonds", 3)):
        if len(every) > 1:
            bonds.append((rng.choice(every), rng.choice(every)))
    return dict(name="", chains=chains, bonds=bonds)


def shifted(s, by):
    copy = json.loads(json.dumps(s))
    for c in copy["chains"]:
        for r in c["residues"]:
            for a in r["atoms"]:
                a["x"] = f32(a["x"] + by)
    copy["bonds"] = [tuple(dict(a, x=f32(a["x"] + by)) for a in pair) for pair in s["bonds"]]
    return copy


def store(spec_path, out_path):
    import plyvel
    spec = json.load(open(spec_path))
    exp = spec.get("experiment", "default")
    db = plyvel.DB(spec["db"], create_if_missing=True)
    shown = []
    for s in spec["structures"]:
        name = s["name"]
        where = s["where"]
        db.put((exp + "::pdb::" + name).encode(), struct.pack("<16f", *range(16)))
        if where == "bulk":
            # One chain of that many equal atoms, no residues: the record of
            # a large structure without the time to make a varied one.
            atom = dict(name=" CA ", res="ALA", serial=1, seq=1, x=1.0, y=2.0, z=3.0, chain="A ", elem="C ",
                        r=35, g=35, b=35, radius=f32(0.85))
            data = (u32(1) + i32(0) + i32(1) + u32(1) + b"A " + i32(s["count"]) + atom_bytes(atom) * s["count"] +
                    i32(0) + i32(0))
            with open(spec["cache"] + "/" + name + ".bin", "wb") as f:
                f.write(data)
            shown.append(dict(name=name, where=where))
            continue
        structure = make_structure(s)
        if where in ("embedded", "both"):
            data = structure_bytes(structure)
            if "embeddedCut" in s:
                data = data[:s["embeddedCut"]]
            db.put((exp + "::embeddedPDBs::" + name).encode(), data)
        if where in ("cache", "both"):
            data = structure_bytes(shifted(structure, 1000.0) if where == "both" else structure)
            if "cacheCut" in s:
                data = data[:s["cacheCut"]]
            with open(spec["cache"] + "/" + name + ".bin", "wb") as f:
                f.write(data)
        shown.append(dict(name=name, where=where, structure=structure,
                          size=len(structure_bytes(structure))))
    db.close()
    json.dump(shown, open(out_path, "w"))


def chain_colour(a, b):
    # Blank counts as "1"; both as signed 8-bit; unsigned 32-bit products.
    a = np.where(a == 32, 49, a).astype(np.int8).astype(np.int32).astype(np.uint32)
    b = np.where(b == 32, 49, b).astype(np.int8).astype(np.int32).astype(np.uint32)
    with np.errstate(over="ignore"):
        red = (b * a * a) % np.uint32(255)
        green = ((b * b * a) >> np.uint32(1)) % np.uint32(255)
        blue = (((a * a) >> np.uint32(1)) * b) % np.uint32(255)
    return red, green, blue


def chains():
    a, b = np.meshgrid(np.arange(256, dtype=np.uint32), np.arange(256, dtype=np.uint32), indexing="ij")
    a = a.ravel()
    b = b.ravel()
    red, green, blue = chain_colour(a, b)
    for row in zip(a, b, red, green, blue):
        print(*[int(v) for v in row])


def model(input_path):
    inp = json.load(open(input_path))
    M = np.array(inp["M"], dtype=np.float32).reshape(4, 4).T  # column-major in, numpy rows out
    T = np.array(inp["transform"], dtype=np.float32).reshape(4, 4).T
    G = np.array(inp["projectMatrix"], dtype=np.float32).reshape(4, 4).T
    scale = np.float32(inp["projectScale"])
    head = np.array(inp["head"], dtype=np.float32)
    k = np.float32(0.57735)
    s = np.float32(np.linalg.norm(((M @ T) @ np.array([k, k, k, 0], dtype=np.float32))[:3]))
    e = np.float32(scale * s)
    cull = np.float32(s * np.float32(180.0))
    chain_colouring = inp["chainColoring"]
    interaction = inp["interaction"]
    large = inp["large"]
    vertices = []
    spheres = []
    tubes = []

    def colour(a):
        if chain_colouring:
            c = [ord(ch) for ch in a["chain"]]
            r, g, b = chain_colour(np.array([c[0]], dtype=np.uint32), np.array([c[1]], dtype=np.uint32))
            return [int(r[0]), int(g[0]), int(b[0])]
        return [a["r"], a["g"], a["b"]]

    def drawn(a):
        return (M @ np.array([a["x"], a["y"], a["z"], 1], dtype=np.float32))[:3]

    pending = []

    def add(p, size, c):
        pending.append((p, size, c))

    def end(with_tubes):
        start = len(vertices)
        for p, size, c in pending:
            vertices.append(dict(p=[float(v) for v in p], size=float(size), c=list(c) + [255]))
        n = len(pending)
        if with_tubes:
            for i in range(n - 1):
                tubes.extend([start + i, start + i + 1])
        spheres.extend(range(start, start + n))
        pending.clear()

    def bond(first, second):
        p1 = drawn(first)
        p2 = drawn(second)
        if large and np.float32(np.linalg.norm(head - p1)) >= cull:
            return
        size = np.float32(e * np.float32(0.1))
        add(p2, size, colour(second))
        add(p1, size, colour(first))
        end(True)

    atom_scale = np.float32(0.3)
    placements = []
    room = G @ M
    for index, s_ in enumerate(inp["structures"]):
        st = s_["structure"]
        focus = inp.get("focus", {}).get(str(index))
        if interaction and focus is not None:
            residue = st["chains"][focus["chain"]]["residues"][focus["residue"]]
            for i, j in residue["bonds"]:
                bond(residue["atoms"][i], residue["atoms"][j])
            for a in residue["atoms"]:
                add(drawn(a), e * np.float32(a["radius"]) * atom_scale * np.float32(1.5), colour(a))
            for c in st["chains"]:
                for r in c["residues"]:
                    for a in r["atoms"]:
                        add(drawn(a), e * np.float32(a["radius"]) * atom_scale * np.float32(0.25), [100, 100, 100])
            end(False)
            continue
        for c in st["chains"]:
            for r in c["residues"]:
                for i, j in r["bonds"]:
                    bond(r["atoms"][i], r["atoms"][j])
                if interaction:
                    for a in r["atoms"]:
                        pose = room.copy()
                        pose[:, 3] = room @ np.array([a["x"], a["y"], a["z"], 1], dtype=np.float32)
                        placements.append(dict(
                            scale=float(np.float32(a["radius"]) * np.float32(4) * e * atom_scale),
                            position=[float(v) for v in pose[:3, 3]],
                            rotation=[float(v) for v in pose[:3, :3].T.ravel()]))
            for r in c["residues"]:
                for a in r["atoms"]:
                    add(drawn(a), e * np.float32(a["radius"]) * atom_scale, colour(a))
            end(False)
        for first, second in st["bonds"]:
            bond(first, second)
    print(json.dumps(dict(vertices=vertices, spheres=spheres, tubes=tubes, placements=placements,
                          s=float(s), e=float(e))))


def camera(inp):
    eye, target, up = (np.array(inp[k], dtype=float) for k in ("eye", "target", "up"))
    f = target - eye
    f /= np.linalg.norm(f)
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    t = 1.0 / np.tan(np.radians(inp["fov"]) / 2.0)
    return eye, f, s, u, t


def picture(input_path):
    inp = json.load(open(input_path))
    eye, f, s, u, t = camera(inp)
    size = inp["size"]
    centres = (np.arange(size) + 0.5) / size * 2.0 - 1.0
    ny, nx = np.meshgrid(centres, centres, indexing="ij")  # rows from the bottom up
    rays = f[None, None, :] + (nx / t)[..., None] * s[None, None, :] + (ny / t)[..., None] * u[None, None, :]
    rays /= np.linalg.norm(rays, axis=2)[..., None]
    import gemmi
    factors = {"C": 0.85, "N": 0.775, "O": 0.76, "H": 0.6, "S": 0.9, "Zn": 0.9}
    structure = gemmi.read_structure(inp["pdb"])
    scale = inp["scale"]
    offset = np.array(inp["offset"], dtype=float)
    spheres = []
    for chain in structure[0]:
        for residue in chain:
            for atom in residue:
                centre = scale * np.array([atom.pos.x, atom.pos.y, atom.pos.z]) + offset
                spheres.append((*centre, scale * 0.3 * factors.get(atom.element.name, 0.9)))
    mask = np.zeros((size, size), dtype=bool)
    projected = []
    for x, y, z, r in spheres:
        d = np.array([x, y, z]) - eye
        along = rays @ d
        # The squared distance of the centre from each ray.
        closest = (d @ d) - along * along
        mask |= (along > 0) & (closest < r * r)
        ahead = d @ f
        projected.append([(t * (d @ s) / ahead + 1.0) / 2.0 * size, (t * (d @ u) / ahead + 1.0) / 2.0 * size])
    rows = ["".join("1" if v else "0" for v in row) for row in mask]
    print(json.dumps(dict(mask=rows, centres=projected)))


if __name__ == "__main__":
    if sys.argv[1] == "store":
        store(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "model":
        model(sys.argv[2])
    elif sys.argv[1] == "picture":
        picture(sys.argv[2])
    elif sys.argv[1] == "chains":
        chains()
    else:
        sys.exit("unknown command " + sys.argv[1])
