#!/usr/bin/python3
"""The point-set registration's similarity solver, in numpy, and skimage's.

`cases`: {"seed": int, "count": int} -> {"cases": [{"first": [[x, y, z],
  ...], "second": [...], "exact": bool, "mirrored": bool, "port": 16
  numbers column by column, "umeyama": 16 numbers or null}]}.
  Each case draws 4 to 99 pairs: first points spread over +-10, a random
  rotation (scipy's Rotation.random), a scale in 0.1..10, a translation
  up to 100 on each axis, and noise of 0 to 1 % of the spread on the
  second points (none on the exact ones, a third of the cases). A few
  exact cases are mirrored (the second points reflected before turning),
  their first points spread unevenly over the three axes.
  `port` follows the solver's steps in float32: centroids, the ratio of
  the RMS spreads as the scale, H = B A^T of the homogeneous centred
  columns, numpy.linalg.svd of H, R = U V^T with the smallest spatial
  singular direction of H's spatial block flipped when det R < 0, X = T(cb) R S(g) T(-ca).
  `umeyama` is skimage's SimilarityTransform.estimate (Umeyama's method,
  written apart) on the exact cases.

`solve`: {"first": [...], "second": [...]} -> {"port": 16 numbers}.
"""
import json
import sys

import numpy as np
from scipy.spatial.transform import Rotation
from skimage.transform import SimilarityTransform


def columns(m):
    return [float(v) for v in np.asarray(m, dtype=np.float64).T.reshape(-1)]


def port(first, second):
    a = np.asarray(first, dtype=np.float32)
    b = np.asarray(second, dtype=np.float32)
    n = a.shape[0]
    inv = np.float32(1.0) / np.float32(n)
    ca = a.sum(axis=0, dtype=np.float32) * inv
    cb = b.sum(axis=0, dtype=np.float32) * inv
    ac = a - ca
    bc = b - cb
    g = np.sqrt((bc * bc).sum(dtype=np.float32) * inv) / np.sqrt((ac * ac).sum(dtype=np.float32) * inv)
    A = np.vstack([(g * ac).T, np.ones((1, n), np.float32)]).astype(np.float32)
    B = np.vstack([bc.T, np.ones((1, n), np.float32)]).astype(np.float32)
    H = (B @ A.T).astype(np.float32)
    U, _, Vt = np.linalg.svd(H)
    R = U @ Vt
    if np.linalg.det(R[:3, :3]) < 0:
        U3, _, Vt3 = np.linalg.svd(H[:3, :3])
        R = np.eye(4, dtype=np.float32)
        R[:3, :3] = U3 @ np.diag(np.array([1.0, 1.0, -1.0], np.float32)) @ Vt3
    T = lambda t: np.block([[np.eye(3, dtype=np.float32), np.asarray(t, np.float32).reshape(3, 1)],
                            [np.zeros((1, 3), np.float32), np.ones((1, 1), np.float32)]])
    S = np.diag([g, g, g, 1.0]).astype(np.float32)
    return T(cb) @ R.astype(np.float32) @ S @ T(-ca)


def cases(request):
    rng = np.random.default_rng(request["seed"])
    out = []
    for i in range(request["count"]):
        n = int(rng.integers(4, 100))
        first = rng.uniform(-10.0, 10.0, size=(n, 3))
        mirrored = i % 3 == 0 and i % 30 == 0
        if mirrored:
            # A flat spread: the direction a reflection is undone along is
            # then well apart from the others.
            first = first * np.array([1.0, 0.6, 0.2])
        rotation = Rotation.random(random_state=int(rng.integers(0, 2**31))).as_matrix()
        scale = float(np.exp(rng.uniform(np.log(0.1), np.log(10.0))))
        shift = rng.uniform(-100.0, 100.0, size=3)
        exact = i % 3 == 0
        moved = first.copy()
        if mirrored:
            moved[:, 0] = -moved[:, 0]
        second = scale * moved @ rotation.T + shift
        if not exact:
            spread = np.sqrt(((second - second.mean(axis=0)) ** 2).sum(axis=1).mean())
            second = second + rng.normal(size=second.shape) * spread * rng.uniform(0.0, 0.01) / np.sqrt(3.0)
        first = first.astype(np.float32)
        second = second.astype(np.float32)
        case = {"first": first.tolist(), "second": second.tolist(), "exact": exact, "mirrored": mirrored,
                "port": columns(port(first, second)), "umeyama": None}
        if exact:
            t = SimilarityTransform(dimensionality=3)
            if not t.estimate(first.astype(np.float64), second.astype(np.float64)):
                raise SystemExit("skimage could not estimate case %d" % i)
            case["umeyama"] = columns(t.params)
        out.append(case)
    return {"cases": out}


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    if command == "cases":
        answer = cases(request)
    elif command == "solve":
        answer = {"port": columns(port(request["first"], request["second"]))}
    else:
        raise SystemExit("unknown command " + command)
    json.dump(answer, sys.stdout)


if __name__ == "__main__":
    main()
