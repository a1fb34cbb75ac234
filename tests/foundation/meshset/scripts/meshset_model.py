#!/usr/bin/python3
"""numpy model of a project's surface set: placement matrices, cut planes,
ray picking by brute force over every triangle, the box round the surfaces
and the drawing-order rule.

    meshset_model.py scene SEED OUT.json

writes a random scene (surfaces with triangles, own transforms, opacities,
visibility and tags; the set transform S, the centring matrix Z, cut planes
in project coordinates, rays in room coordinates) with what the set must
answer for it, computed here in float64:

- "planes": per plane the unit direction and the point in mesh-set space,
  before and after S changes (S2);
- "picks": per ray the nearest unclipped hit (t, surface index or -1) for
  the plain scene and for review mode with tag "t1" current; rays whose
  answer float rounding could change (a hit near a triangle edge or a cut
  plane, two surfaces at nearly one distance) are marked ambiguous;
- "box": the box round the surfaces (origin included);
- "world": P . S . M . Z of every surface with P the identity.
"""
import json
import sys

import numpy as np

NO_HIT = 3.4028235e38
EDGE = 1e-4


def rotation(rng):
    q = rng.normal(size=4)
    q /= np.linalg.norm(q)
    w, x, y, z = q
    return np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                     [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                     [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])


def affine(rng, spread):
    m = np.eye(4)
    m[:3, :3] = rotation(rng) @ np.diag(rng.uniform(0.6, 1.6, size=3))
    m[:3, 3] = rng.uniform(-spread, spread, size=3)
    return m


def column_major(m):
    return [float(v) for v in np.asarray(m, dtype=np.float32).T.reshape(-1)]


def f32(m):
    return np.asarray(m, dtype=np.float32).astype(np.float64)


def cut_planes(planes, s, z):
    x = np.linalg.inv(s @ z)
    out = []
    for a, b, c, d in planes:
        n = x @ np.array([a, b, c, 0.0])
        direction = n / np.sqrt(np.sum(n * n))
        point = x @ np.array([-d * a, -d * b, -d * c, 1.0])
        out.append((direction, point))
    return out


def hit_triangle(o, d, v0, v1, v2):
    """Ray parameter and the smallest barycentric margin, or None."""
    e1 = v1 - v0
    e2 = v2 - v0
    p = np.cross(d, e2)
    det = e1 @ p
    if abs(det) < 1e-12:
        return None
    inv = 1.0 / det
    t_vec = o - v0
    u = (t_vec @ p) * inv
    q = np.cross(t_vec, e1)
    v = (d @ q) * inv
    t = (e2 @ q) * inv
    margin = min(u, v, 1.0 - u - v)
    if margin < -EDGE or t < 0.0:
        return None
    return t, margin


def pick(surfaces, s, z, planes, count, origin, direction, review):
    best, chosen, ambiguous = NO_HIT, -1, False
    candidates = []
    set_inverse = np.linalg.inv(s @ z)
    for index, surface in enumerate(surfaces):
        if surface["opacity"] == 0.0 or not surface["visible"]:
            continue
        if review is not None and review not in surface["tags"]:
            continue
        world = s @ surface["m_matrix"] @ z
        verts = np.array(surface["vertices"]).reshape(-1, 3)
        placed = (world @ np.c_[verts, np.ones(len(verts))].T).T[:, :3]
        nearest = None
        for a, b, c in np.array(surface["indices"]).reshape(-1, 3):
            hit = hit_triangle(origin, direction, placed[a], placed[b], placed[c])
            if hit is None:
                continue
            if hit[1] < EDGE:
                ambiguous = True
            if nearest is None or hit[0] < nearest:
                nearest = hit[0]
        if nearest is None:
            continue
        h = set_inverse @ np.append(origin + nearest * direction, 1.0)
        clipped = False
        for direction_i, point_i in planes[:count]:
            side = (h[:3] - point_i[:3]) @ direction_i[:3]
            if abs(side) < 1e-4 * max(1.0, np.abs(h[:3]).max()):
                ambiguous = True
            if not side >= 0.0:
                clipped = True
                break
        if clipped:
            continue
        candidates.append(nearest)
        if nearest < best:
            best, chosen = nearest, index
    close = [t for t in candidates if abs(t - best) < 1e-4 * max(1.0, best)]
    if len(close) > 1:
        ambiguous = True
    return best, chosen, ambiguous


