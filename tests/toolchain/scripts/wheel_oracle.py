#!/usr/bin/python3
"""The touchpad dial, modelled with numpy in float32 as the engine computes it.

Reads a JSON file of cases (path as the only argument, or standard input)
and prints one JSON object {"cases": [...]}, each case's updates in order.

A case:
  {"name": text,
   "wheels": 1 | 2,
   "notches": [n0, n1], "inertia": [bool, bool], "wrap": bool,
   "controller": bool,        # false: Update is given no controller
   "start": {"value": [..], "velocity": [..], "notch": [..]},   # optional
   "steps": [{"touch": bool, "axis": [x, y], "dt": number or "nan" |
              "inf" | "-inf", "requested": int (optional)}, ...]}

Each step is what an owner does in one frame: it sets the requested wheel
when the step names one, writes the controller's axis 0, touches the dial
(storing the unit direction of a position longer than 0.001) when the touch
begins and untouches it when it ends, then runs one update.

Printed per update: value, velocity, notch (one entry per wheel), flip,
active, turning, delta, and events: in order, "pulse" (strength 0.5 on
axis 0) and {"callback": notch at the moment of the call}. Per case:
"warnings", 1 when a notch count below 1 was met (told once per dial).

The update, for a dial of N wheels:
 1. delta = 0, turning = false.
 2. Only with a controller, a touch and finite axes: p = axis 0, r = |p|,
    u = p / r. r > 0.3: delta += 0.4 asin(u.y l.x - u.x l.y) (the sine held
    to [-1, 1]: rounding may take it a hair beyond), l = u, turning. 0.01 <
    r <= 0.3: l = u, the active velocity times 0.9. Otherwise nothing.
 3. The active value += delta.
 4. Turning: velocity = 0.3 delta / dt + 0.7 velocity, but only when dt is a
    positive finite number (otherwise the velocity stays). Not turning, with
    inertia: velocity *= 0.99, value += dt velocity. Everything measured in
    time takes dt as 0 when dt is not a positive finite number.
 5. Every wheel: n = notches (below 1 taken as 1), step = 6.2831855 / n,
    s = value / step, taken modulo n into [0, n) with wrap or held to
    [0, n - 1] without; value = s step; k = floor(s). Not touching: below
    0.49 into its notch the value grows by 2 dt, beyond 0.51 it shrinks by
    2 dt. With a controller and k != notch: notch = k, a pulse, then the
    callback.
 6. The flip moves 0.1 towards pi (odd request) or 0, held to [0, pi]; when
    it crosses pi / 2 the requested wheel (held to the dial's wheels)
    becomes the active one.
"""
import json
import math
import sys

import numpy as np

F = np.float32

TURN_RADIUS = F(0.3)
DEAD_RADIUS = F(0.01)
GAIN = F(0.4)
NEW_SHARE = F(0.3)
OLD_SHARE = F(0.7)
BRAKING = F(0.9)
DECAY = F(0.99)
SNAP_LOW = F(0.49)
SNAP_HIGH = F(0.51)
SNAP_SPEED = F(2.0)
FULL_TURN = F(6.2831855)
FLIP_STEP = F(0.1)
PI = F(math.pi)
HALF_PI = F(math.pi / 2)


def number(x):
    if isinstance(x, str):
        return F({"nan": math.nan, "inf": math.inf, "-inf": -math.inf}[x])
    return F(x)


def length(x, y):
    return F(np.sqrt(F(F(x * x) + F(y * y))))


