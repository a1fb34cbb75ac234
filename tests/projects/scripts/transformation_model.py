"""A model of the user coordinate frame transformation of a project in the
room, written from its description: local = T(position) R S(scale); model =
T(room offset) local in mirror mode, local otherwise; corrected = model
S(voxel scale); placement inverse = inverse(T(room offset) room rotation).
Position and rotation are set and got in room terms (position + offset;
room rotation x rotation), and setting a rotation or a model matrix takes
off what the getter puts on, so each setter inverts its getter. A reset
also puts the room rotation back to the identity.

One operation per line; each prints one line (numbers, or "-"). Matrices
are sixteen numbers, column after column. Operations:
  box X0 Y0 Z0 X1 Y1 Z1 | position X Y Z | rotation M16 | scale S
  roomoffset X Y Z | roomrotation M16 | voxelscale X Y Z
  matrix M16 | localmatrix M16 | rotate M16 | reset
  mirror 0|1 -> 1 when the flag changed, else 0
  chair -> the room's move in front of the chair: offset + the negative
           first axis of the room rotation, room rotation turned 90 degrees
           about z (taken and given through the getters and setters)
  state -> position rotation scale roomoffset roomrotation voxelscale box
           matrix corrected inverse inversecorrected local fitscale
  point X Y Z -> room-to-voxel, voxel-to-room, room-to-local of the point
  ray OX OY OZ DX DY DZ -> the ray in placement space
  length L -> a room length along the voxel x axis"""
import math
import os
import random
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from modelcases import model_main  # noqa: E402


def translation(v):
    m = np.identity(4)
    m[0:3, 3] = v
    return m


def scaling(v):
    return np.diag([v[0], v[1], v[2], 1.0])


def from_columns(values):
    return np.array(values, dtype=float).reshape(4, 4).T


def columns(m):
    return list(m.T.reshape(16))


class Transformation:
    def __init__(self):
        self.box_min = np.array([-1.0, -1.0, -1.0])
        self.box_max = np.array([1.0, 1.0, 1.0])
        self.voxel_scale = np.ones(3)
        self.position = np.zeros(3)
        self.rotation = np.identity(4)
        self.scale = np.ones(3)
        self.room_offset = np.zeros(3)
        self.room_rotation = np.identity(4)
        self.mirror = False

    def prefix(self):
        return translation(self.room_offset) if self.mirror else np.identity(4)

    def local(self):
        return translation(self.position) @ self.rotation @ scaling(self.scale)

    def model(self):
        return self.prefix() @ self.local()

    def corrected(self):
        return self.model() @ scaling(self.voxel_scale)

    def placement_inverse(self):
        return np.linalg.inv(translation(self.room_offset) @ self.room_rotation)

    def decompose(self, m):
        self.position = m[0:3, 3].copy()
        s = sum(np.linalg.norm(m[0:3, c]) for c in range(3)) / 3.0
        self.scale = np.array([s, s, s])
        self.rotation = np.identity(4)
        self.rotation[0:3, 0:3] = m[0:3, 0:3] / s

    def fit_scale(self):
        extent = max(self.box_max - self.box_min)
        if extent == 0.0:
            return 0.01
        f = 1.0 / extent
        return 0.01 if math.isinf(f) else f

    def reset(self):
        f = self.fit_scale()
        if self.mirror:
            self.position = np.zeros(3)
        else:
            self.position = np.array([0.0, 0.25, 1.4]) - (self.box_min + self.box_max) / 2.0 * f
        self.rotation = np.identity(4)
        self.scale = np.array([f, f, f])
        self.room_rotation = np.identity(4)
        self.room_offset = np.array([0.0, 0.3, 1.4]) if self.mirror else np.zeros(3)


def fmt(values):
    return " ".join("%.9g" % v for v in values) if values else "-"


def run(lines):
    return run_on(Transformation(), lines)


