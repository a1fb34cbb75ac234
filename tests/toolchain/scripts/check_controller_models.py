#!/usr/bin/python3
"""Reads the built controller models back with a reader of its own (struct
and ElementTree, not the writer's module) and checks them against their
JSON description, the tool catalogue and what the controller scenes need.

  check_controller_models.py PACK_DIR CATALOGUE

PACK_DIR   the folder the build packs into the archive (the models below
           models/controllers/, the textures below Textures/)
CATALOGUE  resources/Toolchain.xml

Prints one line per problem, naming the file, and exits 1 when there is
any; prints nothing and exits 0 otherwise.
"""
import json
import math
import os
import struct
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

FOLDER = "models/controllers/"
DESCRIPTION = FOLDER + "controller_models.json"
PARAMETERS = ("viveModel", "oculusModelLeft", "oculusModelRight", "windowsModelLeft", "windowsModelRight",
              "reverbModelLeft", "reverbModelRight")
# Nodes every controller model must hold, whatever its family.
COMMON = ("body", "body_highlight", "trigger", "grip", "display", "trackpad", "arrow", "track_pip_group1",
          "Plane001", "cutplane_group1")
PROPERTIES = ("ambient", "diffuse", "emission", "index_of_refraction", "reflective", "reflectivity", "shininess",
              "specular", "transparency", "transparent")
KIND_TEXTURE = 2


class Problems:
    def __init__(self):
        self.lines = []

    def add(self, where, text):
        self.lines.append("%s: %s" % (where, text))


