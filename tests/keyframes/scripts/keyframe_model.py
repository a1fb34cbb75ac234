"""Independent model of the key-frame blends, in numpy and scipy.

Each mode prints cases for the C++ test to evaluate, one per line:
  spline SEED COUNT  -> "spline t0 t1 t before(16) from(16) to(16) after(16) expected(16)"
  ease SEED COUNT    -> "ease t0 t1 t from(16) to(16) expected(16)"
  matrix SEED COUNT  -> "matrix m(16, column-major) expected(16) back(16, column-major)"
A transform's sixteen numbers are position xyz, rotation xyzw, scale,
secondary position xyz, secondary rotation xyzw, secondary scale.
"""
import sys

import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def f32(x):
    return np.float32(x)


def u_of(t0, t1, t):
    # The engine divides in float.
    return float(np.float32(t - t0) / np.float32(t1 - t0))


def centripetal(p0, p1, p2, p3, u):
    """Barry-Goldman form of the centripetal Catmull-Rom segment, with the
    engine's guards: P0 = P1 moves P0 by -0.01, P1 = P2 gives P1, P3 always
    moves by +0.01; a zero knot interval gives the straight blend."""
    # The guards move the outer points in float, as the engine does: whether
    # a moved point lands on its neighbour decides between the two forms.
    p0 = np.array(p0, dtype=np.float32)
    p1 = np.array(p1, dtype=np.float32)
    p2 = np.array(p2, dtype=np.float32)
    p3 = np.array(p3, dtype=np.float32)
    if np.all(p0 == p1):
        p0 = p0 - np.float32(0.01)
    if np.all(p1 == p2):
        return p1.astype(np.float64)
    p3 = p3 + np.float32(0.01)
    p0, p1, p2, p3 = (p.astype(np.float64) for p in (p0, p1, p2, p3))
    k0 = 0.0
    k1 = np.sum((p1 - p0) ** 2) ** 0.25
    k2 = k1 + np.sum((p2 - p1) ** 2) ** 0.25
    k3 = k2 + np.sum((p3 - p2) ** 2) ** 0.25
    if k1 == k0 or k2 == k1 or k3 == k2:
        return p1 + (p2 - p1) * u
    s = k1 + u * (k2 - k1)
    a1 = ((k1 - s) * p0 + (s - k0) * p1) / (k1 - k0)
    a2 = ((k2 - s) * p1 + (s - k1) * p2) / (k2 - k1)
    a3 = ((k3 - s) * p2 + (s - k2) * p3) / (k3 - k2)
    b1 = ((k2 - s) * a1 + (s - k0) * a2) / (k2 - k0)
    b2 = ((k3 - s) * a2 + (s - k1) * a3) / (k3 - k1)
    return ((k2 - s) * b1 + (s - k1) * b2) / (k2 - k1)


def spline_quat(before, frm, to, after, u):
    before, frm, to, after = (np.array(q, dtype=np.float64) for q in (before, frm, to, after))
    if np.dot(to, frm) < 0:
        to = -to
    if np.dot(before, frm) < 0:
        before = -before
    if np.dot(after, to) < 0:
        after = -after
    q = np.array([centripetal([before[i]], [frm[i]], [to[i]], [after[i]], u)[0] for i in range(4)])
    n = np.linalg.norm(q)
    if n == 0:
        return np.array([0.0, 0.0, 0.0, 1.0])
    return q / n


def split(tr):
    tr = np.asarray(tr, dtype=np.float64)
    return tr[0:3], tr[3:7], tr[7], tr[8:11], tr[11:15], tr[15]


def spline_transform(t0, frm, t1, to, t, before, after):
    u = u_of(t0, t1, t)
    b, f, o, a = split(before), split(frm), split(to), split(after)
    out = []
    for base in (0, 3):
        out += list(centripetal(b[base], f[base], o[base], a[base], u))
        out += list(spline_quat(b[base + 1], f[base + 1], o[base + 1], a[base + 1], u))
        out += list(centripetal([b[base + 2]], [f[base + 2]], [o[base + 2]], [a[base + 2]], u))
    return out


def smoothstep(u):
    return 3 * u * u - 2 * u * u * u


