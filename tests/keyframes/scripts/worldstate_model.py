"""Independent model of the blend between two world-state key frames.

worldstate_model.py CASE.json prints one JSON object per evaluation time with
the blended items, from the items of the four key frames that the case file
gives (matrices column-major, sixteen numbers)."""
import json
import math
import sys

import numpy as np
from scipy.spatial.transform import Rotation

from keyframe_model import ease_transform, smoothstep, spline_transform, u_of


def to_transform(m16):
    m = np.array(m16, dtype=np.float64).reshape(4, 4).T
    scale = np.linalg.norm(m[:3, 0])
    q = Rotation.from_matrix(m[:3, :3] / scale).as_quat()
    return list(m[:3, 3]) + list(q) + [scale] + [0, 0, 0, 0, 0, 0, 1, 1]


def to_matrix(tr):
    tr = np.asarray(tr, dtype=np.float64)
    m = np.eye(4)
    m[:3, :3] = Rotation.from_quat(tr[3:7]).as_matrix() * tr[7]
    m[:3, 3] = tr[0:3]
    return m


def flat(m):
    return list(m.T.reshape(-1))


def spline_matrix(t0, f, t1, o, t, b, a):
    return to_matrix(spline_transform(t0, to_transform(f), t1, to_transform(o), t, to_transform(b), to_transform(a)))


def translate(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m


def turntable(to, u):
    n = to["count"]
    axis = np.array(to["direction"], dtype=np.float64)
    if n <= 0 or not np.any(axis != 0):
        return np.eye(4)
    angle = (18.849556 * u * u - 12.566371 * u ** 3) * n
    r = np.eye(4)
    r[:3, :3] = Rotation.from_rotvec(axis / np.linalg.norm(axis) * angle).as_matrix()
    c = np.array(to["point"], dtype=np.float64)
    return translate(c) @ r @ translate(-c)


def plane_transform(p):
    n = np.array(p[:3], dtype=np.float64)
    tr = list(p[3] * n) + [0, 0, 0, 1, 1] + [0, 0, 0, 0, 0, 0, 1, 1]
    if not np.all(n == [0, 0, 1]):
        axis = np.array([-n[1], n[0], 0.0])
        length = np.linalg.norm(axis)
        if length == 0:
            tr[3:7] = [math.nan] * 4
        else:
            tr[3:7] = list(Rotation.from_rotvec(axis / length * math.acos(n[2])).as_quat())
    return tr


def blend_plane(t0, f, t1, o, t):
    a, b = plane_transform(f), plane_transform(o)
    if math.isnan(a[3]) or math.isnan(b[3]):
        s = smoothstep(u_of(t0, t1, t))
        pos = np.array(a[:3]) + (np.array(b[:3]) - np.array(a[:3])) * s
        normal = np.array([0.0, 0.0, float(np.sign(f[2]))])
    else:
        e = ease_transform(t0, a, t1, b, t)
        pos = np.array(e[:3])
        normal = Rotation.from_quat(e[3:7]).apply([0, 0, 1])
    return list(normal) + [float(np.dot(normal, pos))]


def uniforms(t0, a, t1, b, t):
    s = smoothstep(u_of(t0, t1, t))
    out = dict(a)
    for name, value in a.items():
        ta = str(value)
        tb = str(b.get(name, ""))
        tokens_a = ta.replace(",", " ").split()
        tokens_b = tb.replace(",", " ").split()
        k = len(tokens_a)
        if k < 1 or k > 4:
            continue
        nums = []
        for i in range(k):
            va = float(tokens_a[i])
            vb = float(tokens_b[i]) if i < len(tokens_b) else 0.0
            nums.append((1 - s) * va + s * vb if k == 1 else va + (vb - va) * s)
        out[name] = " ".join("%g" % v for v in nums)
    return out


def blend_lists(a, b, s):
    out = []
    for i in range(min(len(a), len(b))):
        out.append([s * b[i][j] + (1 - s) * a[i][j] for j in range(len(a[i]))])
    longer = a if len(a) > len(b) else b
    return out + [list(x) for x in longer[len(out):]]


def blend(t0, t1, st, t):
    """The blended items at t of the four key frames' items `st` (from, to,
    before, after)."""
    f, o, b, a = st["from"], st["to"], st["before"], st["after"]
    u = u_of(t0, t1, t)
    s = smoothstep(u)
    r = {"t": t}
    r["head"] = flat(spline_matrix(t0, f["head"], t1, o["head"], t, b["head"], a["head"]))
    m = spline_matrix(t0, f["project"], t1, o["project"], t, b["project"], a["project"])
    r["project"] = flat(m @ turntable(o, u))
    src = f if t == t0 else o
    r["count"], r["direction"], r["point"] = src["count"], src["direction"], src["point"]
    r["attached"] = flat(spline_matrix(t0, f["attached"], t1, o["attached"], t, b["attached"], a["attached"]))
    for key in ("mesh", "attachedMesh"):
        r[key] = flat(to_matrix(ease_transform(t0, to_transform(f[key]), t1, to_transform(o[key]), t)))
    planes = []
    for pf, po in zip(f["planes"], o["planes"]):
        planes.append(blend_plane(t0, pf, t1, po, t) if any(pf) and any(po) else list(pf))
    r["planes"] = planes
    fr, orr = f["roi"], o["roi"]
    if any(fr[0] + fr[1]) and any(orr[0] + orr[1]):
        r["roi"] = [list(np.array(fr[i]) + (np.array(orr[i]) - np.array(fr[i])) * s) for i in range(2)]
    else:
        r["roi"] = fr
    r["opacity"] = (1 - s) * f["opacity"] + s * o["opacity"]
    r["colours"] = blend_lists(f["colours"], o["colours"], s)
    r["opacities"] = blend_lists(f["opacities"], o["opacities"], s)
    r["uniforms"] = uniforms(t0, json.loads(f["uniforms"]), t1, json.loads(o["uniforms"]), t)
    if f["attachedProject"]:
        r["attachedUniforms"] = uniforms(t0, json.loads(f["attachedUniforms"]), t1, json.loads(o["attachedUniforms"]), t)
    else:
        r["attachedUniforms"] = json.loads(f["attachedUniforms"])
    return r


def main():
    case = json.load(open(sys.argv[1]))
    for t in case["times"]:
        print(json.dumps(blend(case["t0"], case["t1"], case["states"], t)))


if __name__ == "__main__":
    main()
