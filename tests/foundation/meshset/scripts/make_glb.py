#!/usr/bin/python3
"""Writer of small binary glTF 2.0 files (struct and json) and of what a
reader must store from each: the expectation is computed here from the
writer's own arrays, never from the engine.

  make_glb.py CASE OUT.glb EXPECT.json

EXPECT.json: {"store": true|false, "vertices": V, "colours": bool,
"materials": bool, "layers": bool, "corners": [[x, y, z, r, g, b, u, v,
layer], ...] three per triangle (r, g, b, u, v None when absent),
"texture": null | {"images": [PNG paths], "combined": bool}}; a refused
case holds {"store": false, "reason": text the line must hold}.
"""
import io
import json
import os
import struct
import sys

import numpy as np
from PIL import Image

FLOAT, UBYTE, USHORT, UINT, SHORT = 5126, 5121, 5123, 5125, 5122


class Glb:
    def __init__(self):
        self.blob = bytearray()
        self.doc = {"asset": {"version": "2.0"}, "buffers": [], "bufferViews": [], "accessors": [],
                    "meshes": [], "nodes": [], "scenes": [{"nodes": []}], "scene": 0}

    def view(self, data, stride=None):
        while len(self.blob) % 4:
            self.blob.append(0)
        view = {"buffer": 0, "byteOffset": len(self.blob), "byteLength": len(data)}
        if stride:
            view["byteStride"] = stride
        self.blob += data
        self.doc["bufferViews"].append(view)
        return len(self.doc["bufferViews"]) - 1

    def accessor(self, array, ctype, kind, stride=None, normalized=False, count=None, offset=0):
        array = np.ascontiguousarray(array)
        data = array.tobytes()
        if stride:
            # Rows padded to the stride with bytes 0xEE, which no element may
            # read.
            width = array.itemsize * (array.shape[1] if array.ndim > 1 else 1)
            rows = [data[i * width:(i + 1) * width] + b"\xee" * (stride - width) for i in range(len(array))]
            data = b"".join(rows)
        accessor = {"bufferView": self.view(data, stride), "componentType": ctype, "type": kind,
                    "count": count if count is not None else len(array), "byteOffset": offset}
        if normalized:
            accessor["normalized"] = True
        self.doc["accessors"].append(accessor)
        return len(self.doc["accessors"]) - 1

    def mesh(self, primitives, matrix=None):
        self.doc["meshes"].append({"primitives": primitives})
        node = {"mesh": len(self.doc["meshes"]) - 1}
        if matrix is not None:
            node["matrix"] = [float(v) for v in np.asarray(matrix, dtype=float).T.reshape(-1)]
        self.doc["nodes"].append(node)
        self.doc["scenes"][0]["nodes"].append(len(self.doc["nodes"]) - 1)

    def image(self, pixels, mode):
        out = io.BytesIO()
        Image.fromarray(pixels, mode).save(out, "PNG")
        self.doc.setdefault("images", []).append({"bufferView": self.view(out.getvalue()), "mimeType": "image/png"})
        self.doc.setdefault("textures", []).append({"source": len(self.doc["images"]) - 1})
        self.doc.setdefault("materials", []).append(
            {"pbrMetallicRoughness": {"baseColorTexture": {"index": len(self.doc["textures"]) - 1}}})
        return out.getvalue()

    def plain_material(self):
        self.doc.setdefault("materials", []).append({"pbrMetallicRoughness": {}})
        return len(self.doc["materials"]) - 1

    def write(self, path):
        while len(self.blob) % 4:
            self.blob.append(0)
        self.doc["buffers"] = [{"byteLength": len(self.blob)}]
        text = json.dumps(self.doc).encode()
        text += b" " * (-len(text) % 4)
        body = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(self.blob), 0x004E4942) + \
            bytes(self.blob)
        with open(path, "wb") as f:
            f.write(struct.pack("<III", 0x46546C67, 2, 12 + len(body)) + body)


def grid(n, seed, z=0.0):
    rng = np.random.default_rng(seed)
    return (rng.random((n, 3)) * 10 - 5).astype(np.float32) + np.float32(z)


def tri_indices(n, count, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, n, size=(count, 3))


