#!/usr/bin/python3
"""What drawing an avatar model must put on screen, from the GLB file itself
(struct, json, numpy): a model of the manager's drawing written from glTF 2.0
and the drawing rules, independent of the engine's code.

usage: avatar_draw_model.py REQUEST.json OUT_FOLDER

REQUEST: {"glb": path, "size": [w, h], "emotion": int, "mouth": float,
          "timer": float or null (the user's blink timer; null: none yet),
          "transform": 16 floats (column order, the user's transform),
          and either "vp": 16 floats (projection x view),
          or "camera": {"eye", "forward", "up": 3 floats each, "tanUp": the
                        tangent of half the vertical field of view, "near",
                        "far"}: a pinhole camera over the whole picture,
          or "menu": {"eye", "target", "up": 3 floats each, "fov": degrees,
                      "near", "far", "panel": 16 floats}: the mirror of a
                      menu panel seen from a camera one unit in front of
                      that viewer, looking back at it}
Writes into OUT_FOLDER:
  ids.u8    w x h bytes, bottom row first: 1 + the index of the opaque mesh
            nearest at each pixel centre, 0 for none
  blend.u8  w x h bytes: 1 where the see-through mesh lies in front
  facts.json {"weights": [4 floats], "targets": [4 ints]} as u_t must hold
            for the head
"""
import json
import os
import struct
import sys

import numpy as np

SIZES = {5120: 1, 5121: 1, 5122: 2, 5123: 2, 5125: 4, 5126: 4}
DTYPES = {5120: np.int8, 5121: np.uint8, 5122: np.int16, 5123: np.uint16, 5125: np.uint32, 5126: np.float32}
COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4}

# emotion: (seven-target layout, other layout, weights, blinks)
TABLE = {
    0: ([0, 6, 0, 0], [0, 2, 0, 0], [2, 0, 0, 0], True),
    1: ([0, 6, 1, 0], [0, 2, 1, 0], [2, 0, 0.45, 0], True),
    2: ([0, 6, 5, 2], [0, 2, 30, 40], [2, 0, 0.5, 0.5], True),
    3: ([0, 5, 3, 4], [0, 30, 41, 42], [2, 0.75, 0.5, 0.5], False),
    4: ([0, 6, 1, 0], [0, 2, 1, 0], [2, 0, 0.45, 0], True),
    5: ([0, 6, 0, 0], [0, 2, 0, 0], [2, 1, 0, 0], False),
}
ROOT = np.array([[-1, 0, 0, 0], [0, 1, 0, -0.648], [0, 0, -1, 0], [0, 0, 0, 1]], dtype=np.float64)


def read_glb(path):
    data = open(path, "rb").read()
    length = struct.unpack_from("<I", data, 12)[0]
    gltf = json.loads(data[20:20 + length])
    at = 20 + length
    binary = b""
    if at < len(data):
        blen = struct.unpack_from("<I", data, at)[0]
        binary = data[at + 8:at + 8 + blen]
    return gltf, binary


def accessor(gltf, binary, index):
    a = gltf["accessors"][index]
    n = COMPONENTS[a["type"]]
    dtype = DTYPES[a["componentType"]]
    if "bufferView" in a:
        v = gltf["bufferViews"][a["bufferView"]]
        stride = v.get("byteStride", n * SIZES[a["componentType"]])
        start = v.get("byteOffset", 0) + a.get("byteOffset", 0)
        rows = [np.frombuffer(binary, dtype=dtype, count=n, offset=start + i * stride) for i in range(a["count"])]
        out = np.array(rows, dtype=np.float64).reshape(a["count"], n)
    else:
        out = np.zeros((a["count"], n))
    if "sparse" in a:
        s = a["sparse"]
        iv = gltf["bufferViews"][s["indices"]["bufferView"]]
        idx = np.frombuffer(binary, dtype=DTYPES[s["indices"]["componentType"]], count=s["count"],
                            offset=iv.get("byteOffset", 0) + s["indices"].get("byteOffset", 0))
        vv = gltf["bufferViews"][s["values"]["bufferView"]]
        vals = np.frombuffer(binary, dtype=dtype, count=s["count"] * n,
                             offset=vv.get("byteOffset", 0) + s["values"].get("byteOffset", 0)).reshape(-1, n)
        out[idx.astype(np.int64)] = vals
    return out


