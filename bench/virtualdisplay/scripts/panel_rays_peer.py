#!/usr/bin/python3
"""The numpy peer of virtualdisplay_bench: the same rays tested against the
same panel rectangles, all rays and panels at once, with the desktop mouse's
order of precedence (menu open, tool list hidden, no forced prompt focus).

  panel_rays_peer.py PANELS.json RAYS.f32 ANSWERS.bin

PANELS.json: {"panels": [{"view", "halfWidth", "halfHeight", "matrix" (16
floats, column after column)}]} for views 0-7 and 9. RAYS.f32: per ray the
origin and direction, six little-endian float32. ANSWERS.bin: per ray the
display's distance (float32) and view (int32).

A panel's normal n is -(third column), normalised; a ray meets it when
n . d > 1e-6, at t = n . (centre - o) / (n . d), where inverse(M) (o + t d)
lies within the half width and half height. The prompt (7) answers whenever
it is met in front; then the podium (6); else the nearest hit in front of
the wrist menu and the menu panels; when none is, the last one tested (5)
with its own distance.

First checks that it picks the display's view and distance for every ray
that is not within rounding of an edge, a tie or the den bound (exits 1
with the reason on stderr); then prints the median milliseconds of the
whole test, from the loaded arrays to the answers, as its only output.
"""
import json
import statistics
import sys
import time

import numpy as np

K_BOUND = 1e-6
K_MISS = -np.finfo(np.float32).max
# Views in the order the display tests them after the prompt and podium.
K_REST = (9, 1, 0, 2, 4, 3, 5)


def load(panels_path, rays_path, answers_path):
    with open(panels_path) as f:
        panels = json.load(f)["panels"]
    rays = np.fromfile(rays_path, dtype="<f4").reshape(-1, 6).astype(np.float64)
    answers = np.fromfile(answers_path, dtype=np.dtype([("t", "<f4"), ("view", "<i4")]))
    views = [p["view"] for p in panels]
    matrices = np.array([np.array(p["matrix"], dtype=np.float64).reshape(4, 4).T for p in panels])
    half = np.array([[p["halfWidth"], p["halfHeight"]] for p in panels], dtype=np.float64)
    return views, matrices, half, rays[:, :3], rays[:, 3:], answers


def test_all(matrices, half, origins, directions):
    """(t, den, q): per ray and panel the distance (K_MISS for a miss), n . d
    and the point in the panel's frame."""
    normals = -matrices[:, :3, 2]
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    centres = matrices[:, :3, 3]
    inverses = np.linalg.inv(matrices)
    den = directions @ normals.T
    num = np.einsum("pi,pi->p", normals, centres)[None, :] - origins @ normals.T
    with np.errstate(divide="ignore", invalid="ignore"):
        t = num / den
    points = origins[:, None, :] + t[:, :, None] * directions[:, None, :]
    q = np.einsum("pij,npj->npi", inverses[:, :2, :3], points) + inverses[None, :, :2, 3]
    inside = (den > K_BOUND) & (np.abs(q[:, :, 0]) <= half[None, :, 0]) & (np.abs(q[:, :, 1]) <= half[None, :, 1])
    return np.where(inside, t, K_MISS), den, q


def answer(views, matrices, half, origins, directions):
    t, den, q = test_all(matrices, half, origins, directions)
    column = {v: i for i, v in enumerate(views)}
    rest = [column[v] for v in K_REST]
    rest_t = t[:, rest]
    ahead = np.where(rest_t > 0.0, rest_t, np.inf)
    nearest = np.argmin(ahead, axis=1)
    any_ahead = np.isfinite(ahead[np.arange(len(t)), nearest])
    pick = np.where(any_ahead, np.array(rest)[nearest], column[5])
    prompt = t[:, column[7]] > 0.0
    podium = ~prompt & (t[:, column[6]] > 0.0)
    pick = np.where(prompt, column[7], np.where(podium, column[6], pick))
    chosen_t = t[np.arange(len(t)), pick]
    return np.array(views)[pick], chosen_t, t, den, q


def borderline(t, den, q, half):
    """Rays whose answer float rounding may flip: near an edge, near the den
    bound, or with two hits in front at nearly the same distance."""
    edge = np.abs(np.abs(q) - half[None, :, :]) <= 1e-4 * half[None, :, :]
    near_edge = np.any(np.any(edge, axis=2) & (den > K_BOUND), axis=1)
    near_bound = np.any(np.abs(den - K_BOUND) <= 1e-9, axis=1)
    ahead = np.sort(np.where(t > 0.0, t, np.inf), axis=1)
    with np.errstate(invalid="ignore"):
        tie = np.isfinite(ahead[:, 1]) & (ahead[:, 1] - ahead[:, 0] <= 1e-5 * ahead[:, 1])
    return near_edge | near_bound | tie


def check(views, matrices, half, origins, directions, answers):
    view, chosen, t, den, q = answer(views, matrices, half, origins, directions)
    skip = borderline(t, den, q, half)
    hit = chosen > 0.0
    same_view = view == answers["view"]
    close = np.where(hit, np.abs(chosen - answers["t"]) <= 1e-4 * np.maximum(1.0, np.abs(chosen)),
                     (answers["t"] <= 0.0) & ((chosen == K_MISS) == (answers["t"] == np.float32(K_MISS))))
    wrong = ~skip & ~(same_view & close)
    if np.any(wrong):
        i = int(np.flatnonzero(wrong)[0])
        sys.stderr.write("panel_rays_peer.py: %d of %d rays disagree; ray %d: display view %d t %g, numpy view %d t %g\n"
                         % (int(wrong.sum()), len(view), i, answers["view"][i], answers["t"][i], view[i], chosen[i]))
        return False
    if hit.sum() < len(view) // 10:
        sys.stderr.write("panel_rays_peer.py: only %d of %d rays meet a panel\n" % (int(hit.sum()), len(view)))
        return False
    return True


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    views, matrices, half, origins, directions, answers = load(argv[1], argv[2], argv[3])
    if len(answers) != len(origins) or sorted(views) != [0, 1, 2, 3, 4, 5, 6, 7, 9]:
        sys.stderr.write("panel_rays_peer.py: %s and %s do not hold the same rays, or a panel is missing\n"
                         % (argv[2], argv[3]))
        return 1
    if not check(views, matrices, half, origins, directions, answers):
        return 1
    times = []
    for _ in range(11):
        start = time.perf_counter()
        answer(views, matrices, half, origins, directions)
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
