#!/usr/bin/python3
"""Random drone-camera and world matrices with the world turn that makes the
local view follow the drone, computed with numpy in double precision.

Prints one case a line: 16 drone values, 16 world values (column by
column, as glm stores them) and the angle in radians, or "none" when the
drone or the world looks straight up or down.
"""
import sys

import numpy as np


def rotation(axis, angle):
    axis = axis / np.linalg.norm(axis)
    x, y, z = axis
    c, s = np.cos(angle), np.sin(angle)
    return np.array([
        [c + x * x * (1 - c), x * y * (1 - c) - z * s, x * z * (1 - c) + y * s],
        [y * x * (1 - c) + z * s, c + y * y * (1 - c), y * z * (1 - c) - x * s],
        [z * x * (1 - c) - y * s, z * y * (1 - c) + x * s, c + z * z * (1 - c)],
    ])


def random_pose(rng):
    m = np.eye(4)
    m[:3, :3] = rotation(rng.normal(size=3), rng.uniform(-np.pi, np.pi))
    m[:3, 3] = rng.uniform(-3, 3, size=3)
    return m


def follow_angle(drone, world):
    a = drone @ np.array([0.0, 0.0, 1.0, 0.0])
    b = world @ np.array([0.0, 0.0, -1.0, 0.0])
    la = np.hypot(a[0], a[1])
    lb = np.hypot(b[0], b[1])
    if la == 0 or lb == 0:
        return None
    ax, ay = a[0] / la, a[1] / la
    bx, by = b[0] / lb, b[1] / lb
    angle = np.arcsin(np.clip(ay * bx - ax * by, -1.0, 1.0))
    if ax * bx + ay * by < 0:
        angle = np.pi - angle
    return angle


def main():
    rng = np.random.default_rng(int(sys.argv[1]) if len(sys.argv) > 1 else 7)
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    cases = [(random_pose(rng), random_pose(rng)) for _ in range(count)]
    # A drone or a world looking straight down has no heading to follow.
    down = np.diag([1.0, -1.0, -1.0, 1.0])
    cases.append((down, random_pose(rng)))
    cases.append((random_pose(rng), down))
    # The drone looks along +y, the world along -y: a half turn.
    facing = np.array([[1.0, 0, 0, 0], [0, 0, 1, 0], [0, -1, 0, 0], [0, 0, 0, 1]])
    cases.append((facing, facing))
    for drone, world in cases:
        drone = drone.astype(np.float32).astype(np.float64)
        world = world.astype(np.float32).astype(np.float64)
        angle = follow_angle(drone, world)
        values = list(drone.T.reshape(-1)) + list(world.T.reshape(-1))
        print(" ".join("%.9g" % v for v in values), "none" if angle is None else "%.9g" % angle)


if __name__ == "__main__":
    main()
