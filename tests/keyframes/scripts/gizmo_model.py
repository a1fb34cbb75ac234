"""Independent model of the key-frame gizmos in numpy.

gizmo_model.py SEED COUNT prints one line per case:
  "gizmo F(16, column-major) position(3) quaternion(4, xyzw) colour(3)
   vertices(12 x 8: x y z size r g b a) camera(16) preview(3)"
The vertices are the first face's strip (5), the four fading edges (8) and
the label anchor (1) would make 14: the label anchor comes last, then the
preview billboard's anchor through the camera matrix."""
import sys

import numpy as np
from scipy.spatial.transform import Rotation

CUBE = [(x, y, z) for z in (-1, 1) for y in (-1, 1) for x in (-1, 1)]


def mapped(F, c):
    v = F @ np.array([c[0], c[1], c[2], 1.0])
    return v[:3] / v[3]


def text(values):
    return " ".join(repr(float(v)) for v in values)


def main():
    rng = np.random.default_rng(int(sys.argv[1]))
    for _ in range(int(sys.argv[2])):
        fov = rng.uniform(0.5, 1.5)
        aspect = rng.uniform(0.8, 2.0)
        near, far = rng.uniform(0.05, 0.5), rng.uniform(5, 50)
        f = 1 / np.tan(fov / 2)
        P = np.array([[f / aspect, 0, 0, 0], [0, f, 0, 0],
                      [0, 0, (far + near) / (near - far), 2 * far * near / (near - far)], [0, 0, -1, 0]])
        F = np.linalg.inv(P).astype(np.float32).astype(np.float64)
        pos = rng.uniform(-2, 2, 3).astype(np.float32).astype(np.float64)
        q = Rotation.random(random_state=rng).as_quat().astype(np.float32).astype(np.float64)
        colour = rng.integers(0, 256, 3)
        M = np.eye(4)
        M[:3, :3] = Rotation.from_quat(q).as_matrix()
        M[:3, 3] = pos
        p = [(M @ np.append(mapped(F, c), 1.0))[:3] for c in CUBE]
        for i in range(4, 8):
            p[i] = 0.9985 * p[i - 4] + 0.0015 * p[i]
        a = list(colour) + [75]
        b = list(colour) + [0]
        verts = [list(p[i]) + [0.001] + a for i in (0, 1, 3, 2, 0)]
        for i, j in ((0, 4), (1, 5), (3, 7), (2, 6)):
            verts.append(list(p[i]) + [0.001] + a)
            verts.append(list(p[j]) + [0.001] + b)
        anchor = (M @ np.append(mapped(F, (0.825, -0.75, -1)), 1.0))[:3]
        verts.append(list(anchor) + [0.0012, 255, 255, 255, 255])
        camera = np.eye(4)
        camera[:3, :3] = Rotation.random(random_state=rng).as_matrix()
        camera[:3, 3] = rng.uniform(-3, 3, 3)
        camera = camera.astype(np.float32).astype(np.float64)
        preview = (camera @ np.append(mapped(F, (1.28, -0.75, -1)), 1.0))[:3]
        flat_verts = [v for vert in verts for v in vert]
        print("gizmo", text(F.T.reshape(-1)), text(pos), text(q), text(colour), text(flat_verts),
              text(camera.T.reshape(-1)), text(preview))


if __name__ == "__main__":
    main()
