#!/usr/bin/python3
"""Independent writer and reader of a project's mesh records and files.

Records are built with struct and python3-lz4 (high compression, level 9)
from the stored layout: a byte block of LZ4 vertex data, the vertex bytes,
the stride, a byte block of LZ4 index data, the index bytes, the index
width and six floats of bounding box; byte blocks are an int32 count and
the bytes. The closed project's "<N>.vxm" is unzipped with zipfile and read
with LevelDB's Python binding.

  mesh_records_oracle.py write KIND OUT        a record fixture (see KINDS)
  mesh_records_oracle.py writemtl OUT          a material list with a texture
  mesh_records_oracle.py writemtl KIND OUT     a material list of MATERIALS
  mesh_records_oracle.py writereview KIND OUT  a review file (see REVIEWS)
  mesh_records_oracle.py obj OBJ RECORD        OBJ text equals the decoded
                                               record: one "v %f %f %f" per
                                               vertex, one "f" per triangle
                                               with indices + 1
  mesh_records_oracle.py assimp OBJ RECORD     the Open Asset Import
                                               Library (pyassimp) reads the
                                               OBJ as the record's triangles
                                               (corner positions to 1e-5)
  mesh_records_oracle.py zip ARCHIVE FOLDER    the archive holds "<exp>/" and
                                               "<exp>/<file>" for every
                                               experiment folder and file of
                                               FOLDER (bytes equal), nothing
                                               else
  mesh_records_oracle.py review ARCHIVE EXP FILE
                                               the stored "meshReview"
                                               document equals FILE's
  mesh_records_oracle.py records ARCHIVE EXPECT
      store_records_oracle.py's check of stored records
Exit status 0 when everything matches; the differences are printed.
"""
import json
import os
import struct
import sys
import zipfile

import lz4.block

from store_records_oracle import load, records


def compress(data):
    if not data:
        return b""
    return lz4.block.compress(data, mode="high_compression", compression=9, store_size=False)


def block(data):
    return struct.pack("<i", len(data)) + data


def record(vertices, stride, indices, width, box=(0, 0, 0, 1, 1, 1),
           vertex_bytes=None, index_bytes=None, vertex_body=None, index_body=None):
    raw_v = struct.pack("<%df" % len(vertices), *vertices)
    raw_i = struct.pack("<%d%s" % (len(indices), "H" if width == 2 else "I"), *indices)
    body_v = compress(raw_v) if vertex_body is None else vertex_body
    body_i = compress(raw_i) if index_body is None else index_body
    return (block(body_v) + struct.pack("<ii", len(raw_v) if vertex_bytes is None else vertex_bytes, stride)
            + block(body_i) + struct.pack("<ii", len(raw_i) if index_bytes is None else index_bytes, width)
            + struct.pack("<6f", *box))


def grid(count, stride):
    values = []
    for v in range(count):
        values += [v * 0.5 - 3.25, (v * 7 % 13) / 3.0, -v / 7.0]
        values += [float(k + v) for k in range(stride - 3)]
    return values


def strip(count):
    """Triangles over `count` vertices, each index below count."""
    indices = []
    for t in range(count - 2):
        indices += [t, t + 1, t + 2] if t % 2 == 0 else [t + 2, t + 1, t]
    return indices


def cube():
    return record(grid(8, 4), 4, strip(8) * 2, 2, (-3.25, 0, -1, 0.25, 4, 0))


KINDS = {
    "cube": cube,
    "literal": lambda: record([1.5, -2.0, 0.25, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0], 4, [0, 1, 2], 2),
    "textured": lambda: record(grid(6, 6), 6, strip(6), 2),
    "coloured": lambda: record(grid(5, 5), 5, strip(5), 2),
    # Long enough to be cut at 1,000 distinct points.
    "big": lambda: record(grid(300, 4), 4, strip(300), 2),
    "stride7": lambda: record(grid(4, 7), 7, strip(4), 2),
    # More vertices than 16-bit indices reach.
    "wide": lambda: record(grid(70000, 4), 4, [69999, 0, 35000] + strip(300), 4),
    # The last vertex count with 16-bit indices, and the first without.
    "last16": lambda: record(grid(65535, 4), 4, [65534, 0, 1] + strip(30), 2),
    "first32": lambda: record(grid(65536, 4), 4, [65535, 0, 1] + strip(30), 4),
    "empty": lambda: block(b"") + struct.pack("<ii", 0, 0) + block(b"") + struct.pack("<ii", 0, -1)
    + struct.pack("<6f", 0, 0, 0, 0, 0, 0),
    # Damaged records.
    "stride3": lambda: record(grid(4, 3), 3, strip(4), 2),
    "stride8": lambda: record(grid(4, 8), 8, strip(4), 2),
    "width3": lambda: record(grid(4, 4), 4, strip(4), 2)[:-28] + struct.pack("<i", 3) + struct.pack("<6f", *[0] * 6),
    "sizemore": lambda: record(grid(4, 4), 4, strip(4), 2, vertex_bytes=4 * 4 * 5),
    "sizeless": lambda: record(grid(4, 4), 4, strip(4), 2, vertex_bytes=4 * 4 * 3),
    "garbage": lambda: record(grid(4, 4), 4, strip(4), 2, vertex_body=bytes(range(200, 256)) * 3),
    "huge": lambda: record(grid(4, 4), 4, strip(4), 2, index_bytes=2 ** 31 - 2),
    "badindex": lambda: record(grid(4, 4), 4, [0, 1, 4], 2),
    "negative": lambda: record(grid(4, 4), 4, strip(4), 2, vertex_bytes=-64),
    "blockbeyond": lambda: struct.pack("<i", 1 << 30) + b"\0" * 64,
    "cut": lambda: cube()[:-10],
}


