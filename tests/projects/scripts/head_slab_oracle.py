#!/usr/bin/python3
"""The head slab's two planes in project space, from the room: the viewer
looks down the negated third column of its pose, the near plane lies 0.4 in
front of the eye and the far one scale x width behind it; both are carried
into project space by the project-to-room matrix M (points through M's
inverse, normals through the inverse's inverse transpose, that is M's
transpose).

  planes POSE16 EYE3 M16 SCALE WIDTH   eight numbers: near, far (x y z w)
"""
import sys

import numpy as np


def main():
    v = [float(w) for w in sys.argv[2:]]
    pose = np.array(v[0:16]).reshape(4, 4).T  # column-major as glm keeps it
    eye = np.array(v[16:19])
    model = np.array(v[19:35]).reshape(4, 4).T
    scale, width = v[35], v[36]
    f = -pose[:3, 2]
    p0 = eye + 0.4 * f
    p1 = p0 + scale * width * f
    inverse = np.linalg.inv(model)
    q0 = (inverse @ np.append(p0, 1.0))[:3]
    q1 = (inverse @ np.append(p1, 1.0))[:3]
    n = np.linalg.inv(inverse).T[:3, :3] @ f
    n = n / np.linalg.norm(n)
    near = [*n, -n @ q0]
    far = [*(-n), n @ q1]
    print(" ".join("%.9g" % x for x in near + far))
    return 0


if __name__ == "__main__":
    sys.exit(main())
