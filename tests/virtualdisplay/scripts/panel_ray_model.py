#!/usr/bin/env python3
"""A numpy model of the rays that meet the virtual display's panels.

    panel_ray_model.py generate <manifest.json> <rays.txt>
    panel_ray_model.py check <manifest.json> <rays.txt> <results.txt>

The manifest holds "seed", "count" (rays per panel), the display's "size"
(radius W, half height H) and "angle" k, the frames the panels hang on
("display", "prompt", and the wrist's "controller" pose with the room's
"world" turn and shift), and "panels": per view its "view", "halfWidth",
"halfHeight" and "matrix" (16 floats column after column) as the display
reports them.

generate writes, per panel, "count" rays as lines "view ox oy oz dx dy dz"
in float32 digits: rays that meet the front of the panel from in front (t
> 0) or from beyond it (t < 0), aimed so that about half land inside;
rays from behind; rays in the panel's plane; and rays whose den lies just
below the 1e-6 bound.

check reads the display's answers, one line "t px py" per ray (px, py the
point, left as the test set it on a miss), and prints per view "OK view
<v>: ..." or "FAIL view <v>: <reason>". The rectangle of every view is
checked against the table of panel rectangles first.

Model: n = -(third column of M), normalised as a float32 vector is (the
matrix is float32, so is its normal); den = n . d summed in double. A
panel is missed when den <= 1e-6 (the ray runs along the panel or hits its
back), else t = n . (centre - o) / den, q = inverse(M) (o + t d), a miss
unless |q.x| <= a and |q.y| <= b, the point (q.x / a, q.y / b).
Rays whose q lies within 1e-4 (relative) of an edge, and rays whose den
lies within 1e-9 of the bound, are left out: there float and double may
round to different sides.
"""
import json
import math
import sys

import numpy as np

from display_model import from_gl, offsets, rotate, translate

K_BOUND = 1e-6
K_MISS = -3.4028234663852886e38
K_SENTINEL = (7.0, -7.0)


def load_manifest(path):
    with open(path) as f:
        return json.load(f)


def f32(values):
    return np.asarray(values, dtype=np.float32)


def float_normal(matrix32):
    """-(third column), normalised in float32 as the engine's vector type is."""
    v = -matrix32[:3, 2]
    s = np.float32(np.float32(v[0] * v[0]) + np.float32(v[1] * v[1]))
    s = np.float32(s + np.float32(v[2] * v[2]))
    inv = np.float32(np.float32(1.0) / np.sqrt(s))
    return np.array([np.float32(v[i] * inv) for i in range(3)], dtype=np.float32)


def den_of(n32, d32):
    n = n32.astype(np.float64)
    d = d32.astype(np.float64)
    return (n[0] * d[0] + n[1] * d[1]) + n[2] * d[2]


def model(a, b, matrix32, n32, o32, d32):
    """(den, t, qx / a, qy / b); t None when the den bound rejects the ray."""
    den = den_of(n32, d32)
    if not den > K_BOUND:
        return den, None, None, None
    m = matrix32.astype(np.float64)
    o = o32.astype(np.float64)
    d = d32.astype(np.float64)
    n = n32.astype(np.float64)
    t = float(np.dot(n, m[:3, 3] - o) / den)
    q = np.linalg.solve(m, np.append(o + t * d, 1.0))
    return den, t, q[0] / a, q[1] / b