def local(node):
    if "matrix" in node:
        return np.array(node["matrix"], dtype=np.float64).reshape(4, 4).T
    t = np.eye(4)
    t[:3, 3] = node.get("translation", [0, 0, 0])
    x, y, z, w = node.get("rotation", [0, 0, 0, 1])
    r = np.eye(4)
    r[:3, :3] = [[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                 [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                 [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]]
    s = np.diag(list(node.get("scale", [1, 1, 1])) + [1])
    return t @ r @ s


def look_at(eye, target, up):
    eye, target, up = (np.asarray(v, dtype=np.float64) for v in (eye, target, up))
    back = eye - target
    back /= np.linalg.norm(back)
    right = np.cross(up, back)
    right /= np.linalg.norm(right)
    true_up = np.cross(back, right)
    rot = np.eye(4)
    rot[:3, 0], rot[:3, 1], rot[:3, 2] = right, true_up, back
    trans = np.eye(4)
    trans[:3, 3] = eye
    camera_to_world = trans @ rot
    return np.linalg.inv(camera_to_world), camera_to_world


def frustum(fov, aspect, near, far):
    t = np.tan(np.radians(fov) / 2)
    p = np.zeros((4, 4))
    p[0, 0] = 1 / (t * aspect)
    p[1, 1] = 1 / t
    p[2, 2] = (near + far) / (near - far)
    p[3, 2] = -1
    p[2, 3] = -2 * far * near / (far - near)
    return p


def menu_matrices(m):
    """The mirror's camera and the model's transform."""
    view, camera_to_world = look_at(m["eye"], m["target"], m["up"])
    eye = np.asarray(m["eye"], dtype=np.float64)
    back = camera_to_world[:3, 2]
    own_eye = eye - back
    own_view, _ = look_at(own_eye, eye, m["up"])
    projection = np.array(m["panel"], dtype=np.float64).reshape(4, 4).T @ frustum(60, 1, m["near"], m["far"])
    h = camera_to_world.copy()
    h[:3, 3] = eye
    mirror = np.diag([-1.0, 1, 1, 1])
    transform = np.linalg.inv(own_view) @ mirror @ own_view @ h
    return projection @ own_view, transform


def rasterise(ids, depth, blend, triangles, value, size, is_blend):
    w, h = size
    for tri in triangles:
        if np.any(tri[:, 3] <= 0):
            raise SystemExit("a triangle reaches behind the camera: move the fixture's camera")
        ndc = tri[:, :3] / tri[:, 3:4]
        px = (ndc[:, 0] + 1) * 0.5 * w
        py = (ndc[:, 1] + 1) * 0.5 * h
        x0, x1 = max(int(np.floor(px.min())), 0), min(int(np.ceil(px.max())), w - 1)
        y0, y1 = max(int(np.floor(py.min())), 0), min(int(np.ceil(py.max())), h - 1)
        if x0 > x1 or y0 > y1:
            continue
        xs, ys = np.meshgrid(np.arange(x0, x1 + 1) + 0.5, np.arange(y0, y1 + 1) + 0.5)
        area = (px[1] - px[0]) * (py[2] - py[0]) - (px[2] - px[0]) * (py[1] - py[0])
        if area == 0:
            continue
        l1 = ((px[2] - px[1]) * (ys - py[1]) - (py[2] - py[1]) * (xs - px[1])) / area
        l2 = ((px[0] - px[2]) * (ys - py[2]) - (py[0] - py[2]) * (xs - px[2])) / area
        l3 = 1 - l1 - l2
        inside = (l1 >= 0) & (l2 >= 0) & (l3 >= 0)
        z = l1 * ndc[0, 2] + l2 * ndc[1, 2] + l3 * ndc[2, 2]
        region = (slice(y0, y1 + 1), slice(x0, x1 + 1))
        nearer = inside & (z <= depth[region])
        if is_blend:
            blend[region][nearer] = 1
        else:
            ids[region][nearer] = value
            depth[region][nearer] = z[nearer]


def main():
    request = json.load(open(sys.argv[1]))
    gltf, binary = read_glb(request["glb"])
    w, h = request["size"]
    if "menu" in request:
        vp, transform = menu_matrices(request["menu"])
    elif "camera" in request:
        c = request["camera"]
        eye = np.asarray(c["eye"], dtype=np.float64)
        view, _ = look_at(eye, eye + np.asarray(c["forward"], dtype=np.float64), c["up"])
        fov = np.degrees(2 * np.arctan(c["tanUp"]))
        vp = frustum(fov, w / h, c["near"], c["far"]) @ view
        transform = np.array(request["transform"], dtype=np.float64).reshape(4, 4).T
    else:
        vp = np.array(request["vp"], dtype=np.float64).reshape(4, 4).T
        transform = np.array(request["transform"], dtype=np.float64).reshape(4, 4).T

    seven = len(gltf["meshes"][0]["primitives"][0].get("targets", [])) == 7
    row = TABLE.get(request["emotion"], TABLE[0])
    targets = list(row[0] if seven else row[1])
    weights = [float(x) for x in row[2]]
    weights[0] = abs(min(max(2 * request["mouth"], 0.0), 1.0) * weights[0])
    if row[3]:
        t = request["timer"]
        weights[1] = 0.0 if t is None else 1 - min(abs(1 - 5 * t), 1)

    meshes = []  # (mesh index, world matrix) in drawing order; the blend one last
    blend_mesh = [None]

    def walk(index, parent):
        node = gltf["nodes"][index]
        world = parent @ local(node)
        if "mesh" in node:
            mesh = gltf["meshes"][node["mesh"]]
            material = mesh["primitives"][0].get("material")
            if material is not None and gltf["materials"][material].get("alphaMode") == "BLEND":
                blend_mesh[0] = (node["mesh"], world)
            else:
                meshes.append((node["mesh"], world))
        for child in node.get("children", []):
            walk(child, world)

    scene = gltf.get("scene", 0)
    for root in gltf["scenes"][scene]["nodes"]:
        walk(root, transform @ ROOT)

    ids = np.zeros((h, w), np.uint8)
    blend = np.zeros((h, w), np.uint8)
    depth = np.full((h, w), 1.0)
    head_weights = [0.0] * 4
    order = [(m, world, False) for m, world in meshes]
    if blend_mesh[0] is not None:
        order.append((blend_mesh[0][0], blend_mesh[0][1], True))
    for index, world, is_blend in order:
        mesh = gltf["meshes"][index]
        primitive = mesh["primitives"][0]
        if mesh.get("name") == "Wolf3D_Hands" or "indices" not in primitive:
            continue
        if primitive.get("mode", 4) != 4:
            raise SystemExit("only triangle lists are modelled")
        positions = accessor(gltf, binary, primitive["attributes"]["POSITION"])
        head = mesh.get("name") == "Wolf3D_Head" and primitive.get("targets")
        if head:
            head_weights = list(weights)
            for i, target in enumerate(targets):
                if target >= len(primitive["targets"]):
                    head_weights[i] = 0.0
                    continue
                positions = positions + head_weights[i] * accessor(gltf, binary, primitive["targets"][target]["POSITION"])
        clip = (vp @ world @ np.c_[positions, np.ones(len(positions))].T).T
        indices = accessor(gltf, binary, primitive["indices"]).astype(np.int64).reshape(-1, 3)
        rasterise(ids, depth, blend, clip[indices], index + 1, (w, h), is_blend)

    os.makedirs(sys.argv[2], exist_ok=True)
    ids.tofile(os.path.join(sys.argv[2], "ids.u8"))
    blend.tofile(os.path.join(sys.argv[2], "blend.u8"))
    json.dump({"weights": head_weights, "targets": targets}, open(os.path.join(sys.argv[2], "facts.json"), "w"))


if __name__ == "__main__":
    main()
