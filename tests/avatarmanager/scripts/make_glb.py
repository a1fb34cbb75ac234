#!/usr/bin/python3
"""Avatar fixtures written from the glTF 2.0 format (struct, json, numpy, PIL).

usage: make_glb.py FOLDER
       make_glb.py --large FOLDER   (only large.glb: a head of 30,000
                                     vertices, seven targets, normals,
                                     texture coordinates and a 512 x 512
                                     texture, about 5 MB, for the bench)
       make_glb.py --draw FOLDER    (only the drawing fixtures, below)

Drawing fixtures (indexed triangles, one-colour 1 x 1 textures, no normals
so that they draw unlit in their texture's colour):
  drawseven.glb  "Wolf3D_Head" (seven targets, the last one sparse without a
              view; red), "Wolf3D_Hands" (blue, never drawn), "Wolf3D_Teeth"
              (a target of its own, drawn undeformed; green) under a matrix
              node with the child "Wolf3D_Body" (yellow), and two BLEND
              meshes, the second in front of the head (white, alpha 128).
  headseven.glb  the head alone, lopsided, grey (128, 128, 128); each target
              in a view of its own.
  headother.glb  a head with three targets (the other layout), grey.

Writes into FOLDER:
  seven.glb   "Wolf3D_Head" (seven POSITION morph targets, the last one a
              sparse accessor without a view), "Wolf3D_Hands" (interleaved
              view with a stride), "Wolf3D_Body" (a sparse accessor on a view,
              at an offset into it), a BLEND mesh; TRS and matrix nodes; a PNG
              in a buffer view and one in a data URI.
  three.glb   a head with three morph targets and one texture.
  refused/*.glb  models that must be refused, one fault each; the name says
              which ("external-buffer", "external-image", "image-too-large",
              "sparse-index-past-count", "accessor-past-view",
              "view-past-buffer", "bad-index-type", "texture-without-image",
              "mode-7", "index-past-vertices", "node-circle", "two-parents",
              "length-field", "version-1").
  expect.json {"seven.glb": {"views": [{"view", "target", "hex"}],
              "textures": [{"width", "height", "rgba": hex}], "flag"}, ...}
              The views as the GPU must hold them: each view's bytes with the
              first sparse accessor on it applied at byteOffset + index x
              stride, then one view per view-less sparse accessor (count x 3
              float32 zeros with its entries applied), numbered after the
              file's views in accessor order. Textures as PIL decodes them.
"""
import base64
import copy
import io
import json
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

ARRAY, ELEMENT = 34962, 34963
FLOAT, U8, U16, U32 = 5126, 5121, 5123, 5125


class Builder:
    def __init__(self):
        self.bin = bytearray()
        self.views = []
        self.accessors = []
        self.gltf = {"asset": {"version": "2.0"}}

    def view(self, data, target=None, stride=None):
        while len(self.bin) % 4:
            self.bin.append(0)
        v = {"buffer": 0, "byteOffset": len(self.bin), "byteLength": len(data)}
        if target:
            v["target"] = target
        if stride:
            v["byteStride"] = stride
        self.bin += data
        self.views.append(v)
        return len(self.views) - 1

    def accessor(self, view, ctype, count, kind, offset=0, sparse=None):
        a = {"componentType": ctype, "count": count, "type": kind}
        if view is not None:
            a["bufferView"] = view
            if offset:
                a["byteOffset"] = offset
        if sparse is not None:
            a["sparse"] = sparse
        self.accessors.append(a)
        return len(self.accessors) - 1

    def sparse(self, indices, values, itype):
        dtype = {U8: np.uint8, U16: np.uint16, U32: np.uint32}[itype]
        iv = self.view(np.asarray(indices, dtype=dtype).tobytes())
        vv = self.view(np.asarray(values, dtype=np.float32).tobytes())
        return {"count": len(indices), "indices": {"bufferView": iv, "componentType": itype},
                "values": {"bufferView": vv}}

    def glb(self):
        while len(self.bin) % 4:
            self.bin.append(0)
        g = dict(self.gltf)
        g["buffers"] = [{"byteLength": len(self.bin)}]
        g["bufferViews"] = self.views
        g["accessors"] = self.accessors
        return pack(g, bytes(self.bin))


