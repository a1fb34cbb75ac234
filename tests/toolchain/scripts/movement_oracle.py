#!/usr/bin/python3
"""Moving through the room with the controllers, modelled with numpy in
float32 (the engine's precision).

Reads a JSON file {"cases": [...]} and prints {"cases": [...]}, one answer
per case, chosen by the case's "kind":

"dashed": the creeping dashed segment of the flight ray.
  {"phase": p, "calls": [{"start", "end", "width", "colour": [r, g, b, a],
   "speed", "fade"}, ...]}
  -> {"calls": [{"dashes": [[[x, y, z, size, r, g, b, a], [...]], ...],
                 "phase": phase after the call}, ...]}
  Every call first advances one shared phase by speed * 0.01. Past 0.06
  the phase starts again at 0 and the first dash at `start`; between 0.03
  and 0.06 a partial dash runs from `start` to start + (phase - 0.03) u in
  the colour as given, and the first dash starts at start + phase u;
  otherwise it starts at start + phase u (u the unit direction). Up to 50
  dashes of 0.03 with gaps of 0.03 follow, until a dash's start leaves the
  segment (its distances to both ends sum to more than the length plus
  1.1920929e-7); a dash end beyond the segment is pulled back to `end`.
  With fade a vertex q has alpha |q - end| |start - end| 255, truncated and
  held to 0..255. Colour components keep their low 8 bits, as the
  renderer's bytes do.

"grab": the world dragged by a controller.
  {"angle": a, "translation": t, "phases": [{"start": p0, "positions":
   [p, ...]}, ...]}
  -> {"phases": [[t, ...], ...]}
  The world puts a room point p at Rz(a) p + t. In each phase the world
  translation is the translation when the phase began plus
  Rz(a) (p0 - p), for every tracked position p of the grabbing
  controller; a phase begins with the translation the previous one ended
  with (a hand-over keeps the turn of the first grab).

"snap": a 45-degree turn about the head.
  {"angle": a, "translation": t, "head": h, "right": bool}
  -> {"angle": a', "translation": t', "h0": .., "h1": ..}
  a' = a - pi/4 (right) or a + pi/4, as the animation ends it (atan2 of its
  sine and cosine); h0 = Rz(a) h + t, h1 = Rz(a') h + t, t' = t + h0 - h1.

"fly": forward flight with its ray, frame by frame.
  {"angle", "translation", "head", "position" (tracked), "orientation"
   (4x4 rows), "ramp", "phase", "frames": [dt, ...], "ray_first": bool}
  -> {"frames": [{"translation", "ramp", "dashes", "phase"}, ...]}
  Z is the unit third axis of Rz(a) O K, O the orientation and K the
  pointer's tilt (-30 degrees about x). Each frame: ramp <- 2 when it is
  at least 2, else ramp + dt; d = |head_world - (Rz(a) p + t)|;
  t <- t - Z (dt d ramp 0.5). The ray is the dashed segment from the
  pointer position q (K's turn of (0, 0, -0.05) plus p) in the world to
  q_world - 0.5 Z, width 0.005, green, speed dt * 10, fade on; it is drawn
  before the move (thumbstick) or after it (touchpad).
"""
import json
import math
import sys

import numpy as np

F = np.float32
EPSILON = F(1.1920929e-7)
MAX_DASHES = 50
POINTER_TILT = np.array(
    [[1.0, 0.0, 0.0, 0.0], [0.0, 0.8660254, 0.5, 0.0], [0.0, -0.5, 0.8660254, 0.0], [0.0, 0.0, 0.0, 1.0]], dtype=F
)
POINTER_OFFSET = np.array([0.0, 0.0, -0.05], dtype=F)


def vec(values):
    return np.asarray(values, dtype=F).reshape(3)


def length(v):
    # sqrt of (x x + y y) + z z, summed in that order in float32.
    s = F(v[0] * v[0]) + F(v[1] * v[1])
    s = F(s + F(v[2] * v[2]))
    return F(np.sqrt(s))


def normalize(v):
    return (v * F(F(1.0) / length(v))).astype(F)


def rz(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]], dtype=F)


def to_world(angle, translation, p):
    return (rz(angle) @ p + translation).astype(F)


def alpha(q, end, total, fade, colour_alpha):
    if not fade:
        return int(colour_alpha) & 0xFF
    value = F(F(length(q - end) * total) * F(255.0))
    if not math.isfinite(float(value)):
        return 255 if value > 0 else 0
    return max(0, min(255, int(value)))


def vertex(q, width, colour, a):
    return [float(q[0]), float(q[1]), float(q[2]), float(width)] + [int(c) & 0xFF for c in colour[:3]] + [a]


def on_segment(start, end, q, total):
    return not (abs(F(total - F(length(start - q) + length(q - end)))) > EPSILON)


