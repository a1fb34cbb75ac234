"""Head position and eye records of the Oculus device, modelled with numpy
from the device's description: each eye at head.p + R(head.q) e (e the
head-to-eye offset), mapped from tracking space (x, y, z) to room space
(x, -z, y); the head position is the mean of the two eyes; the eye
orientation is T R(head.q). Prints the head position (3), the left eye's
position (3), the right eye's position (3) and the eye matrix (16,
column-major).

usage: ovr_oracle.py qx qy qz qw px py pz lx ly lz rx ry rz
"""
import sys

import numpy as np


def rotation(x, y, z, w):
    n = np.sqrt(x * x + y * y + z * z + w * w)
    x, y, z, w = x / n, y / n, z / n, w / n
    return np.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
        [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
        [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)],
    ])


def main():
    a = [float(v) for v in sys.argv[1:]]
    r = rotation(*a[0:4])
    head = np.array(a[4:7])
    t = np.array([[1, 0, 0], [0, 0, -1], [0, 1, 0]], dtype=np.float64)
    eyes = [t @ (head + r @ np.array(a[7 + 3 * i:10 + 3 * i])) for i in range(2)]
    m = np.eye(4)
    m[:3, :3] = t @ r
    print(" ".join(repr(v) for v in (eyes[0] + eyes[1]) / 2))
    print(" ".join(repr(v) for v in eyes[0]))
    print(" ".join(repr(v) for v in eyes[1]))
    print(" ".join(repr(v) for v in m.T.reshape(-1)))


if __name__ == "__main__":
    main()
