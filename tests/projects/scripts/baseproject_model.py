"""Oracle for a project's spin and its frustum marker, written from their
description.

"spin SEED COUNT" prints COUNT lines "flags dt M16 => M16": a pose (model
matrix, column after column, rotation times a uniform scale with a
translation), the spin flags x y z (0 or 1) and a frame time, and the model
matrix after one frame: for each flagged world axis in the order x, y, z
the matrix loses its translation t, is turned by dt x -0.5 radians about the
axis and gets t back in front (M = T(t) R M).

"frustum SEED COUNT" prints COUNT lines "eye3 R16 => 8 x 3": the corners of
the clip-space cube (corner k: x, y, z = -1 or +1 by bits 0, 1, 2) through
the inverse of a right-handed OpenGL perspective (60 degrees vertically,
aspect 1.777, near 0.15, far 100), divided by w, then through T(eye) R."""
import math
import random
import sys

import numpy as np


def rotation(axis, angle):
    axis = np.array(axis, dtype=float)
    axis /= np.linalg.norm(axis)
    x, y, z = axis
    c, s = math.cos(angle), math.sin(angle)
    m = np.identity(4)
    m[0:3, 0:3] = [[c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
                   [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
                   [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)]]
    return m


def translation(v):
    m = np.identity(4)
    m[0:3, 3] = v
    return m


def columns(m):
    return list(m.T.reshape(16))


def fmt(values):
    return " ".join("%.9g" % v for v in values)


def spin(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        axis = [rng.gauss(0, 1) for _ in range(3)]
        m = (translation([rng.uniform(-2, 2) for _ in range(3)]) @ rotation(axis, rng.uniform(-3, 3)) @
             np.diag([rng.uniform(0.01, 2.0)] * 3 + [1.0]))
        flags = [rng.random() < 0.6 for _ in range(3)]
        dt = rng.uniform(0.001, 0.2)
        start = m.copy()
        for k, on in enumerate(flags):
            if not on:
                continue
            t = m[0:3, 3].copy()
            m[0:3, 3] = 0.0
            direction = [0.0, 0.0, 0.0]
            direction[k] = 1.0
            m = translation(t) @ rotation(direction, dt * -0.5) @ m
        print(fmt([float(f) for f in flags] + [dt] + columns(start)) + " => " + fmt(columns(m)))


def frustum(seed, count):
    rng = random.Random(seed)
    f = 1.0 / math.tan(60.0 * 0.017453292 / 2.0)
    aspect, near, far = 1.777, 0.15, 100.0
    p = np.array([[f / aspect, 0, 0, 0], [0, f, 0, 0],
                  [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)], [0, 0, -1, 0]])
    inverse = np.linalg.inv(p)
    for _ in range(count):
        eye = [rng.uniform(-2, 2) for _ in range(3)]
        r = rotation([rng.gauss(0, 1) for _ in range(3)], rng.uniform(-3, 3))
        world = translation(eye) @ r
        corners = []
        for k in range(8):
            c = np.array([1.0 if k & 1 else -1.0, 1.0 if k & 2 else -1.0, 1.0 if k & 4 else -1.0, 1.0])
            q = inverse @ c
            q = q / q[3]
            corners += list((world @ q)[0:3])
        print(fmt(eye + columns(r)) + " => " + fmt(corners))


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] in ("spin", "frustum"):
        (spin if sys.argv[1] == "spin" else frustum)(int(sys.argv[2]), int(sys.argv[3]))
    else:
        raise SystemExit(__doc__)
