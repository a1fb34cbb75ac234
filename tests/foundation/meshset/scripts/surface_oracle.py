#!/usr/bin/python3
"""numpy models of a surface's geometry steps, checked against the engine's.

Every input is a little-endian file the test writes: its inputs and the
engine's results side by side. float32 throughout, in the order the steps
say, so packed bytes can be compared exactly.

  surface_oracle.py normals FILE    packed normals of a mesh
      u64 V, u64 T, V x 4 f32 vertices, T x 3 u64 indices, V x u32 result
  surface_oracle.py transform FILE  positions carried through a matrix
      u64 V, V x 4 f32 vertices, 16 f32 matrix (column by column),
      6 f32 box before, u8 grow, V x 4 f32 result, 6 f32 box after
  surface_oracle.py import FOLDER   an imported surface's file and keys
      FOLDER/input.bin: u32 name length, name, u32 V, u32 I, u8 colours,
      u8 materials, u8 layers, V x 3 f32 positions, [V x 3 u8 colours],
      [V x 2 f32 uvs], [V u8 layers], I x u32 indices; FOLDER/db the
      closed store, seeded by the test with "default::unrelated" = "u" and
      "default::meshMeta::<name>" = "old"; FOLDER/meshes/default/<name>
  surface_oracle.py store FOLDER    a stored surface's file and keys
      FOLDER/input.bin: u32 name length, name, u32 V, u32 I, u32 stride,
      V x stride f32 vertices before, I x u32 indices, 16 f32 bake,
      6 f32 own box, 3 f32 colour, 16 f32 own transform; the store seeded
      with "default::meshes::<name>" = "legacy",
      "default::meshTransform::<name>" = "older" and "default::unrelated"
  surface_oracle.py pick FILE       rays and boxes against a triangle mesh
      u32 V, u32 T, V x 3 f32, T x 3 u32; u32 R, R x (6 f32 ray, f32 engine
      distance); u32 B, B x (6 f32 corners, u8 engine free)
  surface_oracle.py bounds FILE     sort keys and world box of a surface
      u32 N, N x (6 f32 box, 3 f32 viewpoint, 16 f32 world, 2 f32 engine
      distances, 6 f32 engine world box)
  surface_oracle.py floats DB KEY V1 ... VN
                                    the closed store's value under KEY is
                                    exactly the N floats given, in order
  surface_oracle.py equalblock OUT  writes 32 raster bytes whose LZ4 block
                                    (default mode) is exactly 32 bytes long
  surface_oracle.py material MTL RASTER TYPE W H D raw|compressed
                                    the material file holds RASTER's bytes as
                                    a raster of that type and size, stored
                                    raw (-1) or as a shorter LZ4 block
Exit status 0 when everything matches; the differences are printed.
"""
import os
import struct
import sys

import lz4.block
import numpy as np
import plyvel

F = np.float32


def cross(u, v):
    return np.stack([u[:, 1] * v[:, 2] - v[:, 1] * u[:, 2],
                     u[:, 2] * v[:, 0] - v[:, 2] * u[:, 0],
                     u[:, 0] * v[:, 1] - v[:, 0] * u[:, 1]], axis=1).astype(F)


def pack_floor(normals):
    """Three signed bytes floor(127 x unit normal) and a zero byte; zero
    sums pack 0, 0, 0."""
    with np.errstate(divide="ignore", invalid="ignore"):
        sq = (normals[:, 0] * normals[:, 0] + normals[:, 1] * normals[:, 1]).astype(F) + normals[:, 2] * normals[:, 2]
        sq = sq.astype(F)
        inv = (F(1) / np.sqrt(sq)).astype(F)
        unit = (normals * inv[:, None]).astype(F)
        q = np.floor(F(127) * unit)
    good = (sq > 0) & np.isfinite(sq)
    q = np.where(good[:, None], q, 0).astype(np.int8)
    out = np.zeros((len(normals), 4), np.uint8)
    out[:, :3] = q.view(np.uint8)
    return out


class Reader:
    def __init__(self, path):
        self.data = open(path, "rb").read()
        self.at = 0

    def take(self, fmt, count=1):
        size = struct.calcsize("<" + fmt) * count
        out = np.frombuffer(self.data, dtype=np.dtype("<" + fmt), count=count, offset=self.at)
        self.at += size
        return out

    def u64(self):
        return int(self.take("Q")[0])


