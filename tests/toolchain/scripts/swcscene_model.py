#!/usr/bin/python3
"""numpy model of the skeleton tracing tool's radius dial, its readout and
the model nodes it turns.

  swcscene_model.py wheel REQUEST.json

REQUEST {"frames": [{"touch": bool, "axis": [x, y], "dt": s}, ...],
"locked": bool, "scale": s, "swcScale": s, "unit": text}. Each frame is one
update of the scene. When "touch" begins the touchpad was touched before
the update: unless the radius is locked the touch is armed, its clock at 0;
when it ends the dial lets go. An armed touch adds dt to its clock
(float32); once the clock exceeds 0.3 s (strictly) the dial takes the touch
with that frame's finger position and the clock stops. While the touch is
armed the readout is drawn, from the radius value before this frame's turn:
"%.2f" of value x 0.003 / scale / swcScale in float32, then the unit. Then,
while the touchpad is touched and the radius unlocked, one update of the
two-wheel dial of wheel_oracle.py as the scene configures it: wheel 0 of 4
notches with inertia, wheel 1 (the radius) of 50 notches without, no wrap,
wheel 1 at pi / 4 and on notch 6 (the notch of that angle), wheel 1
requested.

Prints {"initial": STATE, "updates": [STATE, ...]}, a STATE being notch,
value (per wheel), flip, active, engaged, pulses (clicks in that update),
readout (the text, or null) and "trackpad", "arrow": the model nodes' local
matrices (16 numbers, column-major) after that update, F R and F with
F = Rx(flip), R = Rz(v), v the active wheel's value, negated on wheel 1.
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
PER_STEP = F(0.003)
FORMAT = "<c#555555ff><b>Radius:</b></c> %.2f <b>%s</b>"


def state(d, engaged, pulses, readout):
    v = float(d.value[d.active])
    if d.active % 2 != 0:
        v = -v
    flip = float(d.flip)
    return {"value": [float(x) for x in d.value], "notch": list(d.notch), "flip": flip, "active": d.active,
            "engaged": engaged, "pulses": pulses, "readout": readout,
            "trackpad": flat(rotation(flip, (1, 0, 0)) @ rotation(v, (0, 0, 1))),
            "arrow": flat(rotation(flip, (1, 0, 0)))}


def wheel(request):
    case = {"wheels": 2, "notches": [4, 50], "inertia": [True, False], "wrap": False,
            "start": {"value": [0.0, float(F(0.7853982))], "velocity": [0.0, 0.0], "notch": [0, 6]}}
    d = wheel_oracle.Dial(case)
    d.requested = 1
    locked = bool(request.get("locked", False))
    scale, swc_scale = F(request["scale"]), F(request["swcScale"])
    armed, engaged, clock, touched = False, False, F(0), False
    initial = state(d, False, 0, None)
    updates = []
    for frame in request["frames"]:
        touch = bool(frame["touch"])
        axis = (F(frame["axis"][0]), F(frame["axis"][1]))
        dt = F(frame["dt"])
        if touch and not touched and not locked:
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
        readout = None
        if armed:
            radius = F(F(F(F(d.notch[1] + 1) * PER_STEP) / scale) / swc_scale)
            readout = FORMAT % (float(radius), request["unit"])
        pulses = 0
        if touch and not locked:
            pulses = sum(1 for e in d.update(True, axis, dt) if e == "pulse")
        updates.append(state(d, engaged, pulses, readout))
    return {"initial": initial, "updates": updates}


def main():
    with open(sys.argv[-1], encoding="utf-8") as stream:
        request = json.load(stream)
    print(json.dumps(wheel(request)))


if __name__ == "__main__":
    main()
