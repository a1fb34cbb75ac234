#!/usr/bin/python3
"""Checks of imported surfaces against independent readers: the writers'
own expectations (make_glb.py, make_fbx.py), the Open Asset Import
Library through pyassimp's ctypes binding for real files, PIL for
textures and numpy for their stretching. The record file is decoded with
struct and python3-lz4; triangles are compared as multisets of corners
rounded to 1e-5.

  import_oracle.py expect RECORD EXPECT.json [MATERIAL]
  import_oracle.py real RECORD SOURCE [MATERIAL]
      the record's triangles are those pyassimp reads from SOURCE, placed
      by their nodes; with MATERIAL, its layers are the file's embedded
      textures (or, for OBJ, its materials' image files) as PIL decodes
      them
  import_oracle.py texture MATERIAL FILE...
      the material texture combined from the image files ("-" an empty
      layer), each stretched to the largest size (width rounded up to 4)
      by nearest sampling, in the first decoded image's type; a single
      file is stored as decoded
  import_oracle.py image OUT WIDTH HEIGHT MODE SEED
      writes random pixels of a PIL mode (L, LA, RGB, RGBA) as PNG, or as
      JPEG when OUT ends in .jpg or .jpeg (any case)
  import_oracle.py objcolours RECORD OBJ
      the record's vertex colours are the OBJ's fractional "v" colours
      times 255, truncated, at each corner's position
Exit status 0 when everything matches; the differences are printed.
"""
import collections
import ctypes
import io
import json
import os
import struct
import sys

import lz4.block
import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import surface_oracle  # noqa: E402

TYPES = {("L", 1): 0, ("LA", 1): 3, ("RGB", 1): 6, ("RGBA", 1): 9, ("L", 2): 1, ("LA", 2): 4, ("RGB", 2): 7,
         ("RGBA", 2): 10}
CHANNELS = {0: 1, 3: 2, 6: 3, 9: 4, 1: 1, 4: 2, 7: 3, 10: 4}
SAMPLE = {0: 1, 3: 1, 6: 1, 9: 1, 1: 2, 4: 2, 7: 2, 10: 2}
MODES = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}


def read_record(path):
    """The record's vertices as float words and as bytes, its stride, its
    indices and their width, decoded by the surface record reader."""
    raw_v, stride, raw_i, width, _ = surface_oracle.read_record(path)
    words = np.frombuffer(raw_v, "<f4").reshape(-1, stride)
    raw = np.frombuffer(raw_v, np.uint8).reshape(-1, stride * 4)
    indices = np.frombuffer(raw_i, "<u2" if width == 2 else "<u4").astype(np.int64)
    return words, raw, stride, indices, width


def r(value):
    return None if value is None else round(float(value), 5) + 0.0


def record_corners(path, with_attributes=True):
    words, raw, stride, indices, width = read_record(path)
    colours = stride % 2 == 1
    materials = stride > 5
    corners = []
    for i in indices:
        corner = [r(words[i][k]) for k in range(3)]
        if with_attributes:
            corner += [int(raw[i][16 + k]) for k in range(3)] if colours else [None] * 3
            corner += [r(words[i][stride - 2]), r(words[i][stride - 1])] if materials else [None] * 2
            corner.append(int(raw[i][15]))
        corners.append(tuple(corner))
    return corners, len(words), stride, width


def triangles(corners):
    return collections.Counter(tuple(sorted(corners[k:k + 3])) for k in range(0, len(corners) - len(corners) % 3, 3))


def close(a, b, extent=0.0):
    """Corners near in position (any order; within 1e-5 and a millionth of
    the scene's extent, which a chain of node transforms in single
    precision moves a corner by) and equal otherwise."""
    direction = (0.5773, 0.3341, 0.7449)
    a = sorted(a, key=lambda c: sum(d * v for d, v in zip(direction, c[:3])))
    b = sorted(b, key=lambda c: sum(d * v for d, v in zip(direction, c[:3])))
    for x, y in zip(a, b):
        for p, q in zip(x, y):
            if (p is None) != (q is None):
                return False
            if p is not None and abs(p - q) > 2.5e-5 + 1e-6 * extent:
                return False
    return True


def canonical(t):
    """A triangle's corners as 9 numbers, in the order of a fixed oblique
    direction: near-equal triangles order their corners alike."""
    direction = (0.5773, 0.3341, 0.7449)
    corners = sorted(t, key=lambda c: sum(d * v for d, v in zip(direction, c[:3])))
    return [v for c in corners for v in c[:3]]


