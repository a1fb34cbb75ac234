#!/usr/bin/python3
"""An independent numpy model of the view frustum of a view-projection.

  frustum_oracle.py REQUEST.json
      REQUEST: {"seed": n, "matrices": m, "boxes": b, "out": path}.
      Builds m random view-projections (perspective and orthographic, each
      behind a random look-at view) and b random boxes per matrix, and writes
      to `out` little-endian float32 records: per matrix its 16 values
      (column-major), the six planes (right, left, bottom, top, far, near:
      the rows' sums and differences divided by the length of (a, b, c)), the
      eight corners (numpy.linalg.solve of their three planes), and per box
      its six values (min xyz, max xyz) and two flags: 1 when a point of the
      box lies inside the clip volume (-w <= x, y, z <= w, w > 0), 1 when all
      its corners lie behind one plane by a margin. A last box per matrix
      encloses every corner. Prints {"matrices": m, "boxes": b + 1}.
"""
import json
import sys

import numpy as np

CORNER_PLANES = ((1, 2, 4), (0, 2, 4), (0, 3, 4), (1, 3, 4), (1, 2, 5), (0, 2, 5), (0, 3, 5), (1, 3, 5))


def look_at(rng):
    eye = rng.uniform(-5, 5, 3)
    target = rng.uniform(-1, 1, 3)
    f = target - eye
    f /= np.linalg.norm(f)
    up = np.array([0.0, 1.0, 0.0])
    s = np.cross(f, up)
    s /= np.linalg.norm(s)
    u = np.cross(s, f)
    m = np.eye(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def perspective(rng):
    fov = rng.uniform(0.3, 2.0)
    aspect = rng.uniform(0.5, 2.0)
    near = rng.uniform(0.05, 1.0)
    far = near + rng.uniform(2.0, 50.0)
    t = 1.0 / np.tan(fov / 2)
    m = np.zeros((4, 4))
    m[0, 0], m[1, 1] = t / aspect, t
    m[2, 2], m[2, 3] = -(far + near) / (far - near), -2 * far * near / (far - near)
    m[3, 2] = -1.0
    return m


def orthographic(rng):
    w, h = rng.uniform(0.5, 4.0, 2)
    near, far = rng.uniform(-3.0, 0.5), rng.uniform(2.0, 20.0)
    m = np.eye(4)
    m[0, 0], m[1, 1], m[2, 2] = 1 / w, 1 / h, -2 / (far - near)
    m[2, 3] = -(far + near) / (far - near)
    return m


def planes_of(v):
    r = [v[i] for i in range(4)]
    planes = [r[3] - r[0], r[3] + r[0], r[3] + r[1], r[3] - r[1], r[3] - r[2], r[3] + r[2]]
    return np.array([p / np.linalg.norm(p[:3]) for p in planes])


def corners_of(planes):
    out = []
    for triple in CORNER_PLANES:
        a = np.array([planes[i][:3] for i in triple])
        out.append(np.linalg.solve(a, -np.array([planes[i][3] for i in triple])))
    return np.array(out)


def in_view(v, lo, hi, rng):
    # Corners, centre, face centres and random points: a box with one of them
    # inside the clip volume is in view.
    pts = [np.array([x, y, z]) for x in (lo[0], hi[0]) for y in (lo[1], hi[1]) for z in (lo[2], hi[2])]
    pts.append((lo + hi) / 2)
    pts.extend(rng.uniform(lo, hi, (24, 3)))
    p = np.hstack([np.array(pts), np.ones((len(pts), 1))]) @ v.T
    w = p[:, 3]
    inside = (w > 0) & np.all(np.abs(p[:, :3]) <= w[:, None], axis=1)
    return bool(inside.any())


def main():
    request = json.load(open(sys.argv[1]))
    rng = np.random.default_rng(request["seed"])
    records = []
    for i in range(request["matrices"]):
        projection = perspective(rng) if i % 2 == 0 else orthographic(rng)
        v32 = (projection @ look_at(rng)).astype(np.float32)
        v = v32.astype(np.float64)
        planes = planes_of(v)
        corners = corners_of(planes)
        records.append(v32.T.reshape(-1))
        records.append(planes.reshape(-1).astype(np.float32))
        records.append(corners.reshape(-1).astype(np.float32))
        span_lo, span_hi = corners.min(axis=0), corners.max(axis=0)
        extent = span_hi - span_lo
        for b in range(request["boxes"]):
            # Half the centres inside the corners' span, half around it.
            spread = extent * (0.0 if b % 2 == 0 else 1.0)
            centre = rng.uniform(span_lo - spread, span_hi + spread)
            half = np.exp(rng.uniform(np.log(1e-3), np.log(extent.max() + 1e-3), 3)) / 2
            lo, hi = (centre - half).astype(np.float32), (centre + half).astype(np.float32)
            lo64, hi64 = lo.astype(np.float64), hi.astype(np.float64)
            box = np.array([[x, y, z, 1.0] for x in (lo64[0], hi64[0]) for y in (lo64[1], hi64[1])
                            for z in (lo64[2], hi64[2])])
            behind = any(np.all(box @ p < -1e-3) for p in planes)
            seen = in_view(v, lo64, hi64, rng)
            records.append(np.concatenate([lo, hi, [float(seen), float(behind)]]).astype(np.float32))
        lo, hi = span_lo - 1 - extent, span_hi + 1 + extent
        records.append(np.concatenate([lo, hi, [1.0, 0.0]]).astype(np.float32))
    np.concatenate(records).astype('<f4').tofile(request["out"])
    print(json.dumps({"matrices": request["matrices"], "boxes": request["boxes"] + 1}))


main()