def dashed_line(state, start, end, width, colour, speed, fade):
    """One call; state["phase"] is the shared phase."""
    state["phase"] = F(state["phase"] + F(F(speed) * F(0.01)))
    phase = state["phase"]
    u = normalize((end - start).astype(F))
    step = (F(0.03) * u).astype(F)
    total = length((start - end).astype(F))
    dashes = []
    if phase > F(0.06):
        state["phase"] = F(0.0)
        a = start.copy()
    elif phase > F(0.03):
        tip = (start + F(phase - F(0.03)) * u).astype(F)
        own = int(colour[3]) & 0xFF
        dashes.append([vertex(start, width, colour, own), vertex(tip, width, colour, own)])
        a = (start + phase * u).astype(F)
    else:
        a = (start + phase * u).astype(F)
    for _ in range(MAX_DASHES):
        b = (a + step).astype(F)
        if not on_segment(start, end, a, total):
            break
        if not on_segment(start, end, b, total):
            b = end.copy()
        dashes.append(
            [
                vertex(a, width, colour, alpha(a, end, total, fade, colour[3])),
                vertex(b, width, colour, alpha(b, end, total, fade, colour[3])),
            ]
        )
        a = (b + step).astype(F)
    return dashes


def solve_dashed(case):
    state = {"phase": F(case["phase"])}
    out = []
    for call in case["calls"]:
        dashes = dashed_line(
            state,
            vec(call["start"]),
            vec(call["end"]),
            F(call["width"]),
            call["colour"],
            F(call["speed"]),
            call["fade"],
        )
        out.append({"dashes": dashes, "phase": float(state["phase"])})
    return {"calls": out}


def solve_grab(case):
    turn = rz(case["angle"])
    translation = vec(case["translation"])
    phases = []
    for phase in case["phases"]:
        start = vec(phase["start"])
        at_start = translation.copy()
        got = []
        for p in phase["positions"]:
            translation = (at_start + turn @ (start - vec(p)).astype(F)).astype(F)
            got.append(translation.tolist())
        phases.append(got)
    return {"phases": phases}


def solve_snap(case):
    angle = F(case["angle"])
    translation = vec(case["translation"])
    head = vec(case["head"])
    turned = F(angle - F(0.7853982)) if case["right"] else F(angle + F(0.7853982))
    h0 = to_world(angle, translation, head)
    h1 = to_world(turned, translation, head)
    final = math.atan2(math.sin(turned), math.cos(turned))
    return {
        "angle": final,
        "translation": (translation + (h0 - h1)).tolist(),
        "h0": h0.tolist(),
        "h1": h1.tolist(),
    }


def solve_fly(case):
    angle = F(case["angle"])
    translation = vec(case["translation"])
    head = vec(case["head"])
    position = vec(case["position"])
    orientation = np.asarray(case["orientation"], dtype=F)
    pointer = (orientation @ POINTER_TILT).astype(F)
    z_axis = normalize((rz(angle) @ pointer[:3, 2]).astype(F))
    pointer_position = (pointer[:3, :3] @ POINTER_OFFSET + position).astype(F)
    ramp = F(case["ramp"])
    state = {"phase": F(case["phase"])}
    frames = []
    for dt in case["frames"]:
        dt = F(dt)

        def ray():
            q = to_world(angle, translation, pointer_position)
            end = (q - F(0.5) * z_axis).astype(F)
            return dashed_line(state, q, end, F(0.005), [0, 255, 0, 255], F(dt * F(10.0)), True)

        dashes = ray() if case["ray_first"] else None
        ramp = F(2.0) if ramp >= F(2.0) else F(ramp + dt)
        head_world = to_world(angle, translation, head)
        distance = length((head_world - to_world(angle, translation, position)).astype(F))
        translation = (translation - z_axis * F(F(F(dt * distance) * ramp) * F(0.5))).astype(F)
        if not case["ray_first"]:
            dashes = ray()
        frames.append(
            {"translation": translation.tolist(), "ramp": float(ramp), "dashes": dashes, "phase": float(state["phase"])}
        )
    return {"frames": frames, "z": z_axis.tolist()}


SOLVERS = {"dashed": solve_dashed, "grab": solve_grab, "snap": solve_snap, "fly": solve_fly}


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: movement_oracle.py CASES.json\n")
        return 2
    with open(sys.argv[1], encoding="utf-8") as f:
        cases = json.load(f)["cases"]
    answers = []
    for case in cases:
        kind = case.get("kind")
        if kind not in SOLVERS:
            sys.stderr.write(f"movement_oracle.py: case kind {kind!r} is not one of {sorted(SOLVERS)}\n")
            return 2
        answers.append(SOLVERS[kind](case))
    json.dump({"cases": answers}, sys.stdout)
    sys.stdout.write("\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
