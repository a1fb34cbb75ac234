#!/usr/bin/python3
"""Writer of small FBX 7.4 files, binary (struct and zlib) or ASCII, and of
what a reader must store from each, computed here from the writer's own
arrays.

  make_fbx.py CASE OUT.fbx EXPECT.json

EXPECT.json: {"store": true, "vertices": V, "colours": false, "materials":
bool, "layers": bool, "polygons": [[[x, y, z, r, g, b, u, v, layer], ...],
...] (each face as written, the reader may cut it along any diagonal),
"texture": null | {"images": [paths], "combined": true}}.
"""
import io
import json
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image


# --- binary -----------------------------------------------------------------

def prop(value):
    kind, data = value
    if kind in "ifdlb":
        code = {"i": "<i", "f": "<f", "d": "<d", "l": "<q", "b": "<?"}[kind]
        raw = b"".join(struct.pack(code, v) for v in data)
        packed = zlib.compress(raw)
        if len(packed) < len(raw):
            return kind.encode() + struct.pack("<III", len(data), 1, len(packed)) + packed
        return kind.encode() + struct.pack("<III", len(data), 0, len(raw)) + raw
    if kind == "S" or kind == "R":
        data = data.encode() if isinstance(data, str) else data
        return kind.encode() + struct.pack("<I", len(data)) + data
    code = {"I": "<i", "D": "<d", "L": "<q", "C": "<?", "Y": "<h", "F": "<f"}[kind]
    return kind.encode() + struct.pack(code, data)


def record(name, props, children, at):
    """The bytes of one node record starting at file offset `at`."""
    body = b"".join(prop(p) for p in props)
    head = 13 + len(name)
    nested = b""
    cursor = at + head + len(body)
    for child in children:
        data = record(child[0], child[1], child[2], cursor)
        nested += data
        cursor += len(data)
    if children:
        nested += b"\0" * 13
    end = at + head + len(body) + len(nested)
    return struct.pack("<IIIB", end, len(props), len(body), len(name)) + name.encode() + body + nested


def write_binary(nodes, path):
    out = b"Kaydara FBX Binary  \0\x1a\0" + struct.pack("<I", 7400)
    for node in nodes:
        out += record(node[0], node[1], node[2], len(out))
    out += b"\0" * 13
    with open(path, "wb") as f:
        f.write(out)


# --- ASCII ------------------------------------------------------------------

def text_value(value):
    kind, data = value
    if kind in "ifdlb":
        return None
    if kind == "S":
        return '"%s"' % data.replace("\x00\x01", "::")
    if kind == "R":
        raise ValueError("raw data in ASCII")
    return repr(data) if kind in "DF" else str(int(data))


def text_node(node, indent):
    name, props, children = node
    pad = "\t" * indent
    arrays = [p for p in props if p[0] in "ifdlb"]
    if arrays:
        data = arrays[0][1]
        return "%s%s: *%d {\n%s\ta: %s\n%s}\n" % (pad, name, len(data), pad, ",".join(
            repr(float(v)) if arrays[0][0] in "fd" else str(int(v)) for v in data), pad)
    line = pad + name + ": " + ", ".join(text_value(p) for p in props)
    if children:
        return line + " {\n" + "".join(text_node(c, indent + 1) for c in children) + pad + "}\n"
    return line + "\n"


def write_ascii(nodes, path):
    with open(path, "w") as f:
        f.write("; FBX 7.4.0 project file\n")
        for node in nodes:
            f.write(text_node(node, 0))


# --- scenes -----------------------------------------------------------------

def binary_name(name, kind, ascii_file):
    return ("%s::%s" % (kind, name)) if ascii_file else ("%s\x00\x01%s" % (name, kind))