def check_normals(path):
    r = Reader(path)
    v, t = r.u64(), r.u64()
    verts = r.take("f", 4 * v).reshape(v, 4)
    idx = r.take("Q", 3 * t).reshape(t, 3).astype(np.int64)
    result = r.take("B", 4 * v).reshape(v, 4)
    p = verts[:, :3].astype(F)
    a, b, c = p[idx[:, 0]], p[idx[:, 1]], p[idx[:, 2]]
    face = cross((a - c).astype(F), (b - c).astype(F))
    normals = np.zeros((v, 3), F)
    for tri in range(t):
        for k in range(3):
            normals[idx[tri, k]] += face[tri]
    expected = pack_floor(normals)
    bad = np.nonzero((expected != result).any(axis=1))[0]
    for i in bad[:10]:
        print("vertex %d: engine %s numpy %s" % (i, result[i].tolist(), expected[i].tolist()))
    return len(bad) == 0


def check_transform(path):
    r = Reader(path)
    v = r.u64()
    verts = r.take("f", 4 * v).reshape(v, 4)
    m = r.take("f", 16).reshape(4, 4).T  # stored column by column
    box = r.take("f", 6).copy()
    grow = r.take("B")[0]
    result = r.take("f", 4 * v).reshape(v, 4)
    box_after = r.take("f", 6)
    hom = np.concatenate([verts[:, :3], np.ones((v, 1), F)], axis=1).astype(np.float64)
    moved = (hom @ m.astype(np.float64).T)[:, :3]
    ok = True
    if not np.allclose(result[:, :3], moved, rtol=1e-6, atol=1e-5):
        print("positions differ, largest %g" % np.abs(result[:, :3] - moved).max())
        ok = False
    if not np.array_equal(result[:, 3].view(np.uint32), verts[:, 3].view(np.uint32)):
        print("fourth words changed")
        ok = False
    if grow and v:
        box[:3] = np.minimum(box[:3], result[:, :3].min(axis=0))
        box[3:] = np.maximum(box[3:], result[:, :3].max(axis=0))
    if not np.array_equal(box, box_after):
        print("box: engine %s numpy %s" % (box_after.tolist(), box.tolist()))
        ok = False
    return ok


def read_store(folder):
    db = plyvel.DB(folder, create_if_missing=False)
    stored = dict(db.iterator())
    db.close()
    return stored


def read_record(path):
    data = open(path, "rb").read()
    at = 0

    def i32():
        nonlocal at
        value = struct.unpack_from("<i", data, at)[0]
        at += 4
        return value

    n = i32()
    vbody = data[at:at + n]
    at += n
    vbytes, stride = i32(), i32()
    m = i32()
    ibody = data[at:at + m]
    at += m
    ibytes, width = i32(), i32()
    box = np.frombuffer(data, "<f4", 6, at)
    raw_v = lz4.block.decompress(vbody, uncompressed_size=vbytes) if vbytes else b""
    raw_i = lz4.block.decompress(ibody, uncompressed_size=ibytes) if ibytes else b""
    if at + 24 != len(data):
        print("record file has %d trailing bytes" % (len(data) - at - 24))
    return raw_v, stride, raw_i, width, box


def differ(what, engine, model):
    if engine != model:
        print("%s: engine %r model %r" % (what, engine[:80], model[:80]))
        return True
    return False


def check_keys(stored, expected):
    """Every key of the experiment; the registry of experiments that opening
    the store writes is not the surface's."""
    stored = {k: v for k, v in stored.items() if not k.startswith(b"::dirs::")}
    ok = True
    for key in sorted(set(stored) | set(expected)):
        if stored.get(key) != expected.get(key):
            print("key %r: engine %r model %r" % (key, stored.get(key, b"<absent>")[:80],
                                                  expected.get(key, b"<absent>")[:80]))
            ok = False
    return ok