def pack(gltf, binary):
    text = json.dumps(gltf).encode()
    text += b" " * (-len(text) % 4)
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text
    if binary is not None:
        chunks += struct.pack("<II", len(binary), 0x004E4942) + binary
    return struct.pack("<4sII", b"glTF", 2, 12 + len(chunks)) + chunks


def png(width, height, mode, seed):
    rng = np.random.default_rng(seed)
    channels = {"RGB": 3, "RGBA": 4}[mode]
    pixels = rng.integers(0, 256, size=(height, width, channels), dtype=np.uint8)
    out = io.BytesIO()
    Image.fromarray(pixels, mode).save(out, format="PNG")
    return out.getvalue()


def positions(count, seed):
    return np.random.default_rng(seed).uniform(-1, 1, size=(count, 3)).astype(np.float32)


def seven():
    b = Builder()
    meshes, nodes = [], []
    # The head: four vertices, two triangles, seven targets.
    head = b.accessor(b.view(positions(4, 1).tobytes(), ARRAY), FLOAT, 4, "VEC3")
    indices = b.accessor(b.view(np.array([0, 1, 2, 0, 2, 3], np.uint16).tobytes(), ELEMENT), U16, 6, "SCALAR")
    targets = []
    for t in range(6):
        targets.append({"POSITION": b.accessor(b.view(positions(4, 10 + t).tobytes(), ARRAY), FLOAT, 4, "VEC3")})
    last = b.accessor(None, FLOAT, 4, "VEC3",
                      sparse=b.sparse([1, 3], positions(2, 20), U8))
    targets.append({"POSITION": last})
    meshes.append({"name": "Wolf3D_Head", "primitives": [{"attributes": {"POSITION": head}, "indices": indices,
                                                          "targets": targets, "material": 0}],
                   "extras": {"targetNames": ["mouthOpen", "mouthSmile", "eyesClosed", "mouthShrugLower",
                                              "browInnerUp", "browOuterUpLeft", "browOuterUpRight"]}})
    # The hands: position and normal interleaved in one view, 24 bytes apart.
    inter = np.concatenate([positions(3, 30), positions(3, 31)], axis=1).astype(np.float32)
    hv = b.view(inter.tobytes(), ARRAY, stride=24)
    uv = b.accessor(b.view(np.random.default_rng(32).uniform(0, 1, (3, 2)).astype(np.float32).tobytes(), ARRAY),
                    FLOAT, 3, "VEC2")
    meshes.append({"name": "Wolf3D_Hands", "primitives": [{"attributes": {
        "POSITION": b.accessor(hv, FLOAT, 3, "VEC3"), "NORMAL": b.accessor(hv, FLOAT, 3, "VEC3", offset=12),
        "TEXCOORD_0": uv}, "material": 1}]})
    # The body: its positions start one element into their view and carry
    # sparse entries (32-bit indices) on top.
    bv = b.view(positions(6, 40).tobytes(), ARRAY)
    body = b.accessor(bv, FLOAT, 5, "VEC3", offset=12, sparse=b.sparse([0, 4, 2], positions(3, 41), U32))
    meshes.append({"name": "Wolf3D_Body", "primitives": [{"attributes": {"POSITION": body}}]})
    # A see-through mesh.
    blend = b.accessor(b.view(positions(3, 50).tobytes(), ARRAY), FLOAT, 3, "VEC3")
    meshes.append({"name": "Wolf3D_Glasses", "primitives": [{"attributes": {"POSITION": blend}, "material": 2}]})
    image_view = b.view(png(5, 3, "RGB", 60))
    data_uri = "data:image/png;base64," + base64.b64encode(png(4, 4, "RGBA", 61)).decode()
    b.gltf["images"] = [{"bufferView": image_view, "mimeType": "image/png"}, {"uri": data_uri}]
    b.gltf["samplers"] = [{"magFilter": 9729, "minFilter": 9729}]
    b.gltf["textures"] = [{"source": 0, "sampler": 0}, {"source": 1, "sampler": 0}]
    b.gltf["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}},
                           {"pbrMetallicRoughness": {"baseColorTexture": {"index": 1}}},
                           {"alphaMode": "BLEND", "pbrMetallicRoughness": {"baseColorFactor": [1, 1, 1, 0.5]}}]
    nodes.append({"name": "Head", "mesh": 0, "translation": [0, 0.1, 1.6], "rotation": [0, 0, 0.3826834, 0.9238795],
                  "scale": [1, 1, 1]})
    nodes.append({"name": "Hands", "mesh": 1, "matrix": [1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0.2, 0, 1.2, 1]})
    nodes.append({"name": "Body", "mesh": 2, "children": [3]})
    nodes.append({"name": "Glasses", "mesh": 3, "translation": [0, 0.05, 0]})
    b.gltf["meshes"] = meshes
    b.gltf["nodes"] = nodes
    b.gltf["scenes"] = [{"nodes": [0, 1, 2]}]
    b.gltf["scene"] = 0
    return b


