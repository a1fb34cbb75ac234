#!/usr/bin/python3
"""numpy model of the mesh corrector's brush dial and the model nodes it
turns.

  meshcorrectorscene_model.py wheel REQUEST.json

REQUEST {"frames": [{"touch": bool, "pressed": bool, "axis": [x, y],
"dt": s}, ...]}. Each frame is one update of the scene: when "touch"
begins the touchpad was touched before the update (the touch is armed, its
clock at 0), when it ends it was untouched (the dial lets go). An armed
touch adds dt to its clock (float32); once the clock exceeds 0.3 s
(strictly) the dial takes the touch with that frame's finger position and
the clock stops. Then, unless the touchpad is pressed down in that frame,
one update of the two-wheel dial of wheel_oracle.py as the scene configures
it: wheel 0 of 4 notches with inertia, wheel 1 (the brush) of 50 notches
without, wrapping both ways, wheel 1 at 160.2212371826172 / 50 radians (the
middle of notch 25) but its notch still 0, wheel 1 requested.

Prints {"initial": STATE, "updates": [STATE, ...]}, a STATE being value,
notch (per wheel), flip, active, engaged, touching, pulses (clicks in that
update), radius ((notch of wheel 1 + 1) x 0.0008, float32) and "trackpad",
"arrow": the model nodes' local matrices (16 numbers, column-major) after
that update: F R and F, F = Rx(flip), R = Rz(v), v the active wheel's
value, negated on wheel 1.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wheel_oracle  # noqa: E402
from decoratorscene_model import flat, rotation  # noqa: E402

F = np.float32
ENGAGE = F(0.3)
STEP = F(0.0008)


def state(d, engaged, pulses):
    v = float(d.value[d.active])
    if d.active % 2 != 0:
        v = -v
    flip = float(d.flip)
    return {"value": [float(x) for x in d.value], "notch": list(d.notch), "flip": flip, "active": d.active,
            "engaged": engaged, "touching": d.touching, "pulses": pulses,
            "radius": float(F(F(d.notch[1] + 1) * STEP)),
            "trackpad": flat(rotation(flip, (1, 0, 0)) @ rotation(v, (0, 0, 1))),
            "arrow": flat(rotation(flip, (1, 0, 0)))}


def wheel(request):
    case = {"wheels": 2, "notches": [4, 50], "inertia": [True, False], "wrap": True,
            "start": {"value": [0.0, float(F(F(160.2212371826172) / F(50)))], "velocity": [0.0, 0.0],
                      "notch": [0, 0]}}
    d = wheel_oracle.Dial(case)
    d.requested = 1
    armed, engaged, clock, touched = False, False, F(0), False
    initial = state(d, False, 0)
    updates = []
    for frame in request["frames"]:
        touch = bool(frame["touch"])
        axis = (F(frame["axis"][0]), F(frame["axis"][1]))
        dt = F(frame["dt"])
        if touch and not touched:
            armed, engaged, clock = True, False, F(0)
        elif not touch and touched:
            armed, engaged, clock = False, False, F(0)
            d.touching = False
        touched = touch
        if armed and not engaged:
            clock = F(clock + dt)
            if clock > ENGAGE:
                d.touch(*axis)
                engaged, clock = True, F(0)
        pulses = 0
        if not frame.get("pressed", False):
            pulses = sum(1 for e in d.update(True, axis, dt) if e == "pulse")
        updates.append(state(d, engaged, pulses))
    return {"initial": initial, "updates": updates}


def main():
    with open(sys.argv[-1], encoding="utf-8") as stream:
        request = json.load(stream)
    print(json.dumps(wheel(request)))


if __name__ == "__main__":
    main()
