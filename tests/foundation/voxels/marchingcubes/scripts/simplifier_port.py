#!/usr/bin/python3
"""A plain Python and numpy port of the engine's quadric simplifier, step by
step and in the same precision (positions, normals and the flip test in
float32, quadrics and errors in double), for the simplification tests.

  simplify DIR NAME TARGET AGGRESSIVENESS
      reads NAME_vertices (N x 3 float32) and NAME_triangles (T x 3 int64),
      writes NAME_port_vertices and NAME_port_triangles.
  check DIR NAME
      the engine's NAME_ours_* against the port's and the input: the same
      triangles, positions within 1e-6, the symmetric Hausdorff distance
      (scipy.spatial.cKDTree) to the input within one voxel.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from mc_oracle import load, save  # noqa: E402

F = np.float32


def sub(a, b):
    return (F(a[0] - b[0]), F(a[1] - b[1]), F(a[2] - b[2]))


def dot(a, b):
    return F(F(F(a[0] * b[0]) + F(a[1] * b[1])) + F(a[2] * b[2]))


def cross(a, b):
    return (F(a[1] * b[2] - b[1] * a[2]), F(a[2] * b[0] - b[2] * a[0]), F(a[0] * b[1] - b[0] * a[1]))


def normalise(v):
    """The unit vector, or None for a vector without direction."""
    with np.errstate(all="ignore"):
        l2 = dot(v, v)
        if not l2 > 0:
            return None
        s = F(F(1.0) / np.sqrt(l2))
        u = (F(v[0] * s), F(v[1] * s), F(v[2] * s))
    if not all(np.isfinite(c) for c in u):
        return None
    return u


def plane(a, b, c, d):
    a, b, c, d = float(a), float(b), float(c), float(d)
    return [a * a, a * b, a * c, a * d, b * b, b * c, b * d, c * c, c * d, d * d]


def det(m, a11, a12, a13, a21, a22, a23, a31, a32, a33):
    return (m[a11] * m[a22] * m[a33] + m[a13] * m[a21] * m[a32] + m[a12] * m[a23] * m[a31] -
            m[a13] * m[a22] * m[a31] - m[a11] * m[a23] * m[a32] - m[a12] * m[a21] * m[a33])


def error(q, x, y, z):
    x, y, z = float(x), float(y), float(z)
    return (q[0] * x * x + 2 * q[1] * x * y + 2 * q[2] * x * z + 2 * q[3] * x + q[4] * y * y + 2 * q[5] * y * z +
            2 * q[6] * y + q[7] * z * z + 2 * q[8] * z + q[9])


class Tri:
    __slots__ = ("v", "err", "deleted", "dirty", "n")

    def __init__(self, v):
        self.v = list(v)
        self.err = [0.0] * 4
        self.deleted = 0
        self.dirty = 0
        self.n = (F(0), F(0), F(0))

    def copy(self):
        t = Tri(self.v)
        t.err = list(self.err)
        t.deleted, t.dirty, t.n = self.deleted, self.dirty, self.n
        return t


class Vert:
    __slots__ = ("p", "tstart", "tcount", "q", "border")

    def __init__(self, p):
        self.p = p
        self.tstart = 0
        self.tcount = 0
        self.q = [0.0] * 10
        self.border = 0


class Simplifier:
    def __init__(self, vertices, triangles):
        self.t = [Tri(tuple(int(i) for i in tri)) for tri in triangles]
        self.v = [Vert(tuple(F(c) for c in p[:3])) for p in vertices]
        self.refs = []

    def collapse_error(self, a, b):
        va, vb = self.v[a], self.v[b]
        q = [x + y for x, y in zip(va.q, vb.q)]
        border = va.border and vb.border
        d = det(q, 0, 1, 2, 1, 4, 5, 2, 5, 7)
        if d != 0 and not border:
            with np.errstate(all="ignore"):
                p = (F(-det(q, 1, 2, 3, 4, 5, 6, 5, 7, 8) / d), F(det(q, 0, 2, 3, 1, 5, 6, 2, 7, 8) / d),
                     F(-det(q, 0, 1, 3, 1, 4, 6, 2, 5, 8) / d))
            return error(q, *p), p
        p1, p2 = va.p, vb.p
        p3 = tuple(F(F(x + y) * F(0.5)) for x, y in zip(p1, p2))
        e1, e2, e3 = error(q, *p1), error(q, *p2), error(q, *p3)
        e = min(e1, min(e2, e3))
        p = None
        if e1 == e:
            p = p1
        if e2 == e:
            p = p2
        if e3 == e:
            p = p3
        return e, p

    def flips(self, p, u, v, flags):
        vert = self.v[v]
        for k in range(vert.tcount):
            tri, corner = self.refs[vert.tstart + k]
            t = self.t[tri]
            if t.deleted:
                continue
            a, b = t.v[(corner + 1) % 3], t.v[(corner + 2) % 3]
            if a == u or b == u:
                flags[k] = 1
                continue
            d1 = normalise(sub(self.v[a].p, p))
            d2 = normalise(sub(self.v[b].p, p))
            if d1 is None or d2 is None:
                return True
            if abs(dot(d1, d2)) > F(0.999):
                return True
            flags[k] = 0
            m = normalise(cross(d1, d2))
            if m is None:
                return True
            if dot(m, t.n) < F(0.2):
                return True
        return False

    def update_triangles(self, i0, v, flags):
        deleted = 0
        vert = self.v[v]
        tstart, tcount = vert.tstart, vert.tcount
        for k in range(tcount):
            tri, corner = self.refs[tstart + k]
            t = self.t[tri]
            if t.deleted:
                continue
            if flags[k]:
                t.deleted = 1
                deleted += 1
                continue
            t.v[corner] = i0
            t.dirty = 1
            t.err[0] = self.collapse_error(t.v[0], t.v[1])[0]
            t.err[1] = self.collapse_error(t.v[1], t.v[2])[0]
            t.err[2] = self.collapse_error(t.v[2], t.v[0])[0]
            t.err[3] = min(t.err[0], min(t.err[1], t.err[2]))
            self.refs.append((tri, corner))
        return deleted

    def rebuild(self, iteration):
        if iteration > 0:
            self.t = [t for t in self.t if not t.deleted]
        if iteration == 0:
            for v in self.v:
                v.q = [0.0] * 10
            for t in self.t:
                p0 = self.v[t.v[0]].p
                n = normalise(cross(sub(self.v[t.v[1]].p, p0), sub(self.v[t.v[2]].p, p0)))
                if n is None:
                    t.n = (F(0), F(0), F(0))
                    continue
                t.n = n
                pl = plane(n[0], n[1], n[2], -dot(n, p0))
                for j in range(3):
                    q = self.v[t.v[j]].q
                    for i in range(10):
                        q[i] += pl[i]
            for t in self.t:
                for j in range(3):
                    t.err[j] = self.collapse_error(t.v[j], t.v[(j + 1) % 3])[0]
                t.err[3] = min(t.err[0], min(t.err[1], t.err[2]))
        for v in self.v:
            v.tstart = 0
            v.tcount = 0
        for t in self.t:
            for j in range(3):
                self.v[t.v[j]].tcount += 1
        start = 0
        for v in self.v:
            v.tstart = start
            start += v.tcount
            v.tcount = 0
        self.refs = [None] * (3 * len(self.t))
        for i, t in enumerate(self.t):
            for j in range(3):
                v = self.v[t.v[j]]
                self.refs[v.tstart + v.tcount] = (i, j)
                v.tcount += 1
        if iteration == 0:
            for v in self.v:
                v.border = 0
            for v in self.v:
                counts = {}
                order = []
                for k in range(v.tcount):
                    t = self.t[self.refs[v.tstart + k][0]]
                    for j in range(3):
                        if t.v[j] not in counts:
                            counts[t.v[j]] = 0
                            order.append(t.v[j])
                        counts[t.v[j]] += 1
                for i in order:
                    if counts[i] == 1:
                        self.v[i].border = 1

    def simplify(self, target, aggressiveness):
        for t in self.t:
            t.deleted = 0
        deleted = 0
        t0 = len(self.t)
        passes = 0
        for iteration in range(100):
            if t0 - deleted <= target:
                break
            passes += 1
            if iteration % 5 == 0:
                self.rebuild(iteration)
            for t in self.t:
                t.dirty = 0
            threshold = 1e-9 * math.pow(float(iteration + 3), aggressiveness)
            for t in self.t:
                if t.err[3] > threshold or t.deleted or t.dirty:
                    continue
                for j in range(3):
                    if not t.err[j] < threshold:
                        continue
                    i0, i1 = t.v[j], t.v[(j + 1) % 3]
                    if self.v[i0].border != self.v[i1].border:
                        continue
                    e, p = self.collapse_error(i0, i1)
                    if math.isnan(e) or not all(np.isfinite(c) for c in p):
                        continue
                    flags0 = [0] * self.v[i0].tcount
                    flags1 = [0] * self.v[i1].tcount
                    if self.flips(p, i1, i0, flags0) or self.flips(p, i0, i1, flags1):
                        continue
                    v0 = self.v[i0]
                    v0.p = p
                    v0.q = [x + y for x, y in zip(v0.q, self.v[i1].q)]
                    start = len(self.refs)
                    deleted += self.update_triangles(i0, i0, flags0)
                    deleted += self.update_triangles(i0, i1, flags1)
                    added = len(self.refs) - start
                    if added <= v0.tcount:
                        self.refs[v0.tstart:v0.tstart + added] = self.refs[start:start + added]
                    else:
                        v0.tstart = start
                    v0.tcount = added
                    break
                if t0 - deleted <= target:
                    break
        self.compact()
        return passes

    def compact(self):
        for v in self.v:
            v.tcount = 0
        self.t = [t for t in self.t if not t.deleted]
        for t in self.t:
            for j in range(3):
                self.v[t.v[j]].tcount = 1
        used = 0
        for i in range(len(self.v)):
            if self.v[i].tcount:
                self.v[i].tstart = used
                self.v[used].p = self.v[i].p
                used += 1
        for t in self.t:
            t.v = [self.v[i].tstart for i in t.v]
        del self.v[used:]

    def arrays(self):
        vertices = np.array([v.p for v in self.v], dtype=np.float32).reshape(-1, 3)
        triangles = np.array([t.v for t in self.t], dtype=np.int64).reshape(-1, 3)
        return vertices, triangles


def surface_samples(vertices, triangles, spacing=0.05):
    """The vertices and points on every triangle no further apart than
    `spacing`, so that distances to them are distances to the surface
    within that."""
    points = [vertices]
    v = vertices[triangles]
    longest = np.linalg.norm(v - np.roll(v, 1, axis=1), axis=2).max(axis=1)
    for k in np.unique(np.ceil(longest / spacing).astype(int)):
        if k < 1:
            continue
        i, j = np.meshgrid(np.arange(k + 1), np.arange(k + 1))
        keep = i + j <= k
        a, b = i[keep] / k, j[keep] / k
        w = np.stack([1 - a - b, a, b], axis=1)
        chosen = v[np.ceil(longest / spacing).astype(int) == k]
        points.append(np.einsum("pc,tcd->tpd", w, chosen).reshape(-1, 3))
    return np.concatenate(points)


def hausdorff(a_vertices, a_triangles, b_vertices, b_triangles):
    """Symmetric Hausdorff distance between two meshes, to within the
    sampling spacing."""
    from scipy.spatial import cKDTree
    if len(a_triangles) == 0 or len(b_triangles) == 0:
        return math.inf
    a = surface_samples(a_vertices, a_triangles)
    b = surface_samples(b_vertices, b_triangles)
    return max(cKDTree(b).query(a)[0].max(), cKDTree(a).query(b)[0].max())


def main(argv):
    folder, name = argv[2], argv[3]
    if argv[1] == "simplify":
        s = Simplifier(load(folder, name + "_vertices"), load(folder, name + "_triangles"))
        s.simplify(int(argv[4]), float(argv[5]))
        vertices, triangles = s.arrays()
        save(folder, name + "_port_vertices", vertices)
        save(folder, name + "_port_triangles", triangles)
        return 0
    if argv[1] == "check":
        problems = []
        ours_v, ours_t = load(folder, name + "_ours_vertices"), load(folder, name + "_ours_triangles")
        port_v, port_t = load(folder, name + "_port_vertices"), load(folder, name + "_port_triangles")
        if ours_t.shape != port_t.shape or not np.array_equal(ours_t, port_t):
            problems.append("triangles differ: ours %d, the port's %d" % (len(ours_t), len(port_t)))
        if ours_v.shape != port_v.shape:
            problems.append("vertex counts differ: ours %d, the port's %d" % (len(ours_v), len(port_v)))
        elif len(ours_v) and np.abs(ours_v.astype(np.float64) - port_v).max() > 1e-6:
            problems.append("positions differ by %g" % np.abs(ours_v.astype(np.float64) - port_v).max())
        if not np.isfinite(ours_v).all():
            problems.append("positions that are not finite")
        distance = hausdorff(load(folder, name + "_vertices")[:, :3].astype(np.float64),
                             load(folder, name + "_triangles"), ours_v.astype(np.float64), ours_t)
        if not distance <= 1.0:
            problems.append("Hausdorff distance %g to the input" % distance)
        for p in problems:
            print(p)
        return 1 if problems else 0
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