class Reader:
    """The scene file's tables: strings, effects, materials, geometries, XML."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values

    def text(self):
        (length,) = self.take("i")
        value = self.data[self.at:self.at + length]
        if len(value) != length:
            raise ValueError("a text runs past the end of the file")
        self.at += length
        return value.decode("utf-8")

    def mesh(self):
        offsets = self.take("6i")
        vertex_count, index_count, stride = self.take("3i")
        wide = index_count > 65535
        indices = np.frombuffer(self.data, dtype="<u4" if wide else "<u2", count=index_count, offset=self.at)
        self.at += index_count * (4 if wide else 2)
        raw = self.data[self.at:self.at + vertex_count * stride]
        self.at += vertex_count * stride
        if len(raw) != vertex_count * stride:
            raise ValueError("the vertices run past the end of the file")
        position, _, _, normal, uv = offsets[:5]

        def attribute(offset, fmt):
            return np.array([struct.unpack_from("<" + fmt, raw, i * stride + offset) for i in range(vertex_count)])
        return {"offsets": offsets, "positions": attribute(position, "3f"),
                "normals": attribute(normal, "3b") if normal >= 0 else None,
                "uvs": attribute(uv, "2f") if uv >= 0 else None,
                "indices": indices.reshape(-1, 3)}

    def scene(self):
        strings = [(self.text(), self.text()) for _ in range(self.take("i")[0])]
        effects = {}
        for _ in range(self.take("i")[0]):
            effect_id = self.text()
            properties = {}
            for name in PROPERTIES:
                colour = self.take("5f")
                properties[name] = {"color": colour[:4], "value": colour[4], "texture": self.text(),
                                    "kind": self.take("i")[0]}
            properties["shading"] = self.take("i")[0]
            effects[effect_id] = properties
        materials = {}
        for _ in range(self.take("i")[0]):
            material_id = self.text()
            materials[material_id] = self.text()
        geometries = {}
        for _ in range(self.take("i")[0]):
            geometry_id = self.text()
            entries = []
            for _ in range(self.take("i")[0]):
                mesh = self.mesh()
                entries.append((mesh, self.text()))
            geometries[geometry_id] = entries
        xml = self.text()
        if self.at != len(self.data):
            raise ValueError("%d bytes follow the scene XML" % (len(self.data) - self.at))
        return strings, effects, materials, geometries, ElementTree.fromstring(xml)


def rotation(axis, degrees):
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    x, y, z = axis
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))
    m = np.eye(4)
    m[:3, :3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                 [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                 [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return m


def local_matrix(element):
    def numbers(tag, default):
        child = element.find(tag)
        return [float(w) for w in child.text.split()] if child is not None else default
    if element.find("matrix") is not None:
        return np.array(numbers("matrix", None)).reshape(4, 4)
    t = np.eye(4)
    t[:3, 3] = numbers("translate", [0.0, 0.0, 0.0])
    rotate = numbers("rotate", None)
    r = rotation(rotate[:3], rotate[3]) if rotate is not None else np.eye(4)
    s = np.diag(numbers("scale", [1.0, 1.0, 1.0]) + [1.0])
    return t @ r @ s


def read_nodes(root):
    """{name: (parent, local, to_root, geometry url, material target)}."""
    nodes = {}

    def walk(element, parent, parent_matrix):
        name = element.get("name")
        local = local_matrix(element)
        instance = element.find("instance_geometry")
        url = instance.get("url", "").lstrip("#") if instance is not None else None
        target = None
        if instance is not None:
            material = instance.find("bind_material/technique_common/instance_material")
            target = material.get("target", "").lstrip("#") if material is not None else None
        if name in nodes:
            raise ValueError("node \"%s\" appears twice" % name)
        nodes[name] = (parent, local, parent_matrix @ local, url, target)
        for child in element.findall("node"):
            walk(child, name, parent_matrix @ local)
    scene_id = root.find("scene/instance_visual_scene").get("url").lstrip("#")
    for scene in root.findall("library_visual_scenes/visual_scene"):
        if scene.get("id") == scene_id:
            for element in scene.findall("node"):
                walk(element, "root", np.eye(4))
    return nodes


def texel_colour(path):
    with open(path, "rb") as f:
        data = f.read()
    fields = struct.unpack_from("<13I", data, 0)
    if fields[0] != 0x03525650 or fields[2:4] != (0x61626772, 0x08080808):
        raise ValueError("not an RGBA8 PVR texture")
    texels = np.frombuffer(data, np.uint8, offset=52 + fields[12]).reshape(-1, 4)
    if len(texels) != fields[6] * fields[7] or (texels != texels[0]).any():
        raise ValueError("not a single colour")
    return [int(c) for c in texels[0]]


def signed_volume(positions, triangles):
    a, b, c = positions[triangles[:, 0]], positions[triangles[:, 1]], positions[triangles[:, 2]]
    return float(np.einsum("ij,ij->i", a, np.cross(b, c)).sum() / 6.0)


def close(a, b, tolerance=2e-6):
    a, b = np.asarray(a, float), np.asarray(b, float)
    return a.shape == b.shape and np.allclose(a, b, atol=tolerance, rtol=0)


def check_model(pack, name, described, problems):
    where = name
    try:
        with open(os.path.join(pack, name), "rb") as f:
            strings, effects, materials, geometries, root = Reader(f.read()).scene()
        nodes = read_nodes(root)
    except (OSError, ValueError, struct.error, ElementTree.ParseError, AttributeError) as error:
        problems.add(where, "cannot be read back: %s" % error)
        return None
    if set(nodes) != set(described["nodes"]):
        problems.add(where, "holds the nodes %s; its description lists %s"
                     % (sorted(nodes), sorted(described["nodes"])))
    placed = {}
    for node_name, (parent, local, to_root, url, target) in nodes.items():
        entry = described["nodes"].get(node_name)
        if entry is None:
            continue
        label = "node \"%s\"" % node_name
        if entry["parent"] != parent:
            problems.add(where, "%s hangs under \"%s\"; the description says \"%s\"" % (label, parent, entry["parent"]))
        if not close(entry["rest"], local):
            problems.add(where, "%s has the local matrix %s; the description says %s"
                         % (label, local.round(6).tolist(), entry["rest"]))
        if not close(entry["to_root"], to_root):
            problems.add(where, "%s's matrix to the root differs from its description" % label)
        if url is None:
            if entry["vertices"]:
                problems.add(where, "%s has no mesh but its description gives vertices" % label)
            continue
        if url not in geometries or len(geometries[url]) != 1:
            problems.add(where, "%s names the geometry \"%s\", which the file does not hold once" % (label, url))
            continue
        mesh, symbol = geometries[url][0]
        effect = effects.get(materials.get(target, ""), None)
        if effect is None:
            problems.add(where, "%s's material \"%s\" names no effect of the file" % (label, target))
        else:
            diffuse, ambient = effect["diffuse"], effect["ambient"]
            if diffuse["kind"] != KIND_TEXTURE or ambient["kind"] != KIND_TEXTURE or \
                    diffuse["texture"] != ambient["texture"]:
                problems.add(where, "%s is not drawn unlit: its effect needs one texture as diffuse and ambient"
                             % label)
            elif effect["transparency"]["kind"] == 1 and effect["transparency"]["value"] > 0.8:
                problems.add(where, "%s would be drawn as glass" % label)
            else:
                texture = "Textures/" + os.path.splitext(diffuse["texture"])[0] + ".pvr"
                try:
                    colour = texel_colour(os.path.join(pack, texture))
                except (OSError, ValueError, struct.error) as error:
                    problems.add(where, "%s's texture %s: %s" % (label, texture, error))
                else:
                    if colour != entry["colour"] or texture != entry["texture"]:
                        problems.add(where, "%s is drawn in %s from %s; the description says %s from %s"
                                     % (label, colour, texture, entry["colour"], entry["texture"]))
        if not close(entry["vertices_local"], mesh["positions"]):
            problems.add(where, "%s's mesh differs from the vertices of its description" % label)
            continue
        if mesh["indices"].tolist() != entry["triangles"]:
            problems.add(where, "%s's triangles differ from its description" % label)
        if mesh["uvs"] is None or not close(entry["uv"], mesh["uvs"]):
            problems.add(where, "%s has no texture coordinates or other ones than described" % label)
        homogeneous = np.c_[mesh["positions"], np.ones(len(mesh["positions"]))]
        at_root = (to_root @ homogeneous.T).T[:, :3]
        if not close(entry["vertices"], at_root, 5e-6):
            problems.add(where, "%s's vertices at rest differ from its mesh placed by its matrices" % label)
        placed[node_name] = (at_root, mesh)
    return placed


def check_shapes(name, placed, problems):
    """What the scenes and the tests rely on: a controller of about 15 cm
    pointing along -z, closed meshes wound outwards, the shell around the
    body, a 2:1 display with texture coordinates over 0..1."""
    where = name
    body = placed.get("body")
    if body is not None:
        extent = body[0].max(axis=0) - body[0].min(axis=0)
        if not 0.12 <= extent[2] <= 0.2 or extent[0] > extent[2] or extent[1] > extent[2]:
            problems.add(where, "the body spans %s m; a controller is about 0.15 m long along z" % extent.round(3))
    for node_name, (at_root, mesh) in placed.items():
        triangles = mesh["indices"]
        edges = {}
        for a, b, c in triangles:
            for e in ((a, b), (b, c), (c, a)):
                edges[e] = edges.get(e, 0) + 1
        # Positions, not indices: faces of a box share corners but not vertices.
        keyed = {}
        for (a, b), count in edges.items():
            key = (tuple(mesh["positions"][a].round(7)), tuple(mesh["positions"][b].round(7)))
            keyed[key] = keyed.get(key, 0) + count
        closed = all(keyed.get((b, a), 0) == count for (a, b), count in keyed.items())
        if closed and signed_volume(mesh["positions"], triangles) <= 0:
            problems.add(where, "node \"%s\" is wound inwards: culling would hide its outside" % node_name)
        if not closed and node_name not in ("display", "arrow"):
            problems.add(where, "node \"%s\" is not a closed mesh" % node_name)
    if "body" in placed and "body_highlight" in placed:
        inner, outer = placed["body"][0], placed["body_highlight"][0]
        if not (outer.min(axis=0) < inner.min(axis=0) - 0.001).all() or \
                not (outer.max(axis=0) > inner.max(axis=0) + 0.001).all():
            problems.add(where, "\"body_highlight\" does not enclose \"body\" with a margin")
    if "display" in placed:
        at_root, mesh = placed["display"]
        extent = np.sort(at_root.max(axis=0) - at_root.min(axis=0))
        uv = mesh["uvs"]
        if len(at_root) != 4 or extent[0] > 1e-6 or not math.isclose(extent[2] / extent[1], 2.0, rel_tol=1e-3):
            problems.add(where, "\"display\" is not a flat 2:1 quad (extent %s)" % extent.round(4))
        elif uv is None or sorted(map(tuple, uv)) != [(0.0, 0.0), (0.0, 1.0), (1.0, 0.0), (1.0, 1.0)]:
            problems.add(where, "\"display\"'s texture coordinates do not span 0..1")
        else:
            # (0, 0) at the lower left seen from in front: u grows along +x of
            # the quad's plane, v along +y.
            lo = at_root[[i for i, t in enumerate(uv) if tuple(t) == (0.0, 0.0)][0]]
            right = at_root[[i for i, t in enumerate(uv) if tuple(t) == (1.0, 0.0)][0]]
            up = at_root[[i for i, t in enumerate(uv) if tuple(t) == (0.0, 1.0)][0]]
            if not (right - lo)[0] > 0 or not (up - lo)[1] > 0:
                problems.add(where, "\"display\"'s texture runs mirrored or upside down")


def check_catalogue_parts(catalogue, description, problems):
    root = ElementTree.parse(catalogue).getroot()
    label = os.path.basename(catalogue)
    expected = description["moving_parts"]
    for tool in root:
        for component in tool.findall("component"):
            handle = component.find("handlePrimary")
            if handle is None:
                continue
            where = "%s: tool \"%s\"" % (label, tool.get("name"))
            for parameter in handle.findall("parameter"):
                value = parameter.get("value", "")
                if parameter.get("name") in PARAMETERS + ("indicator",) and value not in description["models"]:
                    problems.add(where, "%s \"%s\" is not a written controller model" % (parameter.get("name"), value))
                elif parameter.get("name") in PARAMETERS and \
                        parameter.get("name") not in description["models"][value]["parameter"]:
                    problems.add(where, "%s names \"%s\", the model for %s"
                                 % (parameter.get("name"), value, description["models"][value]["parameter"]))
            parts = []
            for part in handle.findall("MovingParts/part"):
                values = {}
                for parameter in part.findall("parameter"):
                    kind, text = parameter.get("type"), parameter.get("value")
                    values[parameter.get("name")] = (float(text) if kind == "float" else
                                                     [float(w) for w in text.split()] if kind == "vec3" else text)
                parts.append(values)
            if parts != expected:
                problems.add(where, "its moving parts %s differ from the models' %s" % (parts, expected))


def main(argv):
    if len(argv) != 2:
        print("usage: check_controller_models.py PACK_DIR CATALOGUE")
        return 2
    pack, catalogue = argv
    problems = Problems()
    try:
        with open(os.path.join(pack, DESCRIPTION), encoding="utf-8") as f:
            description = json.load(f)
    except (OSError, ValueError) as error:
        print("%s: cannot be read (%s)" % (DESCRIPTION, error))
        return 1
    given = set()
    for name, described in sorted(description["models"].items()):
        given.update(described["parameter"])
        if "trace" in name:
            problems.add(name, "contains \"trace\", which makes the scene take it for a trace model")
        placed = check_model(pack, name, described, problems)
        if placed is None:
            continue
        if described["parameter"] == ["indicator"]:
            if not placed:
                problems.add(name, "the indicator shows nothing")
            continue
        for node_name in COMMON:
            if node_name not in described["nodes"]:
                problems.add(name, "lacks the node \"%s\"" % node_name)
        stick = "trackpad_touch" if described["parameter"] == ["viveModel"] else "thumbstick"
        if stick not in described["nodes"]:
            problems.add(name, "lacks the node \"%s\" that follows axis 0" % stick)
        colours = [tuple(e["colour"]) for e in described["nodes"].values() if "colour" in e]
        if len(set(colours)) != len(colours):
            problems.add(name, "two nodes share a colour: a picture could not tell them apart")
        check_shapes(name, placed, problems)
    for parameter in PARAMETERS + ("indicator",):
        if parameter not in given:
            problems.add(DESCRIPTION, "no model is written for \"%s\"" % parameter)
    check_catalogue_parts(catalogue, description, problems)
    for line in problems.lines:
        print(line)
    return 1 if problems.lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