def three():
    b = Builder()
    head = b.accessor(b.view(positions(3, 70).tobytes(), ARRAY), FLOAT, 3, "VEC3")
    targets = [{"POSITION": b.accessor(b.view(positions(3, 71 + t).tobytes(), ARRAY), FLOAT, 3, "VEC3")}
               for t in range(3)]
    b.gltf["meshes"] = [{"name": "Wolf3D_Head", "primitives": [{"attributes": {"POSITION": head},
                                                                "targets": targets, "material": 0}]}]
    b.gltf["images"] = [{"bufferView": b.view(png(3, 2, "RGBA", 80)), "mimeType": "image/png"}]
    b.gltf["textures"] = [{"source": 0}]
    b.gltf["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    b.gltf["nodes"] = [{"mesh": 0}]
    b.gltf["scenes"] = [{"nodes": [0]}]
    return b


def expected_views(b):
    """The numpy model of what each GL buffer holds."""
    binary = bytes(b.bin)
    out = []

    def element(a):
        return {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}[a["type"]] * {FLOAT: 4, U8: 1, U16: 2, U32: 4}[
            a["componentType"]]

    def raw(view):
        v = b.views[view]
        return bytearray(binary[v["byteOffset"]:v["byteOffset"] + v["byteLength"]])

    def entries(a):
        s = a["sparse"]
        it = {U8: np.uint8, U16: np.uint16, U32: np.uint32}[s["indices"]["componentType"]]
        idx = np.frombuffer(bytes(raw(s["indices"]["bufferView"])), dtype=it)[:s["count"]]
        vals = bytes(raw(s["values"]["bufferView"]))
        size = element(a)
        return [(int(i), vals[k * size:(k + 1) * size]) for k, i in enumerate(idx)]

    for i, v in enumerate(b.views):
        data = raw(i)
        sparse = [a for a in b.accessors if a.get("bufferView") == i and "sparse" in a]
        if sparse:
            a = sparse[0]
            stride = v.get("byteStride", element(a))
            for index, value in entries(a):
                at = a.get("byteOffset", 0) + index * stride
                data[at:at + len(value)] = value
        out.append({"view": i, "target": v.get("target", 0), "hex": bytes(data).hex()})
    extra = len(b.views)
    for a in b.accessors:
        if "bufferView" in a or "sparse" not in a:
            continue
        values = np.zeros((a["count"], 3), dtype=np.float32)
        for index, value in entries(a):
            values[index] = np.frombuffer(value, dtype=np.float32)
        out.append({"view": extra, "target": ARRAY, "hex": values.tobytes().hex()})
        extra += 1
    return out


def textures(b):
    out = []
    for t in b.gltf.get("textures", []):
        image = b.gltf["images"][t["source"]]
        if "uri" in image:
            data = base64.b64decode(image["uri"].split(",", 1)[1])
        else:
            v = b.views[image["bufferView"]]
            data = bytes(b.bin[v["byteOffset"]:v["byteOffset"] + v["byteLength"]])
        picture = Image.open(io.BytesIO(data)).convert("RGBA")
        out.append({"width": picture.width, "height": picture.height, "rgba": picture.tobytes().hex()})
    return out


def first_targets(b):
    return len(b.gltf["meshes"][0]["primitives"][0].get("targets", []))


def refused(base):
    """One fault each, on copies of the seven-target model."""
    out = {}

    def variant(name, change):
        b = copy.deepcopy(base)
        change(b)
        out[name] = b.glb()

    b_ext = copy.deepcopy(base)
    glb = b_ext.glb()
    gltf = json.loads(glb[20:20 + struct.unpack("<I", glb[12:16])[0]])
    gltf["buffers"].append({"byteLength": 16, "uri": "../../etc/passwd"})
    gltf["bufferViews"].append({"buffer": 1, "byteLength": 16})
    out["external-buffer"] = pack(gltf, bytes(b_ext.bin))

    def external_image(b):
        b.gltf["images"][1] = {"uri": "secret.png"}
    variant("external-image", external_image)

    def too_large(b):
        data = bytearray(png(4, 4, "RGB", 90))
        # IHDR starts at byte 8: length, "IHDR", width, height, ...; its CRC
        # covers the type and the data.
        data[16:24] = struct.pack(">II", 9000, 9000)
        data[29:33] = struct.pack(">I", zlib.crc32(bytes(data[12:29])) & 0xFFFFFFFF)
        b.gltf["images"][1] = {"uri": "data:image/png;base64," + base64.b64encode(bytes(data)).decode()}
    variant("image-too-large", too_large)

    def sparse_index(b):
        body = [a for a in b.accessors if a.get("bufferView") is not None and "sparse" in a][0]
        iv = b.views[body["sparse"]["indices"]["bufferView"]]
        b.bin[iv["byteOffset"]:iv["byteOffset"] + 4] = struct.pack("<I", 5)
    variant("sparse-index-past-count", sparse_index)

    def accessor_offset(b):
        b.accessors[0]["byteOffset"] = 4
    variant("accessor-past-view", accessor_offset)

    def view_length(b):
        b.views[0]["byteLength"] = len(b.bin) + 4
    variant("view-past-buffer", view_length)

    def index_type(b):
        body = [a for a in b.accessors if "sparse" in a][0]
        body["sparse"]["indices"]["componentType"] = FLOAT
    variant("bad-index-type", index_type)

    def texture_source(b):
        b.gltf["textures"][1]["source"] = 7
    variant("texture-without-image", texture_source)

    def mode_7(b):
        b.gltf["meshes"][0]["primitives"][0]["mode"] = 7
    variant("mode-7", mode_7)

    def index_past_vertices(b):
        v = b.views[b.accessors[b.gltf["meshes"][0]["primitives"][0]["indices"]]["bufferView"]]
        b.bin[v["byteOffset"] + 2:v["byteOffset"] + 4] = struct.pack("<H", 9)
    variant("index-past-vertices", index_past_vertices)

    def node_circle(b):
        b.gltf["nodes"][3]["children"] = [2]
        b.gltf["scenes"][0]["nodes"] = [0, 1]
    variant("node-circle", node_circle)

    def two_parents(b):
        b.gltf["nodes"][0]["children"] = [3]
    variant("two-parents", two_parents)

    glb = base.glb()
    out["length-field"] = glb[:8] + struct.pack("<I", len(glb) + 8) + glb[12:]
    out["version-1"] = glb[:4] + struct.pack("<I", 1) + glb[8:]
    return out


def large():
    b = Builder()
    n = 30000
    rng = np.random.default_rng(100)
    pos = b.accessor(b.view(positions(n, 101).tobytes(), ARRAY), FLOAT, n, "VEC3")
    nor = b.accessor(b.view(positions(n, 102).tobytes(), ARRAY), FLOAT, n, "VEC3")
    uv = b.accessor(b.view(rng.uniform(0, 1, (n, 2)).astype(np.float32).tobytes(), ARRAY), FLOAT, n, "VEC2")
    tris = rng.integers(0, n, size=(2 * n, 3), dtype=np.uint16)
    idx = b.accessor(b.view(tris.tobytes(), ELEMENT), U16, tris.size, "SCALAR")
    targets = [{"POSITION": b.accessor(b.view(positions(n, 110 + t).tobytes(), ARRAY), FLOAT, n, "VEC3")}
               for t in range(7)]
    b.gltf["meshes"] = [{"name": "Wolf3D_Head", "primitives": [{"attributes": {"POSITION": pos, "NORMAL": nor,
                                                                               "TEXCOORD_0": uv},
                                                                "indices": idx, "targets": targets, "material": 0}]}]
    b.gltf["images"] = [{"bufferView": b.view(png(512, 512, "RGB", 120)), "mimeType": "image/png"}]
    b.gltf["textures"] = [{"source": 0}]
    b.gltf["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    b.gltf["nodes"] = [{"mesh": 0}]
    b.gltf["scenes"] = [{"nodes": [0]}]
    return b


def solid_png(rgba):
    out = io.BytesIO()
    Image.fromarray(np.array([[rgba]], np.uint8), "RGBA").save(out, format="PNG")
    return out.getvalue()


def quad(b, x0, x1, y0, y1, z=0.0):
    p = np.array([[x0, y0, z], [x1, y0, z], [x1, y1, z], [x0, y1, z]], np.float32)
    pos = b.accessor(b.view(p.tobytes(), ARRAY), FLOAT, 4, "VEC3")
    idx = b.accessor(b.view(np.array([0, 1, 2, 0, 2, 3], np.uint16).tobytes(), ELEMENT), U16, 6, "SCALAR")
    return pos, idx


def head_targets(b, count, sparse_last):
    """Target 0 lifts one top corner by 0.15 (the open mouth); the others
    move the corners a little, each differently."""
    targets = []
    for t in range(count):
        if t == 0:
            offsets = np.array([[0, 0, 0], [0, 0, 0], [0, 0.15, 0], [0, 0, 0]], np.float32)
        else:
            offsets = np.random.default_rng(200 + t).uniform(-0.04, 0.04, size=(4, 3)).astype(np.float32)
        if sparse_last and t == count - 1:
            a = b.accessor(None, FLOAT, 4, "VEC3", sparse=b.sparse([0, 2], offsets[[0, 2]], U8))
        else:
            a = b.accessor(b.view(offsets.tobytes(), ARRAY), FLOAT, 4, "VEC3")
        targets.append({"POSITION": a})
    return targets


def textured(b, colours):
    b.gltf["images"] = [{"bufferView": b.view(solid_png(c)), "mimeType": "image/png"} for c in colours]
    b.gltf["textures"] = [{"source": i} for i in range(len(colours))]


def draw_seven():
    b = Builder()
    meshes = []
    pos, idx = quad(b, -0.2, 0.2, 0.55, 0.85)
    meshes.append({"name": "Wolf3D_Head", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                          "targets": head_targets(b, 7, True), "material": 0}]})
    pos, idx = quad(b, 0.3, 0.5, 0.5, 0.7)
    meshes.append({"name": "Wolf3D_Hands", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                           "material": 1}]})
    pos, idx = quad(b, -0.1, 0.1, -0.1, 0.1)
    lift = b.accessor(b.view(np.full((4, 3), 0.3, np.float32).tobytes(), ARRAY), FLOAT, 4, "VEC3")
    meshes.append({"name": "Wolf3D_Teeth", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                           "targets": [{"POSITION": lift}], "material": 2}]})
    pos, idx = quad(b, -0.15, 0.15, -0.1, 0.1)
    meshes.append({"name": "Wolf3D_Body", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                          "material": 3}]})
    pos, idx = quad(b, 0.25, 0.45, 0.8, 0.95)
    meshes.append({"name": "Wolf3D_Glasses1", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                              "material": 4}]})
    pos, idx = quad(b, -0.05, 0.3, 0.6, 0.75, z=-0.2)
    meshes.append({"name": "Wolf3D_Glasses2", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                              "material": 4}]})
    textured(b, [(255, 0, 0, 255), (0, 0, 255, 255), (0, 255, 0, 255), (255, 255, 0, 255), (255, 255, 255, 128)])
    b.gltf["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": i}}} for i in range(4)]
    b.gltf["materials"].append({"alphaMode": "BLEND", "pbrMetallicRoughness": {"baseColorTexture": {"index": 4}}})
    b.gltf["meshes"] = meshes
    b.gltf["nodes"] = [
        {"mesh": 0, "translation": [0, 0, 0.1], "rotation": [0, 0, 0.0871557, 0.9961947]},
        {"mesh": 1},
        {"mesh": 2, "matrix": [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.35, 0.5, 0, 1], "children": [3]},
        {"mesh": 3, "translation": [0.35, -0.15, 0], "scale": [1.5, 1, 1]},
        {"mesh": 4},
        {"mesh": 5},
    ]
    b.gltf["scenes"] = [{"nodes": [5]}, {"nodes": [0, 1, 2, 4, 5]}]
    b.gltf["scene"] = 1
    return b


