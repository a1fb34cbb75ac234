#!/usr/bin/python3
"""Independent side of the mask editing tests: store records written and read
with plyvel and struct while the engine has the store closed, numpy's model
of thresholding a mask by the render's stored window, and the inside of a
closed mesh by open3d's ray casting scene.

Value forms: a string is its int32 length and UTF-8 bytes; a raster is
int32 type, X, Y, Z and its voxel bytes (rows padded to four bytes).

  mask_edit_oracle.py put DB SPEC      SPEC lines:
      name EXP ID TEXT                  "<EXP>::mask::<ID>" = TEXT (a string)
      string KEY TEXT...                a string under a full key
      colours EXP ID:RRGGBBAA...        "<EXP>::maskColorMap::1", 256 x 256
                                        RGBA8, black but for the entries
      raw KEY HEX                       any bytes under a full key
  mask_edit_oracle.py has DB KEY       "yes" or "no"
  mask_edit_oracle.py cuts DB HEAD TAIL STRIDE ID:RRGGBBAA...
      the colour table of the entries (as "colours" makes it) cut at every
      length below HEAD, every length of the last TAIL bytes and every
      STRIDE bytes between, each cut n under "cut<n>::maskColorMap::1", in
      one batch; prints the lengths, one a line
  mask_edit_oracle.py checkcuts DB ID:RRGGBBAA...
      every "cut<n>::maskColorMap::1" record holds the table's first n
      bytes: "cuts K ok", or a line per record that does not
  mask_edit_oracle.py threshold TYPE X Y Z A B MASK DATA OUT
      TYPE r8 or r16: the mask raster's bytes with every voxel whose data
      value lies outside [exp(A), exp(B)] x (255 or 65535) (float32, as the
      engine compares) set to 0, padding kept
  mask_edit_oracle.py mesh SHAPE N OUT
      SHAPE sphere or torus: skimage's marching cubes of the analytic field
      on an N^3 grid of the unit cube; OUT gets float32 x y z per vertex
      ("OUT.v") and uint32 indices ("OUT.i")
  mask_edit_oracle.py inside SHAPE N MESH X Y Z MATRIX16 OUT
      the X x Y x Z voxels (x fastest) whose ray from column 3 + x col 0 +
      y col 1 + z col 2 along col 0 of the column-major MATRIX16 crosses the
      mesh's triangles an odd number of times: one byte per voxel in OUT;
      prints "inside K" and "analytic-wrong K", the voxels farther than one
      voxel from the analytic surface where the two insides differ
"""
import struct
import sys

import numpy as np
import plyvel


def string(text):
    data = text.encode("utf-8")
    return struct.pack("<i", len(data)) + data


def colours(entries):
    table = np.zeros((65536, 4), dtype=np.uint8)
    for entry in entries:
        ident, rgba = entry.split(":")
        table[int(ident)] = list(bytes.fromhex(rgba))
    return struct.pack("<4i", 9, 256, 256, 1) + table.tobytes()


def put(db, spec):
    store = plyvel.DB(db, create_if_missing=False)
    for line in open(spec):
        words = line.split()
        if not words:
            continue
        if words[0] == "name":
            store.put(("%s::mask::%d" % (words[1], int(words[2]))).encode(), string(" ".join(words[3:])))
        elif words[0] == "string":
            store.put(words[1].encode(), string(" ".join(words[2:])))
        elif words[0] == "colours":
            store.put(("%s::maskColorMap::1" % words[1]).encode(), colours(words[2:]))
        elif words[0] == "raw":
            store.put(words[1].encode(), bytes.fromhex(words[2]) if len(words) > 2 else b"")
        else:
            sys.exit("unknown spec line: " + line)
    store.close()


def has(db, key):
    store = plyvel.DB(db, create_if_missing=False)
    print("yes" if store.get(key.encode()) is not None else "no")
    store.close()


def voxels(path, dtype, x, y, z):
    width = np.dtype(dtype).itemsize
    row = (x * width + 3) // 4 * 4
    raw = np.fromfile(path, dtype=np.uint8).reshape(z, y, row)
    return raw, raw[:, :, :x * width].copy().view(dtype).reshape(z, y, x)


def threshold(args):
    kind, (x, y, z), (a, b) = args[0], [int(v) for v in args[1:4]], [np.float32(v) for v in args[4:6]]
    dtype, top = ("<u1", 255) if kind == "r8" else ("<u2", 65535)
    mask_raw, _ = voxels(args[6], dtype, x, y, z)
    _, data = voxels(args[7], dtype, x, y, z)
    lower = np.float32(np.exp(a)) * np.float32(top)
    upper = np.float32(np.exp(b)) * np.float32(top)
    values = data.astype(np.float32)
    outside = ~((values >= lower) & (values <= upper))
    width = np.dtype(dtype).itemsize
    body = mask_raw[:, :, :x * width].copy().view(dtype).reshape(z, y, x)
    body[outside] = 0
    mask_raw[:, :, :x * width] = body.view(np.uint8).reshape(z, y, x * width)
    mask_raw.tofile(args[8])
    print("zeroed %d kept %d" % (int(outside.sum()), int((~outside).sum())))


def field(shape, points):
    if shape == "sphere":
        return np.linalg.norm(points - 0.5, axis=-1) - 0.3
    q = points - 0.5
    ring = np.sqrt(q[..., 0] ** 2 + q[..., 1] ** 2) - 0.28
    return np.sqrt(ring ** 2 + q[..., 2] ** 2) - 0.12