def rectangle_table(manifest):
    """Half width, half height and matrix of views 0-9 from the frames."""
    w, h = manifest["size"]
    k = manifest["angle"]
    offs = offsets(w, h)
    primary = manifest.get("toolListPrimary", False)
    offs[8] = offs[6] if primary else offs[7]
    display = from_gl(manifest["display"])
    prompt = from_gl(manifest["prompt"])
    world = manifest["world"]
    turn = rotate(world["rotation"], (0, 0, 1))
    controller = manifest["controller"]
    place = turn[:3, :3] @ np.asarray(controller["position"]) + np.asarray(world["translation"])
    wrist = translate(*place) @ turn @ from_gl(controller["orientation"])
    wrist_size = manifest["wristSize"]
    wrist_angle = manifest["wristAngle"]
    return {
        0: (w * math.sin(k), h, display @ offs[0]),
        1: (w * math.sin(0.612 * k), 0.12, display @ offs[1]),
        2: (w * math.sin(0.4 * k), 0.08, display @ offs[2]),
        3: (w * math.sin(0.4 * k), 0.08, display @ offs[3]),
        4: (w * math.sin(0.4 * k), 0.4, display @ offs[4]),
        5: (w * math.sin(0.4 * k), 0.4, display @ offs[5]),
        6: (w * math.sin(0.8 * k), 0.15, display @ offs[9]),
        7: (w * math.sin(0.65 * k), manifest["promptHeight"], prompt @ offs[12]),
        8: (0.52 * k * w, 0.4, display @ offs[8]),
        9: (wrist_size[0] * math.sin(wrist_angle), wrist_size[1], wrist @ offs[10]),
    }


def unit(v):
    return v / np.linalg.norm(v)


def panel_rays(panel, count, rng):
    a, b = panel["halfWidth"], panel["halfHeight"]
    m32 = from_gl(f32(panel["matrix"])).astype(np.float32)
    m = m32.astype(np.float64)
    ex, ey, ez = unit(m[:3, 0]), unit(m[:3, 1]), unit(m[:3, 2])
    centre = m[:3, 3]
    n32 = float_normal(m32)
    rays = []

    def target(spread):
        u, v = rng.uniform(-spread, spread, 2)
        return centre + u * a * ex + v * b * ey

    def cone():
        theta = rng.uniform(0.0, 1.4)
        phi = rng.uniform(0.0, 2.0 * math.pi)
        return unit(math.cos(theta) * ez + math.sin(theta) * (math.cos(phi) * ex + math.sin(phi) * ey))

    def length(low, high):
        return math.exp(rng.uniform(math.log(low), math.log(high)))

    def add(origin, direction):
        rays.append((f32(origin), f32(direction)))

    kinds = (["front"] * 72 + ["beyond"] * 8 + ["behind"] * 8 + ["parallel"] * 8 + ["bound"] * 4)
    for i in range(count):
        kind = kinds[i % len(kinds)]
        if kind in ("front", "beyond"):
            d = -cone() * length(0.25, 4.0)
            t = rng.uniform(0.2, 3.0) if kind == "front" else -rng.uniform(0.2, 3.0)
            add(target(1.4) - t * d, d)
        elif kind == "behind":
            d = cone() * length(0.25, 4.0)
            add(target(1.0) - rng.uniform(0.2, 3.0) * d, d)
        elif kind == "parallel":
            phi = rng.uniform(0.0, 2.0 * math.pi)
            d = (math.cos(phi) * ex + math.sin(phi) * ey) * length(0.25, 1.0)
            add(target(1.0) + rng.uniform(-0.5, 0.5) * ez - rng.uniform(0.2, 3.0) * d, d)
        else:
            # A den just under the bound once rounded to float32.
            while True:
                want = K_BOUND - rng.uniform(5e-9, 1e-7)
                phi = rng.uniform(0.0, 2.0 * math.pi)
                flat = math.cos(phi) * ex + math.sin(phi) * ey
                d32 = f32(flat * math.sqrt(1.0 - want * want) - want * ez)
                if den_of(n32, d32) <= K_BOUND - 2e-9:
                    break
            rays.append((f32(target(1.0) - rng.uniform(0.2, 1.0) * d32.astype(np.float64)), d32))
    return rays


def generate(manifest, out_path):
    count = manifest["count"]
    with open(out_path, "w") as out:
        for panel in manifest["panels"]:
            rng = np.random.default_rng([manifest["seed"], panel["view"]])
            for o, d in panel_rays(panel, count, rng):
                out.write("%d %s\n" % (panel["view"], " ".join("%.9g" % float(x) for x in (*o, *d))))