def draw_head(count):
    b = Builder()
    # Lopsided, so that a mirror image differs from the picture.
    pos, idx = quad(b, -0.25, 0.1, 0.55, 0.85)
    b.gltf["meshes"] = [{"name": "Wolf3D_Head", "primitives": [{"attributes": {"POSITION": pos}, "indices": idx,
                                                                "targets": head_targets(b, count, False),
                                                                "material": 0}]}]
    textured(b, [(128, 128, 128, 255)])
    b.gltf["materials"] = [{"pbrMetallicRoughness": {"baseColorTexture": {"index": 0}}}]
    b.gltf["nodes"] = [{"mesh": 0}]
    b.gltf["scenes"] = [{"nodes": [0]}]
    return b


def main():
    if sys.argv[1] == "--draw":
        os.makedirs(sys.argv[2], exist_ok=True)
        for name, b in (("drawseven.glb", draw_seven()), ("headseven.glb", draw_head(7)),
                        ("headother.glb", draw_head(3))):
            with open(os.path.join(sys.argv[2], name), "wb") as f:
                f.write(b.glb())
        return
    if sys.argv[1] == "--large":
        os.makedirs(sys.argv[2], exist_ok=True)
        with open(os.path.join(sys.argv[2], "large.glb"), "wb") as f:
            f.write(large().glb())
        return
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "refused"), exist_ok=True)
    expect = {}
    models = {"seven.glb": seven(), "three.glb": three()}
    for name, b in models.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(b.glb())
        expect[name] = {"views": expected_views(b), "textures": textures(b),
                        "flag": "2.0" if first_targets(b) == 7 else "1.8"}
    for name, data in refused(models["seven.glb"]).items():
        with open(os.path.join(folder, "refused", name + ".glb"), "wb") as f:
            f.write(data)
    with open(os.path.join(folder, "expect.json"), "w") as f:
        json.dump(expect, f)


if __name__ == "__main__":
    main()
