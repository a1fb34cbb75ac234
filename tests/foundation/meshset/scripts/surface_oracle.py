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
Exit status 0 when everything matches; the differences are printed.
"""
import struct
import sys

import numpy as np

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


def main():
    checks = {"normals": check_normals, "transform": check_transform}
    sys.exit(0 if checks[sys.argv[1]](*sys.argv[2:]) else 1)


if __name__ == "__main__":
    main()