def compare(what, engine, model):
    """Equal multisets of triangles; a corner that rounds to the other side
    of a 1e-5 step from the model's (two parsers of the same text, or a
    transform in another precision) still matches within about that step.
    Attributes other than the position must then be equal."""
    te, tm = triangles(engine), triangles(model)
    if te == tm:
        return True
    left_e = list((te - tm).elements())
    left_m = list((tm - te).elements())
    if len(left_e) == len(left_m):
        from scipy.spatial import cKDTree
        points = np.array([canonical(u) for u in left_m], float)
        tree = cKDTree(points)
        extent = float(np.abs(points).max())
        used = np.zeros(len(left_m), bool)
        unmatched = []
        for t in left_e:
            found = False
            distances, indices = tree.query(np.array(canonical(t), float), k=min(8, len(left_m)))
            for d, k in zip(np.atleast_1d(distances), np.atleast_1d(indices)):
                if not used[k] and close(t, left_m[k], extent):
                    used[k] = found = True
                    break
            if not found:
                unmatched.append(t)
        if not unmatched:
            return True
        left_e = unmatched
    only_e = left_e[:3]
    only_m = left_m[:3]
    print("%s: %d engine triangles, %d model triangles; only engine %s; only model %s" %
          (what, sum(te.values()), sum(tm.values()), only_e, only_m))
    return False


def read_material(path):
    data = open(path, "rb").read()
    t, sx, sy, sz, count = struct.unpack_from("<5i", data, 0)
    body = data[20:20 + count]
    c, n = struct.unpack_from("<ii", body, 0)
    payload = body[8:]
    pixels = payload if c == -1 else lz4.block.decompress(payload, uncompressed_size=n)
    return t, (sx, sy, sz), pixels


def decoded(image):
    """PIL's pixels of an image as (array of H x W x C, sample bytes)."""
    if image.mode in ("I;16", "I;16B", "I"):
        return np.asarray(image, dtype=np.uint16)[:, :, None], 2
    if image.mode == "P":
        image = image.convert("RGBA" if "transparency" in image.info else "RGB")
    if image.mode not in ("L", "LA", "RGB", "RGBA"):
        image = image.convert("RGB")
    a = np.asarray(image)
    if a.ndim == 2:
        a = a[:, :, None]
    return a, 1


def convert(a, sample, channels, want_sample):
    """The engine's conversion to another type: grey spreads over the colour
    channels, a missing alpha is opaque, 8 bits widen by 257 and 16 bits
    narrow to their high byte."""
    have = a.shape[2]
    alpha_in = have in (2, 4)
    colours_in = have - 1 if alpha_in else have
    a = a.astype(np.uint32)
    if sample != want_sample:
        a = a * 257 if want_sample == 2 else a >> 8
    top = 65535 if want_sample == 2 else 255
    alpha_out = channels in (2, 4)
    colours_out = channels - 1 if alpha_out else channels
    out = []
    for c in range(channels):
        if alpha_out and c == channels - 1:
            out.append(a[:, :, have - 1] if alpha_in else np.full(a.shape[:2], top, np.uint32))
        elif colours_out == 1 and colours_in == 3:
            out.append(a[:, :, 0])
        else:
            out.append(a[:, :, min(c, colours_in - 1)])
    return np.stack(out, axis=2)


def nearest(n, m):
    k = np.arange(m, dtype=np.float32)
    return np.clip((np.float32(n) / np.float32(m) * (k + np.float32(0.5))).astype(np.int64), 0, n - 1)


def padded(a, sample):
    h, w, c = a.shape
    dtype = "<u2" if sample == 2 else np.uint8
    row = a.astype(dtype).tobytes()
    line = w * c * sample
    pad = -line % 4
    return b"".join(row[y * line:(y + 1) * line] + b"\0" * pad for y in range(h))


def model_texture(images, layered=False):
    """(type, size, bytes) of the layered texture of decoded images (None an
    empty layer); a single image is stored as decoded unless `layered` (a
    GLB whose every part is textured)."""
    present = [k for k, im in enumerate(images) if im is not None]
    ref, ref_sample = images[present[0]]
    ref_type = TYPES[(MODES[ref.shape[2]], ref_sample)]
    if len(images) == 1 and not layered:
        return ref_type, (ref.shape[1], ref.shape[0], 1), padded(ref, ref_sample)
    width = max([1] + [im[0].shape[1] for im in images if im is not None])
    height = max([1] + [im[0].shape[0] for im in images if im is not None])
    width4 = (width + 3) // 4 * 4
    layers = []
    for im in images:
        if im is None:
            layers.append(np.zeros((height, width4, ref.shape[2]), np.uint32))
            continue
        a = convert(im[0], im[1], ref.shape[2], ref_sample)
        a = a[nearest(a.shape[0], height)][:, nearest(a.shape[1], width4)]
        layers.append(a)
    return ref_type, (width4, height, len(images)), b"".join(padded(a, ref_sample) for a in layers)