def model_import(r):
    name = r.take("B", int(r.take("I")[0])).tobytes()
    v, i = int(r.take("I")[0]), int(r.take("I")[0])
    has_colours, has_materials, has_layers = (bool(r.take("B")[0]) for _ in range(3))
    pos = r.take("f", 3 * v).reshape(v, 3).astype(F)
    colours = r.take("B", 3 * v).reshape(v, 3) if has_colours else None
    uvs = r.take("f", 2 * v).reshape(v, 2) if has_materials else None
    layers = r.take("B", v) if has_layers else np.zeros(v, np.uint8)
    idx = r.take("I", i).reshape(-1, 3).astype(np.int64)
    normals = np.zeros((v, 3), F)
    p0, p1, p2 = pos[idx[:, 0]], pos[idx[:, 1]], pos[idx[:, 2]]
    face = cross((p1 - p0).astype(F), (p2 - p0).astype(F))
    for t in range(len(idx)):
        for k in range(3):
            normals[idx[t, k]] += face[t]
    with np.errstate(divide="ignore", invalid="ignore"):
        sq = ((normals[:, 0] * normals[:, 0] + normals[:, 1] * normals[:, 1]).astype(F)
              + normals[:, 2] * normals[:, 2]).astype(F)
        length = np.sqrt(sq).astype(F)
        unit = (normals * (F(1) / length)[:, None]).astype(F)
        q = np.floor(F(127) * unit)
    q = np.where((length > 0)[:, None], q, 0).astype(np.int8)
    stride = 4 + (1 if has_colours else 0) + (2 if has_materials else 0)
    words = np.zeros((v, stride), np.uint32)
    words[:, :3] = pos.view(np.uint32)
    nb = np.zeros((v, 4), np.uint8)
    nb[:, :3] = q.view(np.uint8)
    nb[:, 3] = layers
    words[:, 3] = nb.view("<u4")[:, 0]
    w = 4
    if has_colours:
        cb = np.zeros((v, 4), np.uint8)
        cb[:, :3] = colours
        cb[:, 3] = layers
        words[:, 4] = cb.view("<u4")[:, 0]
        w = 5
    if has_materials:
        words[:, w:w + 2] = uvs.astype(F).view(np.uint32)
    low = np.full(3, 1e12, F)
    high = np.full(3, -1e24, F)
    if v:
        low = np.minimum(low, pos.min(axis=0))
        high = np.maximum(high, pos.max(axis=0))
    width = 4 if v > 65535 else 2
    raw_i = idx.astype("<u4" if width == 4 else "<u2").tobytes()
    return name, words.astype("<u4").tobytes(), stride, raw_i, width, np.concatenate([low, high]).astype(F), v, i


