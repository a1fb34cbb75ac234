#!/usr/bin/python3
"""The point tracer's jog wheel and neighbour lines, written from their
description with numpy in float32.

  pointtracer_model.py jog [FILE] (JSON in FILE or on standard input)
      JSON {"frames": n, "hz": rate, "steps": [{"touch": bool, "axis":
      [x, y], "dt": number or "nan" | "inf", "current": frame, "playing":
      bool, "busy": bool}, ...]}: each step is one frame of the owner: a
      touch that begins stores the unit direction of the axis (when longer
      than 0.001), one that ends clears the touching flag, then one update
      runs with the project as "current", "playing" and "busy" tell. An
      axis that is no number ("nan", "inf") reads as the centre.
      Prints {"steps": [{"wheelAngle", "stepAngle", "velocity", "target",
      "pending", "pulse": bool, "load": frame or null}, ...]}.

      The update: the timer grows by int(dt * 1000) (dt not a positive
      finite number counts as 0). Touching, d = axis, r = |d|: r > 0.3:
      u = d / r, turn = asin(u.y l.x - u.x l.y), l = u, both angles grow by
      turn, and with a usable dt velocity = turn 0.3 / dt + 0.7 velocity;
      0.01 < r <= 0.3: l = d / r. Not touching: the step angle settles
      towards 0 at 2 rad/s outside a dead band of 0.01 quarter turns (both
      angles move), velocity *= 0.97, both angles grow by velocity dt, and a
      velocity below 0.2 in size stops. step = max(rate, 1), 1 when that is
      more than the frame count. Outside [-pi/4, pi/4]: a pulse, pending,
      a turn beyond +pi/4 steps back by int(step) and one beyond -pi/4
      forward, the target taken modulo the frame count (0 without frames,
      and 0 when negative). When the timer passes 100 ms it restarts; then
      the first that holds of: current = target (pending cleared); playing
      (target = current, pending cleared); busy (wait); pending (load the
      target, pending cleared); otherwise target = current.

  pointtracer_model.py dashes [FILE]
      JSON {"lines": [{"from": [x, y, z], "to": [x, y, z], "dash": d}]}:
      each line's dashes as [[start], [end]] pairs in float32 as the
      renderer walks the line: from + D s to from + D min(s + d, L), s
      advanced by d twice per dash (each a float32 sum) while s < L.
"""
import json
import math
import sys

import numpy as np

F = np.float32
QUARTER = F(0.78539816)
QUARTERS_PER_RADIAN = F(1.2732395)


def number(v):
    if isinstance(v, str):
        return float(v)
    return float(v)


def jog(request):
    frames = int(request["frames"])
    hz = F(request["hz"])
    touching = False
    last = np.array([0.0, 0.0], dtype=F)
    wheel = F(0.0)
    step_angle = F(0.0)
    velocity = F(0.0)
    target = 0
    timer = 0
    pending = False
    out = []
    for s in request["steps"]:
        axis = np.array([number(v) for v in s["axis"]], dtype=F)
        # A position that is no number reads as the centre.
        if not np.all(np.isfinite(axis)):
            axis = np.array([0.0, 0.0], dtype=F)
        if s["touch"] and not touching:
            r = F(np.hypot(axis[0], axis[1]))
            if r > F(0.001):
                last = (axis / r).astype(F)
            touching = True
        elif not s["touch"] and touching:
            touching = False
        dt = F(number(s["dt"]))
        timed = bool(np.isfinite(dt) and dt > 0)
        if not timed:
            dt = F(0.0)
        timer += int(min(dt, F(1e6)) * F(1000.0))
        if touching:
            r = F(np.hypot(axis[0], axis[1]))
            if r > F(0.3):
                u = (axis / r).astype(F)
                sine = F(np.clip(u[1] * last[0] - u[0] * last[1], F(-1), F(1)))
                turn = F(np.arcsin(sine))
                last = u
                wheel = F(wheel + turn)
                step_angle = F(step_angle + turn)
                if timed:
                    velocity = F(turn * F(0.3) / dt + velocity * F(0.7))
            elif r > F(0.01):
                last = (axis / r).astype(F)
        else:
            quarters = F(step_angle * QUARTERS_PER_RADIAN)
            if quarters < F(-0.01):
                wheel = F(wheel + F(2) * dt)
                step_angle = F(step_angle + F(2) * dt)
            elif quarters > F(0.01):
                wheel = F(wheel - F(2) * dt)
                step_angle = F(step_angle - F(2) * dt)
            velocity = F(velocity * F(0.97))
            wheel = F(wheel + velocity * dt)
            step_angle = F(step_angle + velocity * dt)
            if abs(velocity) < F(0.2):
                velocity = F(0.0)
        step = max(hz, F(1.0))
        if not step <= F(frames):
            step = F(1.0)
        pulse = False
        load = None
        if step_angle > QUARTER or step_angle < -QUARTER:
            pulse = True
            pending = True
            if step_angle > QUARTER:
                step_angle = F(step_angle - QUARTER)
                target -= int(step)
            else:
                step_angle = F(step_angle + QUARTER)
                target += int(step)
            target = math.fmod(target + frames, frames) if frames > 0 else 0
            target = int(target)
            if target < 0:
                target = 0
        if timer > 100:
            timer = 0
            current = int(s["current"])
            if current == target:
                pending = False
            elif s["playing"]:
                target = current
                pending = False
            elif s["busy"]:
                pass
            elif pending:
                if 0 <= target < frames:
                    load = target
                pending = False
            else:
                target = current
        out.append({"wheelAngle": float(wheel), "stepAngle": float(step_angle), "velocity": float(velocity),
                    "target": target, "pending": pending, "pulse": pulse, "load": load})
    return {"steps": out}


def dashes(request):
    """In float32 as the renderer walks a line: the length in double then
    rounded, the position along it advanced by the dash twice per dash."""
    result = []
    for line in request["lines"]:
        a = np.array(line["from"], dtype=F)
        b = np.array(line["to"], dtype=F)
        dash = F(line["dash"])
        d = b - a
        length = F(math.sqrt(sum(float(c) * float(c) for c in d)))
        direction = d / length
        pieces = []
        s = F(0)
        while True:
            start = a + direction * s
            s = F(s + dash)
            if s > length:
                s = length
            end = a + direction * s
            s = F(s + dash)
            pieces.append([[float(v) for v in start], [float(v) for v in end]])
            if not s < length:
                break
        result.append(pieces)
    return {"lines": result}


def main():
    command = sys.argv[1]
    if len(sys.argv) > 2:
        with open(sys.argv[2], encoding="utf-8") as handle:
            request = json.load(handle)
    else:
        request = json.load(sys.stdin)
    answer = {"jog": jog, "dashes": dashes}[command](request)
    json.dump(answer, sys.stdout)


if __name__ == "__main__":
    main()