class Expect:
    def __init__(self):
        self.corners = []
        self.vertices = 0
        self.colours = False
        self.materials = False
        self.layers = False
        self.texture = None

    def part(self, positions, triangles, colours=None, uvs=None, layer=0, matrix=None):
        p = positions.astype(np.float64)
        if matrix is not None:
            p = (np.asarray(matrix, dtype=float) @ np.c_[p, np.ones(len(p))].T).T[:, :3]
        for t in triangles:
            for v in t:
                c = [int(x) for x in colours[v]] if colours is not None else [None] * 3
                uv = [float(uvs[v][0]), float(1.0 - np.float32(uvs[v][1]))] if uvs is not None else [None] * 2
                self.corners.append([float(x) for x in p[v]] + c + uv + [layer])
        self.vertices += len(positions)

    def write(self, path, store=True, reason=""):
        with open(path, "w") as f:
            if not store:
                json.dump({"store": False, "reason": reason}, f)
                return
            json.dump({"store": True, "vertices": self.vertices, "colours": self.colours,
                       "materials": self.materials, "layers": self.layers, "corners": self.corners,
                       "texture": self.texture}, f)


def build(case, out, expect_path):
    g, e = Glb(), Expect()
    folder = os.path.dirname(out)
    if case == "wide":
        # Two meshes of 40,000 vertices with 16-bit indices: 80,000 vertices
        # take 32-bit indices, the second mesh's raised by 40,000.
        for k in range(2):
            p = grid(40000, k)
            t = tri_indices(40000, 50, 10 + k)
            t[0] = [0, 39999, 20000]
            g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3")},
                     "indices": g.accessor(t.reshape(-1).astype(np.uint16), USHORT, "SCALAR")}])
            e.part(p, t)
    elif case == "int32":
        p = grid(100, 3)
        t = tri_indices(100, 30, 4)
        g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3")},
                 "indices": g.accessor(t.reshape(-1).astype(np.uint32), UINT, "SCALAR")}])
        e.part(p, t)
    elif case == "untextured_uvs":
        p = grid(20, 5)
        t = tri_indices(20, 10, 6)
        uv = np.random.default_rng(7).random((20, 2)).astype(np.float32)
        g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3"), "TEXCOORD_0": g.accessor(uv, FLOAT, "VEC2")},
                 "indices": g.accessor(t.reshape(-1).astype(np.uint8), UBYTE, "SCALAR")}])
        e.part(p, t)
    elif case in ("two_images", "one_untextured"):
        # Images of 600 x 600 and 1000 x 300: all textured, a texture of
        # 1000 x 600 x 2; one untextured mesh, the first image alone.
        rng = np.random.default_rng(8)
        a = rng.integers(0, 256, (600, 600, 3), dtype=np.uint8)
        b = rng.integers(0, 256, (300, 1000, 3), dtype=np.uint8)
        g.image(a, "RGB")
        g.image(b, "RGB")
        paths = []
        for name, pixels in (("a.png", a), ("b.png", b)):
            Image.fromarray(pixels, "RGB").save(os.path.join(folder, name))
            paths.append(os.path.join(folder, name))
        plain = g.plain_material() if case == "one_untextured" else None
        for k, material in enumerate([0, 1] + ([plain] if plain is not None else [])):
            p = grid(12, 20 + k)
            t = tri_indices(12, 6, 30 + k)
            uv = np.random.default_rng(40 + k).random((12, 2)).astype(np.float32)
            uv[0] = [0.25, 0.1]
            g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3"),
                                    "TEXCOORD_0": g.accessor(uv, FLOAT, "VEC2")},
                     "indices": g.accessor(t.reshape(-1).astype(np.uint16), USHORT, "SCALAR"),
                     "material": material}])
            e.part(p, t, uvs=uv, layer=material if plain is None else 0)
        e.materials = True
        e.layers = plain is None
        e.texture = {"images": paths, "combined": plain is None, "rgba": True}
    elif case in ("colour_vec4", "colour_float", "colour_bytes"):
        p = grid(10, 50)
        t = tri_indices(10, 5, 51)
        t[0] = [0, 1, 2]
        if case == "colour_vec4":
            c = np.full((10, 4), 0.5, np.float32)
            g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3"), "COLOR_0": g.accessor(c, FLOAT, "VEC4")},
                     "indices": g.accessor(t.reshape(-1).astype(np.uint16), USHORT, "SCALAR")}])
            e.part(p, t)
        else:
            if case == "colour_float":
                # 0.5 is 127; above 1 is full and below 0 empty, not wrapped.
                c = np.array([[0.5, 1.0, 0.0], [1.5, 2.0, -0.25]] + [[0.25, 0.75, 0.999]] * 8, np.float32)
                want = np.clip(np.trunc(c.astype(np.float32) * np.float32(255)), 0, 255).astype(int)
                accessor = g.accessor(c, FLOAT, "VEC3")
            else:
                c = np.random.default_rng(52).integers(0, 256, (10, 3), dtype=np.uint8)
                want = c.astype(int)
                accessor = g.accessor(c, UBYTE, "VEC3", stride=4, normalized=True)
            g.mesh([{"attributes": {"POSITION": g.accessor(p, FLOAT, "VEC3"), "COLOR_0": accessor},
                     "indices": g.accessor(t.reshape(-1).astype(np.uint16), USHORT, "SCALAR")}])
            e.part(p, t, colours=want)
            e.colours = True
    elif case == "primitives":
        # One mesh of three primitives: a list with 32-byte strided positions
        # and normalised 16-bit texture coordinates, a strip without indices,
        # a fan, and points that are skipped. Each primitive's material
        # decides its layer. The node's matrix places the mesh.
        rng = np.random.default_rng(60)
        pixels = [rng.integers(0, 256, (8, 8, 4), dtype=np.uint8) for _ in range(3)]
        paths = []
        for k, px in enumerate(pixels):
            g.image(px, "RGBA")
            Image.fromarray(px, "RGBA").save(os.path.join(folder, "l%d.png" % k))
            paths.append(os.path.join(folder, "l%d.png" % k))
        matrix = np.array([[0, -2, 0, 1], [1, 0, 0, 2], [0, 0, 3, -1], [0, 0, 0, 1]], float)
        prims = []
        p0 = grid(9, 61)
        t0 = tri_indices(9, 4, 62)
        uv16 = rng.integers(0, 65536, (9, 2), dtype=np.uint16)
        uv0 = (uv16.astype(np.float32) / np.float32(65535)).astype(np.float32)
        prims.append({"attributes": {"POSITION": g.accessor(p0, FLOAT, "VEC3", stride=32),
                                     "TEXCOORD_0": g.accessor(uv16, USHORT, "VEC2", normalized=True)},
                      "indices": g.accessor(t0.reshape(-1).astype(np.uint16), USHORT, "SCALAR"), "material": 2})
        e.part(p0, t0, uvs=uv0, layer=2, matrix=matrix)
        p1 = grid(6, 63)
        uv1 = rng.random((6, 2)).astype(np.float32)
        prims.append({"attributes": {"POSITION": g.accessor(p1, FLOAT, "VEC3"),
                                     "TEXCOORD_0": g.accessor(uv1, FLOAT, "VEC2")},
                      "mode": 5, "material": 0})
        strip = [[0, 1, 2], [2, 1, 3], [2, 3, 4], [4, 3, 5]]
        e.part(p1, strip, uvs=uv1, layer=0, matrix=matrix)
        p2 = grid(5, 64)
        uv2 = rng.random((5, 2)).astype(np.float32)
        fan_order = np.array([4, 0, 1, 2, 3], np.uint8)
        prims.append({"attributes": {"POSITION": g.accessor(p2, FLOAT, "VEC3"),
                                     "TEXCOORD_0": g.accessor(uv2, FLOAT, "VEC2")},
                      "indices": g.accessor(fan_order, UBYTE, "SCALAR"), "mode": 6, "material": 1})
        e.part(p2, [[4, 0, 1], [4, 1, 2], [4, 2, 3]], uvs=uv2, layer=1, matrix=matrix)
        p3 = grid(4, 65)
        prims.append({"attributes": {"POSITION": g.accessor(p3, FLOAT, "VEC3")}, "mode": 0, "material": 0})
        g.mesh(prims, matrix)
        e.materials = True
        e.layers = True
        e.texture = {"images": paths, "combined": True, "rgba": True}
    elif case.startswith("bad_"):
        p = grid(10, 70)
        t = tri_indices(10, 4, 71)
        reasons = {
            "bad_outside": "outside its buffer",
            "bad_index": "an index names a vertex past",
            "bad_count": "outside its buffer",
            "bad_intpos": "positions are not three floats",
            "bad_nosource": "its first texture names no image",
        }
        attributes = {"POSITION": g.accessor(p, FLOAT, "VEC3")}
        indices = t.reshape(-1).astype(np.uint16)
        if case == "bad_index":
            indices[5] = 10
        index = g.accessor(indices, USHORT, "SCALAR")
        if case == "bad_outside":
            g.doc["accessors"][index]["byteOffset"] = 8
        if case == "bad_count":
            g.doc["accessors"][attributes["POSITION"]]["count"] = 2 ** 31
        if case == "bad_intpos":
            attributes["POSITION"] = g.accessor(p.astype(np.int16), SHORT, "VEC3")
        primitive = {"attributes": attributes, "indices": index}
        if case == "bad_nosource":
            g.image(np.zeros((4, 4, 3), np.uint8), "RGB")
            del g.doc["textures"][0]["source"]
            primitive["material"] = 0
        g.mesh([primitive])
        g.write(out)
        e.write(expect_path, store=False, reason=reasons[case])
        return
    else:
        raise SystemExit("unknown case " + case)
    g.write(out)
    e.write(expect_path)


if __name__ == "__main__":
    build(sys.argv[1], sys.argv[2], sys.argv[3])