def check_import(folder):
    r = Reader(os.path.join(folder, "input.bin"))
    name, raw_v, stride, raw_i, width, box, v, i = model_import(r)
    e_v, e_stride, e_i, e_width, e_box = read_record(os.path.join(folder, "meshes", "default", name.decode()))
    bad = differ("vertex words", e_v, raw_v) | differ("stride", e_stride, stride)
    bad |= differ("indices", e_i, raw_i) | differ("width", e_width, width)
    bad |= differ("box", e_box.tobytes(), box.tobytes())
    expected = {b"default::unrelated": b"u",
                b"default::meshBoundingBoxes::" + name: box.tobytes(),
                b"default::meshMeta::" + name: struct.pack("<ii", v, i // 3)}
    return check_keys(read_store(os.path.join(folder, "db")), expected) and not bad


def check_store(folder):
    r = Reader(os.path.join(folder, "input.bin"))
    name = r.take("B", int(r.take("I")[0])).tobytes()
    v, i, stride = (int(r.take("I")[0]) for _ in range(3))
    words = r.take("f", v * stride).reshape(v, stride).copy()
    idx = r.take("I", i)
    bake = r.take("f", 16).reshape(4, 4).T.astype(F)
    own_box = r.take("f", 6)
    colour = r.take("f", 3)
    transform = r.take("f", 16)
    if not np.array_equal(bake, np.eye(4, dtype=F)):
        pos = words[:, :3].astype(np.float64)
        moved = (np.concatenate([pos, np.ones((v, 1))], axis=1) @ bake.astype(np.float64).T)[:, :3].astype(F)
        n = np.ascontiguousarray(words[:, 3]).view(np.int8).reshape(v, 4)[:, :3].astype(F)
        # float32 in the matrix-vector order: column 0 x n.x + column 1 x n.y + column 2 x n.z,
        # then n x 1 / sqrt(n . n).
        m3 = ((bake[:3, 0][None, :] * n[:, 0:1]).astype(F) + (bake[:3, 1][None, :] * n[:, 1:2])).astype(F)
        m3 = (m3 + (bake[:3, 2][None, :] * n[:, 2:3])).astype(F)
        with np.errstate(divide="ignore", invalid="ignore"):
            sq = ((m3[:, 0] * m3[:, 0] + m3[:, 1] * m3[:, 1]).astype(F) + m3[:, 2] * m3[:, 2]).astype(F)
            unit = (m3 * (F(1) / np.sqrt(sq)).astype(F)[:, None]).astype(F)
            q = np.trunc(F(127) * unit)
        q = np.where(np.isfinite(q), q, 0).astype(np.int8)
        nb = np.ascontiguousarray(words[:, 3]).view(np.uint8).reshape(v, 4).copy()
        nb[:, :3] = q.view(np.uint8)
        words[:, :3] = moved
        words[:, 3] = nb.view("<f4")[:, 0]
        box = np.concatenate([moved.min(axis=0), moved.max(axis=0)]).astype(F)
        tolerance = True
    else:
        box = own_box.astype(F)
        tolerance = False
    e_v, e_stride, e_i, e_width, e_box = read_record(os.path.join(folder, "meshes", "default", name.decode()))
    width = 4 if v > 65535 else 2
    bad = differ("stride", e_stride, stride) | differ("width", e_width, width)
    bad |= differ("indices", e_i, idx.astype("<u4" if width == 4 else "<u2").tobytes())
    engine = np.frombuffer(e_v, "<f4").reshape(v, stride)
    if tolerance:
        if not np.allclose(engine[:, :3], words[:, :3], rtol=1e-6, atol=1e-5):
            print("baked positions differ")
            bad = True
        e_n = np.ascontiguousarray(engine[:, 3]).view(np.int8).reshape(v, 4).astype(np.int16)
        m_n = np.ascontiguousarray(words[:, 3]).view(np.int8).reshape(v, 4).astype(np.int16)
        if np.any(e_n != m_n):
            rows = np.nonzero((e_n != m_n).any(axis=1))[0]
            print("normal bytes differ at %s: engine %s model %s" % (rows[:5].tolist(), e_n[rows[:5]].tolist(),
                                                                   m_n[rows[:5]].tolist()))
            bad = True
        bad |= differ("other words", engine[:, 4:].tobytes(), words[:, 4:].tobytes())
        if not np.allclose(e_box, box, rtol=1e-6, atol=1e-5):
            print("box: engine %s model %s" % (e_box.tolist(), box.tolist()))
            bad = True
        box = e_box
    else:
        bad |= differ("vertex words", e_v, words.astype("<f4").tobytes())
        bad |= differ("box", e_box.tobytes(), box.tobytes())
    expected = {b"default::unrelated": b"u",
                b"default::meshBoundingBoxes::" + name: np.asarray(box, F).tobytes(),
                b"default::meshMeta::" + name: struct.pack("<ii", v, i // 3),
                b"default::meshColors::" + name: colour.astype(F).tobytes(),
                b"default::meshTransform::" + name: b"older"}
    if not np.array_equal(transform.reshape(4, 4), np.eye(4, dtype=F)):
        expected[b"default::meshTransform::" + name] = transform.astype(F).tobytes()
    return check_keys(read_store(os.path.join(folder, "db")), expected) and not bad


NO_HIT = 3.4028235e38


def moller_trumbore(tri, origin, direction):
    """Nearest ray parameter t >= 0 over all triangles, either face."""
    a, b, c = tri[:, 0], tri[:, 1], tri[:, 2]
    e1, e2 = b - a, c - a
    p = np.cross(direction, e2)
    det = np.einsum("ij,ij->i", e1, p)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / det
        s = origin - a
        u = np.einsum("ij,ij->i", s, p) * inv
        q = np.cross(s, e1)
        v = (q @ direction) * inv
        t = np.einsum("ij,ij->i", e2, q) * inv
    hit = (np.abs(det) > 1e-12) & (u >= 0) & (v >= 0) & (u + v <= 1) & (t >= 0)
    return t[hit].min() if hit.any() else NO_HIT


def box_free(tri, lo, hi):
    """Separating-axis test of every triangle against the box: free when
    each triangle has an axis that separates it."""
    centre = (lo + hi) / 2
    half = (hi - lo) / 2
    v = tri - centre
    e = [v[:, 1] - v[:, 0], v[:, 2] - v[:, 1], v[:, 0] - v[:, 2]]
    axes = [np.tile(np.eye(3)[k], (len(tri), 1)) for k in range(3)]
    axes.append(np.cross(e[0], e[1]))
    for k in range(3):
        for edge in e:
            axes.append(np.cross(np.eye(3)[k][None, :], edge))
    separated = np.zeros(len(tri), bool)
    for axis in axes:
        proj = np.einsum("tij,tj->ti", v, axis)
        radius = np.abs(axis) @ half
        separated |= (proj.min(axis=1) > radius + 1e-9) | (proj.max(axis=1) < -radius - 1e-9)
    return bool(separated.all())


def check_pick(path):
    r = Reader(path)
    v, t = int(r.take("I")[0]), int(r.take("I")[0])
    pos = r.take("f", 3 * v).reshape(v, 3).astype(np.float64)
    idx = r.take("I", 3 * t).reshape(t, 3)
    tri = pos[idx]
    ok = True
    misses = 0
    for k in range(int(r.take("I")[0])):
        ray = r.take("f", 6).astype(np.float64)
        engine = float(r.take("f")[0])
        model = moller_trumbore(tri, ray[:3], ray[3:])
        if model == NO_HIT:
            misses += 1
        missed = engine == np.float32(NO_HIT)
        if (model == NO_HIT) != missed or (model != NO_HIT and abs(engine - model) > 1e-5 * max(1, abs(model))):
            print("ray %d: engine %r model %r" % (k, engine, model))
            ok = False
    frees = 0
    count = int(r.take("I")[0])
    for k in range(count):
        corners = r.take("f", 6).astype(np.float64)
        engine = bool(r.take("B")[0])
        lo, hi = np.minimum(corners[:3], corners[3:]), np.maximum(corners[:3], corners[3:])
        model = box_free(tri, lo, hi)
        frees += model
        if engine != model:
            print("box %d %s: engine free %r model %r" % (k, corners.tolist(), engine, model))
            ok = False
    if misses == 0 or frees == 0 or frees == count:
        print("the fixture has no misses or no free or no touched boxes: %d %d of %d" % (misses, frees, count))
        ok = False
    return ok


def check_bounds(path):
    r = Reader(path)
    ok = True
    for k in range(int(r.take("I")[0])):
        box = r.take("f", 6).astype(np.float64)
        view = r.take("f", 3).astype(np.float64)
        world = r.take("f", 16).reshape(4, 4).T.astype(np.float64)
        engine = r.take("f", 2).astype(np.float64)
        engine_box = r.take("f", 6).astype(np.float64)
        centre, half = (box[:3] + box[3:]) / 2, (box[3:] - box[:3]) / 2
        d = view - centre
        outside = np.maximum(np.abs(d) - half, 0)
        model = np.array([d @ d, outside @ outside])
        c = (world @ np.append(centre, 1))[:3]
        extent = np.abs(world[:3, :3] * half[None, :]).sum(axis=1)
        model_box = np.concatenate([c - extent, c + extent])
        if not (np.allclose(engine, model, rtol=1e-5, atol=1e-5)
                and np.allclose(engine_box, model_box, rtol=1e-5, atol=1e-4)):
            print("case %d: engine %s %s model %s %s" % (k, engine.tolist(), engine_box.tolist(), model.tolist(),
                                                         model_box.tolist()))
            ok = False
    return ok


def check_floats(folder, key, *values):
    stored = read_store(folder).get(key.encode())
    expected = struct.pack("<%df" % len(values), *(float(v) for v in values))
    if stored != expected:
        print("%s: stored %r expected %r" % (key, stored, expected))
        return False
    return True


def write_equal_block(out):
    """Random head, a short zero run and a random tail: the run's match
    saves exactly what the block's tokens cost."""
    import random
    r = random.Random(1)
    tail = bytes(r.randrange(256) for _ in range(16))
    for head in range(8, 300):
        base = bytes(r.randrange(256) for _ in range(head))
        for run in range(40):
            data = base + bytes(run) + tail
            if len(data) % 4 == 0 and len(lz4.block.compress(data, store_size=False)) == len(data):
                open(out, "wb").write(data)
                return True
    print("no raster found whose block is as long as itself")
    return False


def check_material(mtl, raster_path, dtype, w, h, d, form):
    data = open(mtl, "rb").read()
    raster = open(raster_path, "rb").read()
    t, sx, sy, sz, count = struct.unpack_from("<5i", data, 0)
    body = data[20:20 + count]
    (colours,) = struct.unpack_from("<i", data, 20 + count)
    ok = True
    if (t, sx, sy, sz) != (int(dtype), int(w), int(h), int(d)) or colours != 0 or len(data) != 24 + count:
        print("header %s, colours %d, length %d" % ((t, sx, sy, sz), colours, len(data)))
        ok = False
    c, n = struct.unpack_from("<ii", body, 0)
    payload = body[8:]
    if n != len(raster):
        print("stored size %d, raster %d" % (n, len(raster)))
        return False
    if form == "raw":
        if c != -1 or payload != raster:
            print("not stored raw: c %d, payload %d bytes" % (c, len(payload)))
            ok = False
    else:
        if c != len(payload) or c >= n or lz4.block.decompress(payload, uncompressed_size=n) != raster:
            print("not a shorter block of the raster: c %d, payload %d, n %d" % (c, len(payload), n))
            ok = False
    return ok


def main():
    checks = {"normals": check_normals, "transform": check_transform, "import": check_import, "store": check_store,
              "pick": check_pick, "bounds": check_bounds, "floats": check_floats,
              "equalblock": write_equal_block, "material": check_material}
    sys.exit(0 if checks[sys.argv[1]](*sys.argv[2:]) else 1)


if __name__ == "__main__":
    main()
