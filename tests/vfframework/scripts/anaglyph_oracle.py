#!/usr/bin/python3
"""Independent model of the red/cyan desktop stereo pair, in numpy.

Modes (arguments after the mode are floats):
  eyes dx dy dz
      For a camera looking along d: the two eye matrices (16 floats each,
      column-major, eye 0 first).
  spheres W H tx ty tz hx hy hz px py pz dx dy dz  then  cx cy cz r ...
      A window of W x H pixels, the room placed at translation t (no turn),
      the head at room point h, the project at world point p and the camera
      looking along d. For each sphere (centre c, radius r) prints the
      centroid (x, y, in pixels from the bottom left) of its silhouette seen
      by eye 0 and by eye 1, found by casting one ray through every pixel
      centre.
"""
import sys

import numpy as np

TOE_IN = np.radians(1.0)
SEPARATION_PER_DISTANCE = 2.0 * np.tan(TOE_IN)
VERTICAL_TANGENT = np.tan(np.radians(60.0) / 2.0)


def rotation(axis, angle):
    """Right-handed rotation about a unit axis (Rodrigues)."""
    axis = np.asarray(axis, dtype=float)
    axis = axis / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    r = np.eye(4)
    r[:3, :3] = np.eye(3) + np.sin(angle) * k + (1 - np.cos(angle)) * (k @ k)
    return r


def eye_matrix(direction, eye):
    """Room orientation of an eye. Only the camera's pitch enters it: the
    eye looks along the room's +Y, raised or lowered to the pitch of d (its
    heading belongs to the world transform's turn), X right, and is then
    turned inwards by one degree about its own up axis."""
    d = np.asarray(direction, dtype=float)
    pitch = np.arctan2(d[2], np.hypot(d[0], d[1]))
    # The level eye: X_eye = +X, Y_eye = +Z, -Z_eye = +Y.
    level = np.eye(4)
    level[:3, 0] = [1, 0, 0]
    level[:3, 1] = [0, 0, 1]
    level[:3, 2] = [0, -1, 0]
    toe = -TOE_IN if eye == 0 else TOE_IN
    return level @ rotation([1, 0, 0], pitch) @ rotation([0, 1, 0], toe)


def silhouette_centroid(width, height, eye_point, orientation, centre, radius):
    aspect = width / height
    xs = (np.arange(width) + 0.5) / width * 2 - 1
    ys = (np.arange(height) + 0.5) / height * 2 - 1
    gx, gy = np.meshgrid(xs, ys)
    rays = np.stack([gx * VERTICAL_TANGENT * aspect, gy * VERTICAL_TANGENT, -np.ones_like(gx)], axis=-1)
    world = rays @ orientation[:3, :3].T
    world /= np.linalg.norm(world, axis=-1, keepdims=True)
    oc = eye_point - centre
    b = world @ oc
    c = oc @ oc - radius * radius
    hit = (b * b - c) > 0
    hit &= -b > 0
    count = hit.sum()
    if count == 0:
        return float("nan"), float("nan")
    py, px = np.nonzero(hit)
    return px.mean() + 0.5, py.mean() + 0.5


def main():
    mode = sys.argv[1]
    values = [float(v) for v in sys.argv[2:]]
    if mode == "eyes":
        d = np.array(values[:3])
        out = []
        for eye in (0, 1):
            out.extend(eye_matrix(d, eye).T.reshape(-1))
        print(" ".join("%.9g" % v for v in out))
        return
    width, height = int(values[0]), int(values[1])
    t, head, project, d = (np.array(values[i:i + 3]) for i in (2, 5, 8, 11))
    separation = np.linalg.norm((head + t) - project) * SEPARATION_PER_DISTANCE
    lines = []
    rest = values[14:]
    for i in range(0, len(rest), 4):
        centre, radius = np.array(rest[i:i + 3]), rest[i + 3]
        row = []
        for eye in (0, 1):
            m = eye_matrix(d, eye)
            offset = np.array([-separation / 2 if eye == 0 else separation / 2, 0, 0])
            row.extend(silhouette_centroid(width, height, t + offset, m, centre, radius))
        lines.append(" ".join("%.6f" % v for v in row))
    print("\n".join(lines))


if __name__ == "__main__":
    main()