def scene(seed, out_path):
    rng = np.random.default_rng(seed)
    surfaces = []
    tag_sets = [["t1"], ["t2"], ["t1", "t2"], [], ["t2"]]
    for index in range(5):
        vertices = rng.uniform(-1.0, 1.0, size=(8, 3))
        indices = rng.integers(0, 8, size=(6, 3))
        indices = indices[[len(set(row)) == 3 for row in indices]]
        surfaces.append({
            "name": "s%d" % index,
            "vertices": [float(v) for v in np.asarray(vertices, dtype=np.float32).reshape(-1)],
            "indices": [int(i) for i in indices.reshape(-1)],
            "m": affine(rng, 0.8).tolist(),
            "opacity": [1.0, 0.5, 0.0, 1.0, 0.7][index],
            "visible": index != 4 or seed % 2 == 0,
            "tags": tag_sets[index],
        })
    # float32 copies: the engine works on what it is handed.
    for surface in surfaces:
        surface["vertices"] = [float(np.float32(v)) for v in surface["vertices"]]
    s = f32(affine(rng, 0.5))
    s2 = f32(affine(rng, 0.5))
    z = np.eye(4)
    z[:3, 3] = np.asarray(rng.uniform(-0.5, 0.5, size=3), dtype=np.float32)
    planes = []
    for _ in range(3):
        n = rng.normal(size=3)
        n /= np.linalg.norm(n)
        planes.append([float(np.float32(v)) for v in list(n) + [rng.uniform(0.3, 1.2)]])
    count = 2
    plane_frames = cut_planes(planes, s, z)
    rays = []
    for _ in range(400):
        origin = rng.uniform(-5.0, 5.0, size=3)
        target = rng.uniform(-1.0, 1.0, size=3)
        direction = target - origin
        direction /= np.linalg.norm(direction)
        rays.append([np.asarray(origin, dtype=np.float32).astype(np.float64),
                     np.asarray(direction, dtype=np.float32).astype(np.float64)])
    for surface in surfaces:
        surface["m"] = column_major(surface["m"])
    for surface in surfaces:
        surface["m_matrix"] = np.array(surface["m"]).reshape(4, 4).T
    picks = []
    for origin, direction in rays:
        plain = pick(surfaces, s, z, plane_frames, count, origin, direction, None)
        review = pick(surfaces, s, z, plane_frames, count, origin, direction, "t1")
        picks.append({"origin": origin.tolist(), "direction": direction.tolist(),
                      "t": plain[0], "index": plain[1], "ambiguous": plain[2],
                      "review_t": review[0], "review_index": review[1], "review_ambiguous": review[2]})
    low = np.full(3, 1e12)
    high = np.full(3, -1e24)
    low = np.minimum(low, 0.0)
    high = np.maximum(high, 0.0)
    worlds = []
    for surface in surfaces:
        verts = np.array(surface["vertices"]).reshape(-1, 3)
        box_min, box_max = verts.min(axis=0), verts.max(axis=0)
        a = s @ surface["m_matrix"] @ z
        worlds.append(column_major(a))
        centre = (a @ np.append((box_min + box_max) / 2.0, 1.0))[:3]
        half = (box_max - box_min) / 2.0
        radius = 1.733 * max(np.linalg.norm(a[:3, axis] * half[axis]) for axis in range(3))
        low = np.minimum(low, centre - radius)
        high = np.maximum(high, centre + radius)
        surface["box_min"] = box_min.tolist()
        surface["box_max"] = box_max.tolist()
    for surface in surfaces:
        del surface["m_matrix"]
    frames_after = cut_planes(planes, s2, z)
    out = {
        "surfaces": surfaces, "s": column_major(s), "s2": column_major(s2), "z": column_major(z),
        "planes": planes, "count": count,
        "plane_directions": [d.tolist() for d, _ in plane_frames],
        "plane_points": [p.tolist() for _, p in plane_frames],
        "plane_directions_after": [d.tolist() for d, _ in frames_after],
        "plane_points_after": [p.tolist() for _, p in frames_after],
        "picks": picks, "box_min": low.tolist(), "box_max": high.tolist(), "world": worlds,
    }
    with open(out_path, "w") as out_file:
        json.dump(out, out_file)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "scene":
        scene(int(sys.argv[2]), sys.argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
