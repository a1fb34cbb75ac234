#!/usr/bin/python3
"""Expected values for the VR world transform tests, computed with numpy in
float64 from the transform's definition: a turn R(angle) about +Z followed by
a translation T, animations over 0.1 s interpolated linearly (the turn on the
unit circle), the clock in seconds and running only while an animation does.

Prints one line per value: a name and its numbers (matrices column-major, as
GLM stores them). The C++ test runs the same scenarios and compares."""
import math

import numpy as np

DURATION = 0.1


def rot_z(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.identity(4)
    m[0, 0], m[0, 1] = c, -s
    m[1, 0], m[1, 1] = s, c
    return m


def rot_x(angle):
    c, s = math.cos(angle), math.sin(angle)
    m = np.identity(4)
    m[1, 1], m[1, 2] = c, -s
    m[2, 1], m[2, 2] = s, c
    return m


def translate(v):
    m = np.identity(4)
    m[:3, 3] = v
    return m


def point(m, p):
    return (m @ np.append(np.asarray(p, float), 1.0))[:3]


def out(name, values):
    values = np.asarray(values, float)
    if values.shape == (4, 4):
        values = values.T  # column-major like GLM
    print(name, " ".join(repr(float(v)) for v in values.ravel()))


class Model:
    def __init__(self):
        self.angle = 0.0
        self.t = np.zeros(3)
        self.translating = self.turning = False
        self.timer = 0.0

    def animate_translation(self, target):
        self.t0, self.t1 = self.t.copy(), np.asarray(target, float)
        self.translating, self.timer = True, 0.0

    def animate_rotation(self, target):
        self.a0, self.a1 = self.angle, target
        self.turning, self.timer = True, 0.0

    def update(self, seconds):
        if not (self.translating or self.turning):
            return
        self.timer = min(self.timer + seconds, DURATION)
        k = self.timer / DURATION
        done = self.timer >= DURATION
        if self.translating:
            self.t = self.t0 + (self.t1 - self.t0) * k
            self.translating = not done
        if self.turning:
            s = math.sin(self.a0) + (math.sin(self.a1) - math.sin(self.a0)) * k
            c = math.cos(self.a0) + (math.cos(self.a1) - math.cos(self.a0)) * k
            self.angle = math.atan2(s, c)
            self.turning = not done


def main():
    # A quarter turn with a translation: room <-> world.
    m, t = rot_z(math.pi / 2), np.array([1.0, 0.0, 0.0])
    out("quarter.transform", point(m, [1, 0, 0]) + t)
    out("quarter.inverse", point(np.linalg.inv(m), np.array([1, 1, 0]) - t))

    # A general placement: angle 0.7, T (2, -3, 0.5), a tilted viewer pose.
    angle, t = 0.7, np.array([2.0, -3.0, 0.5])
    m = rot_z(angle)
    pose = rot_x(1.1) @ rot_z(-0.4)
    eye, head, p = [0.3, 1.2, -0.4], [0.1, 0.2, 1.7], [-1.5, 0.25, 2.0]
    out("general.transform", point(m, p) + t)
    out("general.inverse", point(np.linalg.inv(m), np.asarray(p) - t))
    out("general.eyeWorld", point(m, eye) + t)
    out("general.headWorld", point(m, head) + t)
    out("general.combined", m @ pose)
    out("general.toWorld", m @ pose)
    out("general.toLocal", np.linalg.inv(m) @ pose)
    out("general.toWorldAtIdentity", translate(point(m, p) + t) @ m)
    out("general.toWorldAt", translate(point(m, p) + t) @ m @ pose)

    # 0 -> (10, 0, 0): half-way after 0.05 s, clamped at the end.
    model = Model()
    model.animate_translation([10, 0, 0])
    model.update(0.05)
    out("translate.half", model.t)
    model.update(0.06)
    out("translate.end", model.t)

    # Frames shorter than a millisecond still animate.
    model = Model()
    model.animate_translation([10, 0, 0])
    for _ in range(100):
        model.update(0.0005)
    out("translate.submillisecond", model.t)

    # 6.9 ms frames run at the right speed.
    model = Model()
    model.animate_translation([10, 0, 0])
    for _ in range(7):
        model.update(0.0069)
    out("translate.frames69", model.t)

    # 3 -> -3 radians: the short arc through pi, sampled every 10 ms.
    model = Model()
    model.angle = 3.0
    model.animate_rotation(-3.0)
    for step in range(11):
        model.update(0.01)
        out("turn.step%d" % step, [math.cos(model.angle), math.sin(model.angle)])

    # A turn and a translation started together end together.
    model = Model()
    model.animate_translation([0, 4, 0])
    model.animate_rotation(1.0)
    model.update(0.03)
    out("both.t", model.t)
    out("both.angle", [model.angle])


if __name__ == "__main__":
    main()