class Dial:
    def __init__(self, case):
        self.count = min(max(int(case.get("wheels", 1)), 1), 2)
        pad = lambda values, default: [values[i] if i < len(values) else default for i in range(2)]
        self.notches = [int(v) for v in pad(case.get("notches", []), 1)]
        self.inertia = [bool(v) for v in pad(case.get("inertia", []), False)]
        self.wrap = bool(case.get("wrap", False))
        start = case.get("start", {})
        self.value = [F(v) for v in pad(start.get("value", []), 0.0)]
        self.velocity = [F(v) for v in pad(start.get("velocity", []), 0.0)]
        self.notch = [int(v) for v in pad(start.get("notch", []), 0)]
        self.turning = False
        self.delta = F(0)
        self.touching = False
        self.last = (F(0), F(0))
        self.active = 0
        self.requested = 0
        self.flip = F(0)
        self.warned = False

    def touch(self, x, y):
        self.touching = True
        if not (np.isfinite(x) and np.isfinite(y)):
            return
        if length(x, y) > F(0.001):
            inverse = F(F(1) / F(np.sqrt(F(F(x * x) + F(y * y)))))
            self.last = (F(x * inverse), F(y * inverse))

    def update(self, controller, axis, dt):
        events = []
        timed = bool(np.isfinite(dt)) and dt > F(0)
        dt = dt if timed else F(0)
        a = min(max(self.active, 0), self.count - 1)

        self.delta = F(0)
        self.turning = False
        if self.touching and controller:
            x, y = axis
            r = length(x, y)
            if np.isfinite(x) and np.isfinite(y) and np.isfinite(r):
                if r > TURN_RADIUS:
                    ux, uy = F(x / r), F(y / r)
                    lx, ly = self.last
                    sine = F(F(uy * lx) - F(ux * ly))
                    sine = min(max(sine, F(-1)), F(1))
                    self.delta = F(self.delta + F(GAIN * F(np.arcsin(sine))))
                    self.last = (ux, uy)
                    self.turning = True
                elif r > DEAD_RADIUS:
                    self.last = (F(x / r), F(y / r))
                    self.velocity[a] = F(BRAKING * self.velocity[a])

        self.value[a] = F(self.value[a] + self.delta)
        if self.turning:
            if timed:
                with np.errstate(over="ignore", invalid="ignore"):
                    filtered = F(F(F(NEW_SHARE * self.delta) / dt) + F(OLD_SHARE * self.velocity[a]))
                # A frame so short that the speed overflows keeps the old one.
                if np.isfinite(filtered):
                    self.velocity[a] = filtered
        elif self.inertia[a]:
            self.velocity[a] = F(DECAY * self.velocity[a])
            self.value[a] = F(self.value[a] + F(dt * self.velocity[a]))

        for i in range(self.count):
            n = self.notches[i]
            if n < 1:
                self.warned = True
                n = 1
            count = F(n)
            step = F(FULL_TURN / count)
            s = F(self.value[i] / step)
            if self.wrap:
                s = F(F(count + s) - F(count * F(np.floor(F(F(count + s) / count)))))
                # Float rounding may land on n itself or a hair below 0:
                # both are the start of the turn.
                if not s < count or s < F(0):
                    s = F(0)
            else:
                s = min(max(s, F(0)), F(count - F(1)))
            self.value[i] = F(s * step)
            whole = F(np.floor(s))
            if not self.touching:
                if F(s - whole) < SNAP_LOW:
                    self.value[i] = F(self.value[i] + F(SNAP_SPEED * dt))
                if F(s - whole) > SNAP_HIGH:
                    self.value[i] = F(self.value[i] - F(SNAP_SPEED * dt))
            k = int(whole)
            if controller and k != self.notch[i]:
                self.notch[i] = k
                events.append("pulse")
                events.append({"callback": self.notch[: self.count]})

        t = self.flip
        if self.requested % 2 != 0:
            after = min(F(t + FLIP_STEP), PI)
        else:
            after = max(F(t - FLIP_STEP), F(0))
        self.flip = after
        if F(F(t - HALF_PI) * F(after - HALF_PI)) < F(0):
            self.active = min(max(self.requested, 0), self.count - 1)
        return events


def run(case):
    dial = Dial(case)
    controller = bool(case.get("controller", True))
    updates = []
    for step in case["steps"]:
        if "requested" in step:
            dial.requested = int(step["requested"])
        axis = (number(step["axis"][0]), number(step["axis"][1]))
        touch = bool(step["touch"])
        if touch and not dial.touching:
            dial.touch(*axis)
        elif not touch and dial.touching:
            dial.touching = False
        events = dial.update(controller, axis, number(step["dt"]))
        n = dial.count
        updates.append({
            "value": [float(v) for v in dial.value[:n]],
            "velocity": [float(v) for v in dial.velocity[:n]],
            "notch": dial.notch[:n],
            "flip": float(dial.flip),
            "active": dial.active,
            "turning": dial.turning,
            "delta": float(dial.delta),
            "events": events,
        })
    return {"name": case.get("name", ""), "warnings": 1 if dial.warned else 0, "updates": updates}


def main():
    if len(sys.argv) > 1:
        with open(sys.argv[1], encoding="utf-8") as f:
            cases = json.load(f)["cases"]
    else:
        cases = json.load(sys.stdin)["cases"]
    with np.errstate(invalid="ignore", over="ignore", divide="ignore"):
        out = [run(case) for case in cases]
    json.dump({"cases": out}, sys.stdout, allow_nan=True)
    sys.stdout.write("\n")


if __name__ == "__main__":
    main()