def compare_texture(material, images, layered=False):
    t, size, pixels = read_material(material)
    mt, msize, mpixels = model_texture(images, layered)
    if (t, size) != (mt, msize) or pixels != mpixels:
        differing = sum(1 for a, b in zip(pixels, mpixels) if a != b) if len(pixels) == len(mpixels) else -1
        print("texture: engine type %d size %s (%d bytes), model type %d size %s (%d bytes), %d bytes differ" %
              (t, size, len(pixels), mt, msize, len(mpixels), differing))
        return False
    return True


def load_image(path, rgba=False):
    image = Image.open(path)
    return decoded(image.convert("RGBA") if rgba else image)


def check_expect(record, expect_path, material=None):
    expect = json.load(open(expect_path))
    corners, vertices, stride, width = record_corners(record)
    ok = True
    if vertices != expect["vertices"]:
        print("vertices: engine %d, writer %d" % (vertices, expect["vertices"]))
        ok = False
    if width != (4 if vertices > 65535 else 2):
        print("index width %d for %d vertices" % (width, vertices))
        ok = False
    if (stride % 2 == 1) != expect["colours"] or (stride > 5) != expect["materials"]:
        print("stride %d, writer colours %s materials %s" % (stride, expect["colours"], expect["materials"]))
        ok = False
    if "polygons" in expect:
        def corner(c):
            c = list(c)
            if not expect["materials"]:
                c[6:8] = [None] * 2
            if not expect["layers"]:
                c[8] = 0
            return tuple([r(x) for x in c[:3]] + c[3:6] + [r(x) for x in c[6:8]] + [c[8]])
        expect["corners"] = []
        ok = tiles_polygons(corners, [[corner(c) for c in poly] for poly in expect["polygons"]]) and ok
    model = []
    for c in expect["corners"]:
        c = list(c)
        if not expect["colours"]:
            c[3:6] = [None] * 3
        if not expect["materials"]:
            c[6:8] = [None] * 2
        if not expect["layers"]:
            c[8] = 0
        model.append(tuple([r(x) for x in c[:3]] + c[3:6] + [r(x) for x in c[6:8]] + [c[8]]))
    if "polygons" not in expect:
        ok = compare("triangles", corners, model) and ok
    texture = expect.get("texture")
    if texture is not None:
        if material is None or not os.path.exists(material):
            print("no material file, the writer has a texture")
            return False
        # tinygltf's default image loading delivers four channels.
        images = [load_image(p, texture.get("rgba", False)) for p in texture["images"]]
        layered = texture.get("layered", texture["combined"])
        ok = compare_texture(material, images if texture["combined"] else images[:1], layered) and ok
    elif material is not None and os.path.exists(material):
        print("a material file, the writer has no texture")
        ok = False
    return ok


# pyassimp's structures through its own library handle: its Python-side
# walk of a whole scene ends in a crash with this libassimp, so only the
# members read here are touched.
def assimp_scene(source):
    import pyassimp.core as core
    import pyassimp.postprocess as pp
    flags = pp.aiProcess_Triangulate | pp.aiProcess_PreTransformVertices
    scene = core._assimp_lib.load(source.encode(), flags)
    if not scene:
        raise SystemExit("pyassimp cannot read " + source)
    return core, scene


def assimp_polygons(source):
    """The faces pyassimp reads untriangulated, placed by their nodes."""
    import pyassimp.core as core
    import pyassimp.postprocess as pp
    scene = core._assimp_lib.load(source.encode(), pp.aiProcess_PreTransformVertices)
    s = scene.contents
    polygons = []
    for m in range(s.mNumMeshes):
        mesh = s.mMeshes[m].contents
        for f in range(mesh.mNumFaces):
            face = mesh.mFaces[f]
            polygons.append([(r(np.float32(mesh.mVertices[face.mIndices[k]].x)),
                              r(np.float32(mesh.mVertices[face.mIndices[k]].y)),
                              r(np.float32(mesh.mVertices[face.mIndices[k]].z))) for k in range(face.mNumIndices)])
    core._assimp_lib.release(scene)
    return polygons


def area(points):
    p = np.array([c[:3] for c in points], float)
    total = np.zeros(3)
    for k in range(1, len(p) - 1):
        total += np.cross(p[k] - p[0], p[k + 1] - p[0])
    return np.linalg.norm(total) / 2


