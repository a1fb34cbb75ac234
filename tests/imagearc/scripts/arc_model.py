"""A model of the image arc's frame step, written from the arc's description
independently of the C++ code, and a script of frames to feed both.

`python arc_model.py request.json` reads {"seed": int, "frames": int} and
prints {"frames": [...]}, each frame the inputs to apply before one update
and the state the arc and its cards must then be in.

State that the arc keeps as 32-bit floats (slot angles, swing) is kept as
numpy float32 here, so that a long swing rounds the same way.
"""
import json
import math
import random
import sys

import numpy as np

DEFAULT_SLOTS = [130.0, 110.0, 90.0, 70.0, 50.0]
POOL = 12
F32 = np.float32


def rotation(angle_radians, axis):
    """The 4 x 4 rotation about an axis through the origin (right-handed)."""
    a = np.asarray(axis, dtype=np.float64)
    a = a / np.linalg.norm(a)
    c = math.cos(angle_radians)
    s = math.sin(angle_radians)
    x, y, z = a
    r = np.eye(4)
    r[:3, :3] = np.array([
        [c + (1 - c) * x * x, (1 - c) * x * y - s * z, (1 - c) * x * z + s * y],
        [(1 - c) * x * y + s * z, c + (1 - c) * y * y, (1 - c) * y * z - s * x],
        [(1 - c) * x * z - s * y, (1 - c) * y * z + s * x, c + (1 - c) * z * z],
    ])
    return r


class Card:
    def __init__(self, kind):
        self.kind = kind
        self.visible = True
        self.barely = False
        self.position = np.zeros(3)
        self.frame = np.eye(4)
        self.held = False
        self.handle_position = np.zeros(3)
        self.handle_rotation = np.eye(4)

    def state(self):
        return {
            "visible": self.visible,
            "barely": self.barely,
            "position": list(map(float, self.position)),
            "frame": [float(v) for v in self.frame.T.reshape(-1)],
            "handlePosition": list(map(float, self.handle_position)),
            "handleRotation": [float(v) for v in self.handle_rotation.T.reshape(-1)],
        }


class Arc:
    def __init__(self):
        self.radius = 0.6
        self.starts = {0: 0, 1: 0}
        self.window = 5
        self.visible = False
        self.slots = [F32(a) for a in DEFAULT_SLOTS]
        self.centre = np.zeros(3)
        self.frame = np.eye(4)
        self.grab = np.zeros(3)
        self.first_controller = np.zeros(3)
        self.second_controller = np.zeros(3)
        self.active = 0
        self.swing = F32(0.0)
        self.mirror = Card(2)
        self.pool = [Card(0) for _ in range(POOL)]
        self.count = 0
        # The render's entries: the mirror first, then the pool's first
        # `count` cards; enabled types {2, 0}, so the current type is 0.

    def shown(self):
        return self.pool[:self.count]

    def controller(self):
        return self.first_controller if self.active == 1 else self.second_controller

    def step_degrees(self, origin):
        def horizontal(p):
            d = np.array([p[0] - origin[0], p[1] - origin[1]])
            n = np.linalg.norm(d)
            return None if not n > 0 else d / n
        u = horizontal(self.grab)
        v = horizontal(self.controller())
        if u is None or v is None:
            return F32(0.0)
        s = min(1.0, max(-1.0, u[0] * v[1] - v[0] * u[1]))
        return F32(math.asin(s) * 57.29578)

    def update(self):
        entries = self.shown()
        n = len(entries)
        if not self.visible or n == 0 or self.window <= 0:
            for card in entries:
                card.visible = False
            self.slots = [F32(a) for a in DEFAULT_SLOTS]
            return
        first = self.starts.get(0, 0)
        if n < self.window:
            self.window = n
        w = self.window
        while len(self.slots) < w:
            self.slots.append(F32(self.slots[-1] - F32(20.0)))
        first = max(0, min(first, n - w))
        last = n - 1 if first + w == n else first + w
        for i, card in enumerate(entries):
            if i < first or i > last:
                card.visible = False
        a0 = self.slots[0]
        if a0 > 150 and first < n - w:
            entries[first].visible = False
            first += 1
            entries[last].visible = True
            self.slots = self.slots[1:] + [F32(50.0)]
        elif a0 < 130 and first > 0:
            first -= 1
            entries[first + w].visible = False
            entries[first].visible = True
            self.slots = [F32(150.0)] + self.slots[:-1]
        elif a0 > 150:
            self.slots[0] = F32(150.0)
        elif self.slots[w - 1] < 30:
            for j in range(w):
                self.slots[j] = F32((w - 5) * 20 + 110 - 20 * j)

        x = self.frame[:3, 0]
        y = self.frame[:3, 1]
        z = self.frame[:3, 2]
        t = self.frame[:3, 3]
        origin = self.centre + t - 0.6 * y + 0.1 * z
        base = self.frame.copy()
        base[:, 2] = -base[:, 2]
        for i in range(first, min(first + w, n)):
            j = i - first
            card = entries[i]
            if card.held:
                delta = self.step_degrees(origin)
                for k in range(w):
                    self.slots[k] = F32(self.slots[k] + delta)
                    self.swing = F32(self.swing + delta)
                    card.barely = abs(float(self.swing)) < 5
                    if self.slots[0] > 150 or self.slots[w - 1] < 30:
                        break
                self.grab = self.controller().copy()
            angle = float(self.slots[j])
            q = origin + self.radius * (rotation(angle * 0.017453292, z)[:3, :3] @ x)
            slot_frame = base @ rotation((angle - 90.0) * 0.017453292, (0.0, 0.0, 1.0))
            card.position = q
            card.frame = slot_frame
            if card.held:
                card.handle_position = q.copy()
                card.handle_rotation = slot_frame.copy()
        self.starts[0] = first

    def state(self):
        return {
            "first": self.starts[0],
            "windowSize": self.window,
            "slots": [float(a) for a in self.slots],
            "swing": float(self.swing),
            "grab": list(map(float, self.grab)),
            "cards": [card.state() for card in self.pool],
            "mirror": self.mirror.state(),
        }