class Scene:
    def __init__(self, ascii_file):
        self.ascii = ascii_file
        self.objects = []
        self.connections = []
        self.next_id = 1000

    def new_id(self):
        self.next_id += 1
        return self.next_id

    def name(self, name, kind):
        return binary_name(name, kind, self.ascii)

    def geometry(self, positions, polygon_index, uvs=None, uv_index=None, materials=None):
        gid = self.new_id()
        children = [("Vertices", [("d", [float(v) for v in np.asarray(positions).reshape(-1)])], []),
                    ("PolygonVertexIndex", [("i", [int(v) for v in polygon_index])], [])]
        layer = []
        if uvs is not None:
            children.append(("LayerElementUV", [("I", 0)], [
                ("Version", [("I", 101)], []), ("Name", [("S", "map1")], []),
                ("MappingInformationType", [("S", "ByPolygonVertex")], []),
                ("ReferenceInformationType", [("S", "IndexToDirect")], []),
                ("UV", [("d", [float(v) for v in np.asarray(uvs).reshape(-1)])], []),
                ("UVIndex", [("i", [int(v) for v in uv_index])], [])]))
            layer.append(("LayerElement", [], [("Type", [("S", "LayerElementUV")], []),
                                               ("TypedIndex", [("I", 0)], [])]))
        if materials is not None:
            children.append(("LayerElementMaterial", [("I", 0)], [
                ("Version", [("I", 101)], []), ("Name", [("S", "")], []),
                ("MappingInformationType", [("S", "ByPolygon" if len(materials) > 1 else "AllSame")], []),
                ("ReferenceInformationType", [("S", "IndexToDirect")], []),
                ("Materials", [("i", [int(v) for v in materials])], [])]))
            layer.append(("LayerElement", [], [("Type", [("S", "LayerElementMaterial")], []),
                                               ("TypedIndex", [("I", 0)], [])]))
        if layer:
            children.append(("Layer", [("I", 0)], [("Version", [("I", 100)], [])] + layer))
        self.objects.append(("Geometry", [("L", gid), ("S", self.name("g%d" % gid, "Geometry")), ("S", "Mesh")],
                             children))
        return gid

    def model(self, geometry, translation=None):
        mid = self.new_id()
        props = []
        if translation is not None:
            props.append(("P", [("S", "Lcl Translation"), ("S", "Lcl Translation"), ("S", ""), ("S", "A")] +
                          [("D", float(v)) for v in translation], []))
        children = [("Version", [("I", 232)], [])]
        if props:
            children.append(("Properties70", [], props))
        self.objects.append(("Model", [("L", mid), ("S", self.name("m%d" % mid, "Model")), ("S", "Mesh")], children))
        self.connections.append(("C", [("S", "OO"), ("L", geometry), ("L", mid)], []))
        self.connections.append(("C", [("S", "OO"), ("L", mid), ("L", 0)], []))
        return mid

    def material(self, model):
        mat = self.new_id()
        self.objects.append(("Material", [("L", mat), ("S", self.name("mat%d" % mat, "Material")), ("S", "")],
                             [("Version", [("I", 102)], []), ("ShadingModel", [("S", "phong")], [])]))
        self.connections.append(("C", [("S", "OO"), ("L", mat), ("L", model)], []))
        return mat

    def texture(self, material, relative, content=None):
        tex = self.new_id()
        self.objects.append(("Texture", [("L", tex), ("S", self.name("t%d" % tex, "Texture")), ("S", "")],
                             [("Type", [("S", "TextureVideoClip")], []), ("Version", [("I", 202)], []),
                              ("FileName", [("S", "C:\\textures\\" + relative)], []),
                              ("RelativeFilename", [("S", relative)], [])]))
        self.connections.append(("C", [("S", "OP"), ("L", tex), ("L", material), ("S", "DiffuseColor")], []))
        if content is not None:
            vid = self.new_id()
            self.objects.append(("Video", [("L", vid), ("S", self.name("v%d" % vid, "Video")), ("S", "Clip")],
                                 [("Type", [("S", "Clip")], []),
                                  ("FileName", [("S", "C:\\textures\\" + relative)], []),
                                  ("RelativeFilename", [("S", relative)], []),
                                  ("Content", [("R", content)], [])]))
            self.connections.append(("C", [("S", "OO"), ("L", vid), ("L", tex)], []))

    def write(self, path):
        nodes = [("FBXHeaderExtension", [], [("FBXHeaderVersion", [("I", 1003)], []),
                                             ("FBXVersion", [("I", 7400)], [])]),
                 ("Objects", [], self.objects),
                 ("Connections", [], self.connections)]
        (write_ascii if self.ascii else write_binary)(nodes, path)