def material_list():
    texture = struct.pack("<ii", -1, 12) + bytes(range(12))
    colours = [(1.0, 0.5, 0.25), (255.0, 0.0, 3.0)]
    return (struct.pack("<4i", 1, 2, 2, 1) + block(texture) + struct.pack("<i", len(colours))
            + b"".join(struct.pack("<3f", *c) for c in colours))


def material(texture_type, sizes, texture, colours=((1.0, 0.5, 0.25),), colour_count=None, block_count=None):
    """A material list: type, three sizes, the texture's byte block, the
    colours; the counts may lie about what follows them."""
    return (struct.pack("<4i", texture_type, *sizes)
            + struct.pack("<i", len(texture) if block_count is None else block_count) + texture
            + struct.pack("<i", len(colours) if colour_count is None else colour_count)
            + b"".join(struct.pack("<3f", *c) for c in colours))


RGBA8 = 9  # 2 x 2 x 1 texels of 4 bytes: 16 bytes, rows already 4-byte aligned
MATERIALS = {
    "rgba8": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 16) + bytes(range(16))),
    # Lying fields: the sizes, the stated texel bytes, the stored bytes, the
    # compressed size, and the counts of the texture block and the colours.
    "sizes": lambda: material(RGBA8, (1 << 20, 1 << 20, 1 << 20), struct.pack("<ii", -1, 16) + bytes(range(16))),
    "zerosize": lambda: material(RGBA8, (2, 0, 1), struct.pack("<ii", -1, 16) + bytes(range(16))),
    "texels": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 2 ** 31 - 1) + bytes(range(16))),
    "short": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 16) + bytes(range(5))),
    "lz4size": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", 1000, 16) + bytes(range(16))),
    "lz4garbage": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", 16, 16) + bytes(range(240, 256))),
    "noheader": lambda: material(RGBA8, (2, 2, 1), b"\x01\x02\x03"),
    "colours": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 16) + bytes(range(16)),
                                colour_count=2 ** 31 - 1),
    "block": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 16) + bytes(range(16)),
                              block_count=2 ** 30),
    "negative": lambda: material(RGBA8, (2, 2, 1), struct.pack("<ii", -1, 16) + bytes(range(16)), block_count=-5),
}


def review(kind):
    if kind == "graded":
        entries = [{"label": "a", "reviewTime": "t", "grade": g, "pointMarkers": []}
                   for g in ("Good", "Bad", "Unreviewed")]
        entries.append({"label": "ungraded"})
        return json.dumps({"meshReview": entries, "reviewer": "ana"}, indent=1).encode()
    if kind == "nomember":
        return b'{"other": [1, 2]}'
    if kind == "deep":
        return b'{"meshReview": ' + b"[" * 10000 + b"]" * 10000 + b"}"
    if kind == "broken":
        return b'{"meshReview": [ {"grade": "Good"} '
    if kind == "array":
        return b'[{"meshReview": []}]'
    raise SystemExit("unknown review kind " + kind)