def frame_matrix(rng):
    """A turned, slightly tilted, moved arc frame."""
    m = rotation(rng.uniform(-math.pi, math.pi), (0, 0, 1))
    if rng.random() < 0.5:
        m = m @ rotation(rng.uniform(-0.3, 0.3), (1, 0, 0))
    m[:3, 3] = [rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(0, 1.5)]
    return m


def script(seed, frames):
    rng = random.Random(seed)
    arc = Arc()
    out = []
    f = 0
    while f < frames:
        phase = min(frames - f, rng.randint(15, 45))
        setting = {}
        setting["count"] = rng.choice([0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 12])
        setting["visible"] = rng.random() > 0.1
        if rng.random() < 0.4:
            setting["visibleCount"] = rng.choice([0, 2, 3, 4, 5, 5, 5])
        setting["centre"] = [rng.uniform(-0.5, 0.5), rng.uniform(-0.5, 0.5), rng.uniform(-0.2, 0.2)]
        frame = frame_matrix(rng)
        setting["frame"] = [float(v) for v in frame.T.reshape(-1)]
        if rng.random() < 0.3:
            setting["resetSlots"] = True
        active = rng.choice([0, 1, 2])
        setting["active"] = active
        # The card held: one in the window, none, or one outside it.
        held = rng.choice([-1, 0, 1, 2, 3, 4, rng.randrange(POOL)])
        setting["held"] = [i == held for i in range(POOL)]
        origin = (np.array(setting["centre"]) + frame[:3, 3] - 0.6 * frame[:3, 1] + 0.1 * frame[:3, 2])
        angle = rng.uniform(0, 360)
        step = rng.choice([-1, 1]) * rng.uniform(0.3, 6.0)
        above = rng.random() < 0.1

        def around(a, r):
            a = math.radians(a)
            return [float(origin[0] + r * math.cos(a)), float(origin[1] + r * math.sin(a)),
                    float(origin[2] + rng.uniform(-0.3, 0.3))]
        grab = around(angle, rng.uniform(0.3, 1.0))
        if above:
            grab = [float(origin[0]), float(origin[1]), float(origin[2] + 0.5)]
        setting["grabStart"] = grab
        for p in range(phase):
            if p > 0:
                setting = {}
            angle += step + rng.uniform(-0.5, 0.5)
            moving = around(angle, rng.uniform(0.3, 1.0))
            other = around(rng.uniform(0, 360), rng.uniform(0.3, 1.0))
            if above and p == phase // 2:
                moving = [float(origin[0]), float(origin[1]), float(origin[2] - 0.4)]
            first, second = (moving, other) if active == 1 else (other, moving)
            setting["firstController"] = first
            setting["secondController"] = second
            apply(arc, setting)
            arc.update()
            out.append({"set": setting, "want": arc.state()})
            f += 1
    return out


def apply(arc, s):
    if "count" in s:
        arc.count = s["count"]
    if "visible" in s:
        arc.visible = s["visible"]
    if "visibleCount" in s:
        arc.window = s["visibleCount"]
    if "centre" in s:
        arc.centre = np.array(s["centre"])
    if "frame" in s:
        arc.frame = np.array(s["frame"]).reshape(4, 4).T
    if s.get("resetSlots"):
        arc.slots = [F32(a) for a in DEFAULT_SLOTS]
    if "active" in s:
        arc.active = s["active"]
    if "held" in s:
        for card, held in zip(arc.pool, s["held"]):
            card.held = held
    if "grabStart" in s:
        arc.grab = np.array(s["grabStart"])
        arc.swing = F32(0.0)
    if "firstController" in s:
        arc.first_controller = np.array(s["firstController"])
    if "secondController" in s:
        arc.second_controller = np.array(s["secondController"])


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    print(json.dumps({"frames": script(request["seed"], request["frames"])}))


if __name__ == "__main__":
    main()
