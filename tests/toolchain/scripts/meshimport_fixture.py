#!/usr/bin/python3
"""Surface files for the mesh corrector's imported project, and the
project's surface store as another program reads it.

  meshimport_fixture.py write DIR
      writes DIR/skull.obj (a closed icosphere of 40,962 vertices about
      (10, 10, 10), radius 4, a texture coordinate per vertex and the
      material of DIR/skull.mtl, whose diffuse map is DIR/skull.png),
      DIR/grid.obj (an open 60 x 60 grid in the z = 20 plane about
      (20, 10), 3,600 vertices: 16-bit indices) and DIR/torus.obj (a torus
      about (10, 20, 10), radii 4 and 1.5, 300 x 220 = 66,000 vertices:
      32-bit indices); prints {"skull": [vertices, triangles], ...}.
  meshimport_fixture.py dump DB FOLDER
      prints {"keys": {key: sha256 of the value}, "files": {path under
      FOLDER: sha256 of the bytes}}: LevelDB's Python binding on the closed
      database folder, and the meshes folder listed.
"""
import hashlib
import json
import math
import os
import struct
import sys
import zlib

import numpy as np

# The surface pictures' icosphere (unit vertices and faces), one subdivision
# for all the tests that draw or cut one.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "meshset",
                                "scripts"))
from surface_pictures import icosphere  # noqa: E402


def png(path, width, height, rgb):
    rows = b"".join(b"\0" + bytes(rgb[y * width:(y + 1) * width].ravel()) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def write_obj(path, points, faces, uvs=None, material=None):
    with open(path, "w") as f:
        if material:
            f.write("mtllib %s\nusemtl %s\n" % material)
        f.write("".join("v %.7f %.7f %.7f\n" % tuple(p) for p in points))
        if uvs is not None:
            f.write("".join("vt %.7f %.7f\n" % tuple(u) for u in uvs))
            f.write("".join("f %d/%d %d/%d %d/%d\n" % (a + 1, a + 1, b + 1, b + 1, c + 1, c + 1) for a, b, c in faces))
        else:
            f.write("".join("f %d %d %d\n" % (a + 1, b + 1, c + 1) for a, b, c in faces))


def write(folder):
    _, unit, faces = icosphere(6)
    skull = np.array([10.0, 10.0, 10.0]) + 4.0 * unit
    uvs = np.stack([0.5 + np.arctan2(unit[:, 1], unit[:, 0]) / (2 * math.pi), 0.5 + np.arcsin(unit[:, 2]) / math.pi], 1)
    write_obj(os.path.join(folder, "skull.obj"), skull, faces, uvs, ("skull.mtl", "bone"))
    with open(os.path.join(folder, "skull.mtl"), "w") as f:
        f.write("newmtl bone\nKd 1 1 1\nmap_Kd skull.png\n")
    texture = np.zeros((8 * 8, 3), dtype=np.uint8)
    texture[:, 0] = np.arange(64) * 4
    texture[:, 1] = 200
    texture[:, 2] = 255 - np.arange(64) * 4
    png(os.path.join(folder, "skull.png"), 8, 8, texture)

    n = 60
    i, j = np.meshgrid(np.arange(n), np.arange(n))
    grid = np.stack([16.0 + 8.0 * i.ravel() / (n - 1), 6.0 + 8.0 * j.ravel() / (n - 1), np.full(n * n, 20.0)], 1)
    cells = [(y * n + x, y * n + x + 1, (y + 1) * n + x + 1) for y in range(n - 1) for x in range(n - 1)]
    cells += [(y * n + x, (y + 1) * n + x + 1, (y + 1) * n + x) for y in range(n - 1) for x in range(n - 1)]
    write_obj(os.path.join(folder, "grid.obj"), grid, np.array(cells))

    around, tube = 300, 220
    u, v = np.meshgrid(np.arange(around) * 2 * math.pi / around, np.arange(tube) * 2 * math.pi / tube, indexing="ij")
    torus = np.stack([10.0 + (4.0 + 1.5 * np.cos(v)) * np.cos(u), 20.0 + (4.0 + 1.5 * np.cos(v)) * np.sin(u),
                      10.0 + 1.5 * np.sin(v)], -1).reshape(-1, 3)
    quads = []
    for a in range(around):
        for b in range(tube):
            p, q = a * tube + b, ((a + 1) % around) * tube + b
            r, s = ((a + 1) % around) * tube + (b + 1) % tube, a * tube + (b + 1) % tube
            quads += [(p, q, r), (p, r, s)]
    write_obj(os.path.join(folder, "torus.obj"), torus, np.array(quads))
    print(json.dumps({"skull": [len(skull), len(faces)], "grid": [len(grid), len(cells)],
                      "torus": [len(torus), len(quads)]}))


def dump(database, folder):
    import plyvel
    db = plyvel.DB(database)
    keys = {k.decode("utf-8", "replace"): hashlib.sha256(v).hexdigest() for k, v in db}
    db.close()
    files = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    print(json.dumps({"keys": keys, "files": files}, sort_keys=True))


if __name__ == "__main__":
    if sys.argv[1] == "write":
        write(sys.argv[2])
    elif sys.argv[1] == "dump":
        dump(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])