def decode(data):
    """The record's arrays, decoded to exactly their stated sizes."""
    n, = struct.unpack_from("<i", data, 0)
    body_v = data[4:4 + n]
    p = 4 + n
    vertex_bytes, stride, m = struct.unpack_from("<iii", data, p)
    p += 12
    body_i = data[p:p + m]
    p += m
    index_bytes, width = struct.unpack_from("<ii", data, p)
    raw_v = lz4.block.decompress(body_v, uncompressed_size=vertex_bytes) if vertex_bytes else b""
    raw_i = lz4.block.decompress(body_i, uncompressed_size=index_bytes) if index_bytes else b""
    assert len(raw_v) == vertex_bytes and len(raw_i) == index_bytes
    vertices = struct.unpack("<%df" % (vertex_bytes // 4), raw_v)
    indices = struct.unpack("<%d%s" % (index_bytes // width, "H" if width == 2 else "I"), raw_i)
    return vertices, stride, indices


def fail_list(problems):
    for problem in problems[:20]:
        print(problem)
    return 1 if problems else 0


def obj_check(obj_path, record_path):
    vertices, stride, indices = decode(open(record_path, "rb").read())
    want = []
    for v in range(len(vertices) // stride):
        x, y, z = vertices[v * stride:v * stride + 3]
        want.append("v %f %f %f" % (x, y, z))
    for t in range(len(indices) // 3):
        want.append("f %d %d %d" % tuple(i + 1 for i in indices[3 * t:3 * t + 3]))
    got = open(obj_path, encoding="ascii").read()
    problems = []
    if not got.endswith("\n"):
        problems.append("the file does not end with a line feed")
    lines = got.split("\n")[:-1]
    if len(lines) != len(want):
        problems.append("%d lines, expected %d" % (len(lines), len(want)))
    for i, (a, b) in enumerate(zip(lines, want)):
        if a != b:
            problems.append("line %d: %r, expected %r" % (i + 1, a, b))
            break
    return fail_list(problems)


def assimp_check(obj_path, record_path):
    vertices, stride, indices = decode(open(record_path, "rb").read())

    def key(corners):
        return tuple(sorted(tuple(round(float(v), 5) + 0.0 for v in c) for c in corners))

    want = sorted(key([vertices[i * stride:i * stride + 3] for i in indices[3 * t:3 * t + 3]])
                  for t in range(len(indices) // 3))
    # The raw scene through the binding's ctypes layer: its high-level
    # wrapper crashes on Debian's library.
    import pyassimp.core as core
    scene = core._assimp_lib.load(obj_path.encode(), 0)
    if not scene:
        return fail_list(["pyassimp cannot read " + obj_path])
    got = []
    s = scene.contents
    for m in range(s.mNumMeshes):
        mesh = s.mMeshes[m].contents
        for f in range(mesh.mNumFaces):
            face = mesh.mFaces[f]
            got.append(key([(mesh.mVertices[face.mIndices[k]].x, mesh.mVertices[face.mIndices[k]].y,
                             mesh.mVertices[face.mIndices[k]].z) for k in range(face.mNumIndices)]))
    core._assimp_lib.release(scene)
    got.sort()
    return fail_list([] if got == want else ["pyassimp reads %d triangles %r, expected %d %r" %
                                             (len(got), got[:3], len(want), want[:3])])


def zip_check(archive, folder):
    want = {}
    for experiment in sorted(os.listdir(folder)):
        path = os.path.join(folder, experiment)
        if not os.path.isdir(path):
            continue
        want[experiment + "/"] = None
        for name in sorted(os.listdir(path)):
            if os.path.isfile(os.path.join(path, name)):
                want[experiment + "/" + name] = open(os.path.join(path, name), "rb").read()
    problems = []
    with zipfile.ZipFile(archive) as z:
        # Only file entries are read (zipfile checks each one's CRC): the
        # container's directory records keep zero sizes beside a full ZIP64
        # block, which zipfile does not take the offset of a directory from.
        names = z.namelist()
        if sorted(names) != sorted(want):
            problems.append("entries %r, expected %r" % (sorted(names), sorted(want)))
        for name, data in want.items():
            if data is not None and name in names and z.read(name) != data:
                problems.append("%s: bytes differ" % name)
            if name in names and z.getinfo(name).compress_type != zipfile.ZIP_STORED:
                problems.append("%s: not stored" % name)
    return fail_list(problems)


def review_check(archive, experiment, exported):
    stored = load(archive).get((experiment + "::meshReview").encode())
    if stored is None:
        return fail_list(["no stored review"])
    n, = struct.unpack_from("<i", stored, 0)
    document = json.loads(stored[4:4 + n].decode("utf-8"))
    with open(exported, encoding="utf-8") as handle:
        written = json.load(handle)
    return fail_list([] if document == written else ["exported %r, stored %r" % (written, document)])


def main():
    command = sys.argv[1]
    if command == "write":
        with open(sys.argv[3], "wb") as out:
            out.write(KINDS[sys.argv[2]]())
        return 0
    if command == "writemtl":
        with open(sys.argv[-1], "wb") as out:
            out.write(material_list() if len(sys.argv) == 3 else MATERIALS[sys.argv[2]]())
        return 0
    if command == "writereview":
        with open(sys.argv[3], "wb") as out:
            out.write(review(sys.argv[2]))
        return 0
    if command == "obj":
        return obj_check(sys.argv[2], sys.argv[3])
    if command == "assimp":
        return assimp_check(sys.argv[2], sys.argv[3])
    if command == "zip":
        return zip_check(sys.argv[2], sys.argv[3])
    if command == "review":
        return review_check(sys.argv[2], sys.argv[3], sys.argv[4])
    if command == "records":
        return records(sys.argv[2], sys.argv[3])
    print("unknown command " + command)
    return 2


if __name__ == "__main__":
    sys.exit(main())