def slerp(q1, q2, s):
    q1 = np.asarray(q1, dtype=np.float64)
    q2 = np.asarray(q2, dtype=np.float64)
    cos = np.dot(q1, q2)
    if cos < 0:
        q2 = -q2
        cos = -cos
    if cos > np.float32(1) - np.finfo(np.float32).eps:
        # GLM blends linearly, without normalising, this close to one point.
        return q1 + (q2 - q1) * s
    r = Slerp([0, 1], Rotation.from_quat([q1, q2]))([s]).as_quat()[0]
    if np.dot(r, q1) < 0:
        r = -r
    return r


def ease_transform(t0, frm, t1, to, t):
    s = smoothstep(u_of(t0, t1, t))
    f, o = split(frm), split(to)
    out = []
    for base in (0, 3):
        out += list(f[base] + (o[base] - f[base]) * s)
        out += list(slerp(f[base + 1], o[base + 1], s))
        out += [f[base + 2] + (o[base + 2] - f[base + 2]) * s]
    return out


def random_quat(rng):
    q = Rotation.random(random_state=rng).as_quat()
    return q if rng.random() < 0.5 else -q


def random_transform(rng):
    return (list(rng.uniform(-1, 1, 3)) + list(random_quat(rng)) + [rng.uniform(0.5, 2)] +
            list(rng.uniform(-1, 1, 3)) + list(random_quat(rng)) + [rng.uniform(0.5, 2)])


def as_f32(tr):
    return [float(np.float32(v)) for v in tr]


def text(values):
    return " ".join(repr(float(v)) for v in values)


def spline_cases(rng, count):
    cases = []
    for _ in range(count):
        cases.append([as_f32(random_transform(rng)) for _ in range(4)])
    # Guards: P0 = P1, P1 = P2, and each quaternion on the other hemisphere.
    b, f, o, a = (as_f32(random_transform(rng)) for _ in range(4))
    cases.append([list(f), f, o, a])
    cases.append([b, f, list(f), a])
    for which in range(4):
        quads = [list(b), list(f), list(o), list(a)]
        quads[which][3:7] = [-v for v in quads[which][3:7]]
        quads[which][11:15] = [-v for v in quads[which][11:15]]
        cases.append(quads)
    # Neighbours 0.01 short of their key frame leave a zero knot interval.
    short = list(o)
    short[0:3] = [float(np.float32(v - np.float32(0.01))) for v in o[0:3]]
    cases.append([b, f, o, short])
    return cases


def main():
    mode, seed, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = np.random.default_rng(seed)
    if mode == "spline":
        t0, t1 = 1000, 1199
        for before, frm, to, after in spline_cases(rng, count):
            for t in range(t0, t1 + 1):
                expected = spline_transform(t0, np.float32(frm), t1, np.float32(to), t, np.float32(before), np.float32(after))
                print("spline", t0, t1, t, text(before), text(frm), text(to), text(after), text(expected))
    elif mode == "ease":
        t0, t1 = 500, 1500
        pairs = [(as_f32(random_transform(rng)), as_f32(random_transform(rng))) for _ in range(count)]
        f = as_f32(random_transform(rng))
        near = list(f)
        # A rotation within GLM's linear fallback of the other.
        near[3:7] = as_f32(np.array(f[3:7]) + 1e-5 * np.array([1, -1, 1, 0]))
        pairs.append((f, near))
        pairs.append((f, f))
        for frm, to in pairs:
            for t in range(t0, t1 + 1, 5):
                print("ease", t0, t1, t, text(frm), text(to), text(ease_transform(t0, frm, t1, to, t)))
    elif mode == "matrix":
        for _ in range(count):
            r = Rotation.random(random_state=rng)
            scale = rng.uniform(0.2, 5)
            pos = rng.uniform(-100, 100, 3)
            m = np.eye(4)
            m[:3, :3] = r.as_matrix() * scale
            m[:3, 3] = pos
            m = m.astype(np.float32).astype(np.float64)
            length = np.linalg.norm(m[:3, 0])
            q = Rotation.from_matrix(m[:3, :3] / length).as_quat()
            expected = list(m[:3, 3]) + list(q) + [length] + [0, 0, 0, 0, 0, 0, 1, 1]
            back = np.eye(4)
            back[:3, 3] = m[:3, 3]
            rot = np.eye(4)
            rot[:3, :3] = Rotation.from_quat(q).as_matrix()
            back = back @ rot @ np.diag([length, length, length, 1.0])
            print("matrix", text(m.T.reshape(-1)), text(expected), text(back.T.reshape(-1)))
    else:
        sys.exit("unknown mode " + mode)


if __name__ == "__main__":
    main()