def mesh(shape, n, out):
    from skimage import measure

    axis = np.linspace(0.0, 1.0, n)
    grid = np.stack(np.meshgrid(axis, axis, axis, indexing="ij"), axis=-1)
    vertices, faces, _, _ = measure.marching_cubes(field(shape, grid), 0.0, spacing=(1.0 / (n - 1),) * 3)
    vertices.astype("<f4").tofile(out + ".v")
    faces.astype("<u4").tofile(out + ".i")
    print("vertices %d triangles %d" % (len(vertices), len(faces)))


def crossings(rays, triangles):
    """Triangles each ray meets at a parameter of 0 or more (either face),
    by the Moller-Trumbore test in float64."""
    a = triangles[:, 0]
    e1 = triangles[:, 1] - a
    e2 = triangles[:, 2] - a
    counts = np.zeros(len(rays), dtype=np.int64)
    for start in range(0, len(rays), 128):
        o = rays[start:start + 128, None, :3]
        d = rays[start:start + 128, None, 3:]
        p = np.cross(d, e2)
        det = np.sum(e1 * p, axis=-1)
        ok = np.abs(det) > 1e-18
        inv = np.where(ok, 1.0 / np.where(ok, det, 1.0), 0.0)
        s = o - a
        u = np.sum(s * p, axis=-1) * inv
        q = np.cross(s, e1)
        v = np.sum(d * q, axis=-1) * inv
        t = np.sum(e2 * q, axis=-1) * inv
        hit = ok & (u >= 0) & (v >= 0) & (u + v <= 1) & (t >= 0)
        counts[start:start + 128] = hit.sum(axis=1)
    return counts


def inside(args):
    shape, n, path = args[0], int(args[1]), args[2]
    x, y, z = [int(v) for v in args[3:6]]
    m = np.array([float(v) for v in args[6:22]], dtype=np.float32).reshape(4, 4)[:, :3]  # rows are columns
    out = args[22]
    vertices = np.fromfile(path + ".v", dtype="<f4").reshape(-1, 3).astype(np.float64)
    faces = np.fromfile(path + ".i", dtype="<u4").reshape(-1, 3)
    zz, yy, xx = np.meshgrid(np.arange(z), np.arange(y), np.arange(x), indexing="ij")
    origin = (m[3] + xx[..., None] * m[0] + yy[..., None] * m[1] + zz[..., None] * m[2]).astype(np.float32)
    rays = np.concatenate([origin.reshape(-1, 3), np.broadcast_to(m[0], (origin.size // 3, 3))], axis=1)
    triangles = vertices[faces]
    rays = rays.astype(np.float64).reshape(z * y, x, 6)
    # Each row of rays (one y, z) is tested only against the triangles whose
    # y-z extent it can reach inside the mesh's unit cube: the rays drift by
    # at most the direction's y-z part per unit of x.
    d = m[0].astype(np.float64)
    drift = np.abs(d[1:]) / max(abs(d[0]), 1e-12) * 2.0 + 1e-6
    low, high = triangles[:, :, 1:].min(axis=1), triangles[:, :, 1:].max(axis=1)
    counts = np.zeros((z * y, x), dtype=np.int64)
    for row in range(z * y):
        yz = rays[row, :, 1:3]
        near_row = np.all((high >= yz.min(axis=0) - drift) & (low <= yz.max(axis=0) + drift), axis=1)
        counts[row] = crossings(rays[row], triangles[near_row])
    counts = counts.reshape(z, y, x)
    odd = (counts % 2) == 1
    odd.astype(np.uint8).tofile(out)
    value = field(shape, origin.astype(np.float64))
    near = np.abs(value) < np.linalg.norm(m[0]) * np.sqrt(3.0) + 1.0 / (n - 1)
    print("inside %d" % int(odd.sum()))
    print("analytic-wrong %d" % int(((odd != (value < 0)) & ~near).sum()))


def cut_lengths(size, head, tail, stride):
    lengths = set(range(min(head, size)))
    lengths.update(range(max(0, size - tail), size))
    lengths.update(range(head, size, stride))
    return sorted(lengths)


def cuts(db, head, tail, stride, entries):
    table = colours(entries)
    lengths = cut_lengths(len(table), head, tail, stride)
    store = plyvel.DB(db, create_if_missing=False)
    with store.write_batch() as batch:
        for n in lengths:
            batch.put(b"cut%d::maskColorMap::1" % n, table[:n])
    # Into compressed tables now: the engine would otherwise replay the
    # whole batch from the log when it opens the store.
    store.compact_range()
    store.close()
    print("\n".join(str(n) for n in lengths))


def checkcuts(db, entries):
    table = colours(entries)
    store = plyvel.DB(db, create_if_missing=False)
    count, wrong = 0, []
    for key, value in store.iterator(prefix=b"cut"):
        n = int(key.split(b"::")[0][3:])
        count += 1
        if value != table[:n]:
            wrong.append("%s holds %d bytes that are not the table's first %d" % (key.decode(), len(value), n))
    store.close()
    print("\n".join(wrong) if wrong else "cuts %d ok" % count)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "put":
        put(args[0], args[1])
    elif command == "cuts":
        cuts(args[0], int(args[1]), int(args[2]), int(args[3]), args[4:])
    elif command == "checkcuts":
        checkcuts(args[0], args[1:])
    elif command == "has":
        has(args[0], args[1])
    elif command == "threshold":
        threshold(args)
    elif command == "mesh":
        mesh(args[0], int(args[1]), args[2])
    elif command == "inside":
        inside(args)
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