def tiles_polygons(engine, polygons):
    """Another triangulation of the same faces: every triangle's corners are
    corners of one face, each face of k corners gets k - 2 triangles, and
    their areas sum to the face's."""
    faces = collections.defaultdict(list)
    for k, poly in enumerate(polygons):
        faces[frozenset(poly)].append(k)
    by_corner = collections.defaultdict(set)
    for key in faces:
        for c in key:
            by_corner[c].add(key)
    got = collections.defaultdict(list)
    for k in range(0, len(engine) - 2, 3):
        t = engine[k:k + 3]
        owners = by_corner[t[0]] & by_corner[t[1]] & by_corner[t[2]]
        if len(owners) != 1:
            print("a triangle %s lies in %d faces" % (t, len(owners)))
            return False
        got[next(iter(owners))].append(t)
    for key, copies in faces.items():
        k = len(polygons[copies[0]])
        tris = got.get(key, [])
        if len(tris) != (k - 2) * len(copies):
            print("a face of %d corners has %d triangles" % (k, len(tris)))
            return False
        want = area(polygons[copies[0]]) * len(copies)
        have = sum(area(t) for t in tris)
        if abs(want - have) > 1e-4 * max(1.0, want):
            print("a face of area %g has triangles of area %g" % (want, have))
            return False
    return True


def assimp_corners(source):
    core, scene = assimp_scene(source)
    s = scene.contents
    corners = []
    for m in range(s.mNumMeshes):
        mesh = s.mMeshes[m].contents
        for f in range(mesh.mNumFaces):
            face = mesh.mFaces[f]
            if face.mNumIndices != 3:
                continue
            for k in range(3):
                v = mesh.mVertices[face.mIndices[k]]
                corners.append((r(np.float32(v.x)), r(np.float32(v.y)), r(np.float32(v.z))))
    textures = []
    for t in range(s.mNumTextures):
        tex = s.mTextures[t].contents
        if tex.mHeight == 0:
            textures.append(ctypes.string_at(tex.pcData, tex.mWidth))
    core._assimp_lib.release(scene)
    return corners, textures


def check_real(record, source, material=None):
    engine, _, _, _ = record_corners(record, with_attributes=False)
    model, textures = assimp_corners(source)
    ok = compare("triangles of " + os.path.basename(source), engine, model)
    if not ok and any(len(p) > 3 for p in assimp_polygons(source)):
        # Polygons of more corners may be cut along other diagonals.
        ok = tiles_polygons(engine, assimp_polygons(source))
        if ok:
            print("(the faces of more than three corners are triangulated otherwise: they tile the same faces)")
    layered = False
    if material is not None:
        if source.lower().endswith(".obj"):
            images = [load_image(p) for p in material_images(source)]
        elif source.lower().endswith(".glb"):
            # As tinygltf's default image loading delivers them: four channels.
            images = [decoded(Image.open(io.BytesIO(t)).convert("RGBA")) for t in textures]
            layered = True
        else:
            images = [decoded(Image.open(io.BytesIO(t))) for t in textures]
        ok = compare_texture(material, images, layered) and ok
    return ok


def material_images(obj):
    """The image files of an OBJ's materials, in material order, read with
    Python from the OBJ and its MTL files."""
    folder = os.path.dirname(obj)
    images = []
    for line in open(obj, errors="replace"):
        parts = line.split()
        if parts[:1] == ["mtllib"]:
            for mtl_line in open(os.path.join(folder, parts[1].replace("\\", "/")), errors="replace"):
                words = mtl_line.split()
                if words[:1] == ["map_Kd"]:
                    path = os.path.join(folder, words[-1].replace("\\", "/"))
                    if os.path.exists(path):
                        images.append(path)
    return images


def check_obj_colours(record, obj):
    by_position = {}
    for line in open(obj, errors="replace"):
        words = line.split()
        if words[:1] == ["v"] and len(words) >= 7:
            xyz = tuple(r(np.float32(float(w))) for w in words[1:4])
            by_position[xyz] = tuple(int(np.trunc(np.float64(w) * 255)) for w in words[4:7])
    corners, _, stride, _ = record_corners(record)
    if stride % 2 != 1:
        print("no colours stored")
        return False
    wrong = [c for c in corners if by_position.get(c[:3]) != c[3:6]]
    if wrong:
        print("%d corners of other colours, as %s" % (len(wrong), wrong[:3]))
    return not wrong


def main():
    command = sys.argv[1]
    if command == "expect":
        ok = check_expect(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif command == "real":
        ok = check_real(sys.argv[2], sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    elif command == "image":
        out, width, height, mode, seed = sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
        channels = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}[mode]
        rng = np.random.default_rng(seed)
        pixels = rng.integers(0, 256, (height, width, channels), dtype=np.uint8)
        image = Image.fromarray(pixels[:, :, 0] if channels == 1 else pixels, mode)
        image.save(out, "JPEG" if out.lower().endswith((".jpg", ".jpeg")) else "PNG")
        ok = True
    elif command == "objcolours":
        ok = check_obj_colours(sys.argv[2], sys.argv[3])
    elif command == "texture":
        images = [None if f == "-" else load_image(f) for f in sys.argv[3:]]
        ok = compare_texture(sys.argv[2], images)
    else:
        raise SystemExit("unknown command " + command)
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