def image_bytes(pixels, mode, kind):
    out = io.BytesIO()
    Image.fromarray(pixels, mode).save(out, kind)
    return out.getvalue()


def build(case, out, expect_path):
    ascii_file = case.startswith("ascii")
    scene = Scene(ascii_file)
    # Two triangles and a quad: -3 and -4 end their faces.
    positions = np.array([[0, 0, 0], [1, 0, 0], [0, 1, 0], [2, 0, 1], [3, 0, 1], [2, 1, 1],
                          [0, 0, 2], [1, 0, 2], [1, 1, 2], [0, 1, 2]], float)
    faces = [[0, 1, 2], [3, 4, 5], [6, 7, 8, 9]]
    polygon_index = []
    for f in faces:
        polygon_index += f[:-1] + [-f[-1] - 1]
    uvs = np.array([[0.1 * k, 0.05 * k] for k in range(10)], float)
    with_uvs = case not in ("binary", "ascii", "translated")
    materials = None
    if case == "two_textured":
        materials = [0, 1, 1]
    elif case in ("untextured_material", "external", "embedded", "config_name"):
        materials = [0]
    gid = scene.geometry(positions, polygon_index, uvs if with_uvs else None, list(range(10)) if with_uvs else None,
                         materials)
    translation = [1.5, -2.0, 3.0] if case == "translated" else None
    mid = scene.model(gid, translation)
    texture = None
    layer_of_all = 0
    folder = os.path.dirname(out)
    if case == "untextured_material":
        scene.material(mid)
    elif case == "external":
        scene.texture(scene.material(mid), "wood.png")
    elif case in ("embedded", "config_name", "two_textured"):
        rng = np.random.default_rng(7)
        png = rng.integers(0, 256, (20, 30, 4), dtype=np.uint8)
        name = "..\\..\\config.png" if case == "config_name" else ".\\wood.png"
        data = image_bytes(png, "RGBA", "PNG")
        scene.texture(scene.material(mid), name, data)
        open(os.path.join(folder, "embedded0.png"), "wb").write(data)
        images = [os.path.join(folder, "embedded0.png")]
        if case == "two_textured":
            jpg = rng.integers(0, 256, (50, 12, 3), dtype=np.uint8)
            data = image_bytes(jpg, "RGB", "JPEG")
            scene.texture(scene.material(mid), "bark.JPG", data)
            open(os.path.join(folder, "embedded1.jpg"), "wb").write(data)
            images.append(os.path.join(folder, "embedded1.jpg"))
            layer_of_all = 1
        # A list of image files: a single one is stored as decoded.
        texture = {"images": images, "combined": True, "layered": False}
    scene.write(out)
    keep_uvs = with_uvs and case not in ("untextured_material", "external")
    place = np.array(translation if translation else [0, 0, 0], float)
    polygons = []
    for f in faces:
        polygons.append([[float(v) for v in positions[k] + place] + [None] * 3 +
                         ([float(uvs[k][0]), float(uvs[k][1])] if keep_uvs else [None, None]) + [layer_of_all]
                         for k in f])
    with open(expect_path, "w") as f:
        json.dump({"store": True, "vertices": 12, "colours": False, "materials": keep_uvs,
                   "layers": with_uvs, "polygons": polygons, "texture": texture}, f)


if __name__ == "__main__":
    build(sys.argv[1], sys.argv[2], sys.argv[3])