def read_rows(path, width):
    rows = []
    with open(path) as f:
        for line in f:
            parts = line.split()
            if parts:
                rows.append([float(x) for x in parts[:width]])
    return rows


def check_panel(panel, rays, results):
    a = np.float32(panel["halfWidth"])
    b = np.float32(panel["halfHeight"])
    m32 = from_gl(f32(panel["matrix"])).astype(np.float32)
    n32 = float_normal(m32)
    hits = misses = left_out = front = front_hits = 0
    problems = []
    for index, (ray, got) in enumerate(zip(rays, results)):
        o32, d32 = f32(ray[1:4]), f32(ray[4:7])
        den, t, x, y = model(float(a), float(b), m32, n32, o32, d32)
        if abs(den - K_BOUND) < 1e-9:
            left_out += 1
            continue
        inside = t is not None and abs(x) <= 1.0 and abs(y) <= 1.0
        if t is not None:
            near_x = abs(abs(x) - 1.0) < 1e-4 and abs(y) < 1.0 + 1e-4
            near_y = abs(abs(y) - 1.0) < 1e-4 and abs(x) < 1.0 + 1e-4
            if near_x or near_y:
                left_out += 1
                continue
            if t > 0:
                front += 1
                front_hits += inside
        gt, gx, gy = got
        if not inside:
            misses += 1
            if gt > K_MISS * (1 - 1e-7) or (gx, gy) != K_SENTINEL:
                problems.append("ray %d (den %.3g): a miss, got t %.9g point (%g, %g)" % (index, den, gt, gx, gy))
            continue
        hits += 1
        if abs(gt - t) > 1e-4 * abs(t) or abs(gx - x) > 1e-4 or abs(gy - y) > 1e-4:
            problems.append("ray %d: t %.9g point (%.7f, %.7f), got t %.9g point (%.7f, %.7f)" %
                            (index, t, x, y, gt, gx, gy))
    share = front_hits / front if front else 0.0
    if not 0.3 < share < 0.7:
        problems.append("the rays ahead of the panel hit %.2f of the time, not about half" % share)
    return hits, misses, left_out, problems


def check_rectangles(manifest):
    table = rectangle_table(manifest)
    failures = []
    for panel in manifest["panels"]:
        a, b, m = table[panel["view"]]
        worst = float(np.max(np.abs(from_gl(panel["matrix"]) - m)))
        if abs(panel["halfWidth"] - a) > 1e-6 or abs(panel["halfHeight"] - b) > 1e-6 or worst > 2e-5:
            failures.append("FAIL view %d: rectangle %g x %g (matrix off by %g), the table gives %g x %g" %
                            (panel["view"], panel["halfWidth"], panel["halfHeight"], worst, a, b))
    return failures


def check(manifest, rays_path, results_path):
    rays = read_rows(rays_path, 7)
    results = read_rows(results_path, 3)
    if len(rays) != len(results):
        print("FAIL view -1: %d rays, %d answers" % (len(rays), len(results)))
        return
    for line in check_rectangles(manifest):
        print(line)
    for panel in manifest["panels"]:
        view = panel["view"]
        chosen = [i for i, ray in enumerate(rays) if int(ray[0]) == view]
        hits, misses, left_out, problems = check_panel(panel, [rays[i] for i in chosen],
                                                       [results[i] for i in chosen])
        if problems:
            print("FAIL view %d: %d problems, first: %s" % (view, len(problems), "; ".join(problems[:5])))
        else:
            print("OK view %d: %d hits, %d misses, %d left out" % (view, hits, misses, left_out))


def main():
    manifest = load_manifest(sys.argv[2])
    if sys.argv[1] == "generate":
        generate(manifest, sys.argv[3])
    else:
        check(manifest, sys.argv[3], sys.argv[4])


if __name__ == "__main__":
    main()