def run_on(t, lines):
    """The operations done on `t`; one printed line each."""
    out = []
    for line in lines:
        words = line.split()
        if not words:
            continue
        op, a = words[0], [float(w) for w in words[1:]]
        result = []
        if op == "box":
            t.box_min, t.box_max = np.array(a[0:3]), np.array(a[3:6])
        elif op == "position":
            t.position = np.array(a) - t.room_offset
        elif op == "rotation":
            t.rotation = np.linalg.inv(t.room_rotation) @ from_columns(a)
        elif op == "scale":
            t.scale = np.array([a[0]] * 3)
        elif op == "roomoffset":
            t.room_offset = np.array(a)
        elif op == "roomrotation":
            t.room_rotation = from_columns(a)
        elif op == "voxelscale":
            t.voxel_scale = np.array(a)
        elif op == "matrix":
            t.decompose(np.linalg.inv(t.prefix()) @ from_columns(a))
        elif op == "localmatrix":
            t.decompose(from_columns(a))
        elif op == "rotate":
            t.rotation = t.rotation @ from_columns(a)
        elif op == "reset":
            t.reset()
        elif op == "mirror":
            on = a[0] != 0.0
            changed = on != t.mirror
            t.mirror = on
            if changed:
                t.reset()
            result = [1.0 if changed else 0.0]
        elif op == "chair":
            r = t.room_rotation
            axis = r[0:3, 0]
            t.room_offset = t.room_offset - axis / np.linalg.norm(axis)
            turn = np.identity(4)
            turn[0:2, 0:2] = [[0.0, -1.0], [1.0, 0.0]]
            t.room_rotation = r @ turn
        elif op == "state":
            result = (list(t.position + t.room_offset) + columns(t.room_rotation @ t.rotation) + [t.scale[0]] +
                      list(t.room_offset) + columns(t.room_rotation) + list(t.voxel_scale) + list(t.box_min) +
                      list(t.box_max) + columns(t.model()) + columns(t.corrected()) +
                      columns(np.linalg.inv(t.model())) + columns(np.linalg.inv(t.corrected())) + columns(t.local()) +
                      [t.fit_scale()])
        elif op == "point":
            p = np.array(a + [1.0])
            result = (list((np.linalg.inv(t.corrected()) @ p)[0:3]) + list((t.corrected() @ p)[0:3]) +
                      list((t.placement_inverse() @ p)[0:3]))
        elif op == "ray":
            pi = t.placement_inverse()
            result = list((pi @ np.array(a[0:3] + [1.0]))[0:3]) + list(pi[0:3, 0:3] @ np.array(a[3:6]))
        elif op == "length":
            result = [float(np.linalg.norm(a[0] * np.linalg.inv(t.corrected())[:, 0]))]
        else:
            raise SystemExit("unknown operation: " + op)
        out.append(fmt(result))
    return out


def random_rotation(rng):
    q = np.array([rng.gauss(0.0, 1.0) for _ in range(4)])
    w, x, y, z = q / np.linalg.norm(q)
    m = np.identity(4)
    m[0:3, 0:3] = [[1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
                   [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
                   [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)]]
    return m


def quarter_turn(rng):
    m = np.identity(4)
    angle = rng.choice([0.5, 1.0, 1.5]) * math.pi
    c, s = round(math.cos(angle)), round(math.sin(angle))
    m[0:2, 0:2] = [[c, -s], [s, c]]
    return m


def vec(rng, low, high, n=3):
    return [rng.uniform(low, high) for _ in range(n)]


def words(op, values):
    return op + " " + " ".join("%.9g" % v for v in values)


def generate(seed, length):
    rng = random.Random(seed)
    lines = []
    for _ in range(length):
        k = rng.random()
        if k < 0.06:
            lo = vec(rng, -60.0, 60.0)
            if rng.random() < 0.15:
                lines.append(words("box", lo + lo))
            else:
                lines.append(words("box", lo + [c + e for c, e in zip(lo, vec(rng, 0.1, 120.0))]))
        elif k < 0.14:
            lines.append(words("position", vec(rng, -2.0, 2.0)))
        elif k < 0.22:
            lines.append(words("rotation", columns(random_rotation(rng))))
        elif k < 0.27:
            lines.append(words("scale", [rng.uniform(0.05, 3.0)]))
        elif k < 0.32:
            lines.append(words("roomoffset", vec(rng, -2.0, 2.0)))
        elif k < 0.38:
            r = quarter_turn(rng) if rng.random() < 0.5 else random_rotation(rng)
            lines.append(words("roomrotation", columns(r)))
        elif k < 0.42:
            lines.append(words("voxelscale", vec(rng, 0.3, 3.0)))
        elif k < 0.50:
            m = translation(vec(rng, -2.0, 2.0)) @ random_rotation(rng)
            if rng.random() < 0.5:
                m = m @ scaling([rng.uniform(0.05, 3.0)] * 3)
            else:
                m = m @ scaling(vec(rng, 0.2, 3.0))
            lines.append(words("matrix" if rng.random() < 0.6 else "localmatrix", columns(m)))
        elif k < 0.55:
            lines.append(words("rotate", columns(random_rotation(rng))))
        elif k < 0.60:
            lines.append("reset")
        elif k < 0.66:
            lines.append(words("mirror", [float(rng.random() < 0.5)]))
        elif k < 0.70:
            lines.append("chair")
        elif k < 0.82:
            lines.append("state")
        elif k < 0.90:
            lines.append(words("point", vec(rng, -3.0, 3.0)))
        elif k < 0.95:
            lines.append(words("ray", vec(rng, -3.0, 3.0) + vec(rng, -1.0, 1.0)))
        else:
            lines.append(words("length", [rng.uniform(0.01, 5.0)]))
    lines.append("state")
    return lines


if __name__ == "__main__":
    model_main(__doc__, generate, run)
