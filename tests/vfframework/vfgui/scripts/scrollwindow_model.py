#!/usr/bin/python3
"""Independent port of the scroll window's motion and pointer handling,
written from the scroll window's rules alone (no engine code), in 32-bit
floats like the engine, for comparing the engine frame by frame.

Usage:
    scrollwindow_model.py CASES.json   write the cases with what the port says
                                       after every frame
    scrollwindow_model.py --self-test  hand-worked numbers; prints "ok"

A case places one scroll window on a canvas of half height 1:
    {"name", "noDrag": bool, "vertical": bool, "aspect", "widthPixels",
     "heightPixels", "pointsPerPixel", "window": [left, top, width, height]
     (abs from the canvas's top-left corner), "lengthPt", "snapPt" (null:
     the construction value), "threshold" (null: 0.1), "dt",
     "frames": [[event, ...], ...]}
Events, applied in order before the frame's Update:
    ["move", x, y, pointer]  ["button", pressed, pointer]
    ["scroll", amount, bound, pointer]  ["lock", bool]
Each frame gets "expect" after its Update: offset, velocity, held,
barDragging, childrenActive (what SetActive last told the children),
showBackground (the "u_showBackground" value), scrollingLength.
"""
import json
import math
import sys

import numpy as np

F = np.float32
LOWEST = F(-3.4028235e38)


class Window:
    def __init__(self, case):
        self.no_drag = case["noDrag"]
        self.vertical = case["vertical"]
        half_height = F(1.0)
        aspect = F(case["aspect"])
        wp, hp = case["widthPixels"], case["heightPixels"]
        ppp = F(case["pointsPerPixel"])
        half_width = half_height * aspect
        left, top, width, height = (F(v) for v in case["window"])
        x0 = -half_width + left
        x1 = x0 + width
        y1 = half_height - top
        y0 = y1 - height
        # What the layout gives from the first Update on.
        self.layout_centre = ((x0 + x1) / F(2), (y0 + y1) / F(2))
        self.layout_half = ((x1 - x0) / F(2), (y1 - y0) / F(2))
        self.layout_upp = (F(2) * aspect * half_height / F(wp), F(2) * half_height / F(hp))
        self.layout_ppp = (ppp, ppp)
        # Construction values until then.
        self.centre = (F(0), F(0))
        self.half = (F(0), F(0))
        self.upp = (F(0.01), F(0.01))
        self.ppp = (F(1), F(1))
        self.held = False
        self.bar = False
        self.drag_pointer = 0
        self.inside = [False, False]
        self.hovered = [False, False]
        self.pressed = False
        self.lock = False
        self.length = F(case["lengthPt"])
        self.countdown = F(0)
        self.offset = F(0)
        self.threshold = F(0.1) if case.get("threshold") is None else F(case["threshold"])
        self.current = [F(0), F(0)]
        self.previous = [F(0), F(0)]
        self.press = [F(0), F(0)]
        self.velocity = F(0)
        self.last_sample = F(0)
        self.elapsed = F(0)
        self.snap = LOWEST if case.get("snapPt") is None else F(case["snapPt"])
        self.children_deactivated = False
        self.children_active = True

    def axis(self, v):
        return v[1] if self.vertical else v[0]

    def pt(self):
        k = 1 if self.vertical else 0
        with np.errstate(all="ignore"):
            p = self.upp[k] / self.ppp[k]
        return p if math.isfinite(p) else F(0)

    def half_extent(self):
        return self.axis(self.half)

    def set_active(self, active):
        self.children_active = active

    def update(self, dt):
        dt = F(dt)
        self.elapsed = F(self.elapsed + dt)
        if self.held and self.countdown > 0:
            self.countdown = F(self.countdown - dt)
            if not self.countdown > 0:
                self.held = False
        h = min(dt, F(0.1))
        pt = self.pt()
        H = self.half_extent()
        with np.errstate(all="ignore"):
            L = F(self.length * pt)
            S = F(self.snap * pt)
        if not L >= F(2) * H:
            L = F(2) * H
            self.offset = F(0)
        if not self.held and not self.bar:
            snaps = S > 0 and math.isfinite(S)
            reach = F(0.7) * H
            if snaps:
                T = reach - np.fmod(reach, S)
            else:
                T = reach if self.snap > 0 else F(0)
            o, v = self.offset, self.velocity
            if o < 0:
                v = v - F(60) * o * h
                v = v - v * h * F(10)
            elif o > L - T:
                v = v + F(60) * ((L - T) - o) * h
                v = v - v * h * F(10)
            else:
                d = np.fmod(o + S / F(2), S) - S / F(2) if snaps else F(0)
                v = v - F(200) * d * h
                k = F(20) if (snaps and abs(d) < F(0.3) * S and abs(v) < F(0.1)) else F(5)
                v = v - v * h * k
            self.velocity = F(v)
            self.offset = F(o + v * h)
            if self.children_deactivated:
                self.children_deactivated = False
                self.set_active(True)
        # The layout: from now on the real measures.
        self.centre, self.half = self.layout_centre, self.layout_half
        self.upp, self.ppp = self.layout_upp, self.layout_ppp
        return {
            "offset": float(self.offset), "velocity": float(self.velocity), "held": self.held,
            "barDragging": self.bar, "childrenActive": self.children_active,
            "showBackground": 1 if (self.hovered[0] or self.hovered[1]) else 0,
            "scrollingLength": float(F(self.length * self.pt())),
        }

    def outside(self, x, y):
        cx, cy = self.centre
        hw, hh = self.half
        return abs(cx - x) >= hw or abs(cy - y) >= hh

    def over_bar(self, x, y):
        cx, cy = self.centre
        hw, hh = self.half
        if self.vertical:
            return (cx + hw) - x < F(0.1)
        return (cy + hh) - y > F(2) * hh - F(0.1)

    def drag_bar(self, x, y):
        cx, cy = self.centre
        hw, hh = self.half
        with np.errstate(all="ignore"):
            if self.vertical:
                f = ((cy + hh) - y) / (F(2) * hh)
            else:
                f = (x - (cx - hw)) / (F(2) * hw)
        if not math.isfinite(f):
            f = F(0)
        f = min(max(f, F(0)), F(1))
        self.offset = F(f * self.length * self.pt())

    def move(self, x, y, i):
        x, y = F(x), F(y)
        if self.lock or i not in (0, 1):
            return
        cx, cy = self.centre
        hw, hh = self.half
        if self.no_drag:
            self.inside[i] = False
            self.hovered[i] = False
            if self.outside(x, y) and not self.bar:
                return
            self.hovered[i] = self.over_bar(x, y)
            self.inside[i] = True
            if self.bar and self.drag_pointer == i:
                self.drag_bar(x, y)
            return
        self.previous[i] = self.current[i]
        self.current[i] = self.axis(((cx + hw) - x, y - (cy + hh)))
        self.inside[i] = False
        self.hovered[i] = False
        if self.outside(x, y) and not self.held and not self.bar:
            return
        self.hovered[i] = self.over_bar(x, y)
        self.inside[i] = True
        if self.held and self.drag_pointer == i and self.last_sample != self.elapsed:
            delta = self.current[i] - self.previous[i]
            if abs(self.press[i] - self.current[i]) > self.threshold * self.half_extent() or self.children_deactivated:
                if not self.children_deactivated:
                    self.children_deactivated = True
                    self.set_active(False)
                self.offset = F(self.offset + delta)
                self.velocity = F(delta / (self.elapsed - self.last_sample))
                self.last_sample = self.elapsed
        elif self.bar and self.drag_pointer == i:
            self.drag_bar(x, y)

    def button(self, pressed, i):
        if i not in (0, 1):
            return
        if self.hovered[i]:
            if pressed:
                self.bar = True
                self.drag_pointer = i
            else:
                self.held = self.bar = self.pressed = False
        elif self.inside[i]:
            self.countdown = F(0)
            if pressed:
                if not self.no_drag:
                    self.children_deactivated = False
                    self.set_active(True)
                    self.pressed = True
                    self.held = True
                    self.drag_pointer = i
                    self.velocity = F(0)
                    self.previous[i] = self.current[i]
                    self.press[i] = self.current[i]
                    self.last_sample = self.elapsed
            else:
                self.held = self.bar = self.pressed = False
        else:
            self.pressed = False

    def scroll(self, amount, bound, i):
        if i not in (0, 1) or not math.isfinite(amount):
            return
        if bound and not self.inside[i]:
            return
        d = min(max(F(-0.15) * F(amount), F(-0.2)), F(0.2))
        L = F(self.length * self.pt())
        if (self.offset < 0 and d < 0) or (self.offset > L - F(0.7) * self.half_extent() and d > 0):
            return
        self.held = True
        self.countdown = F(0.075)
        self.offset = F(self.offset + d)
        # A second sample in the same frame keeps the velocity.
        if self.elapsed != self.last_sample:
            self.velocity = min(max(F(d / (self.elapsed - self.last_sample)), F(-15)), F(15))
        self.last_sample = self.elapsed

    def apply(self, event):
        kind = event[0]
        if kind == "move":
            self.move(event[1], event[2], event[3])
        elif kind == "button":
            self.button(event[1], event[2])
        elif kind == "scroll":
            self.scroll(event[1], event[2], event[3])
        elif kind == "lock":
            self.lock = event[1]
        else:
            raise ValueError(kind)


def run_case(case):
    w = Window(case)
    expects = []
    for events in case["frames"]:
        for e in events:
            w.apply(e)
        expects.append(w.update(case["dt"]))
    case["expect"] = expects
    return case


def base(name, **kw):
    case = {"name": name, "noDrag": False, "vertical": True, "aspect": 1.25, "widthPixels": 640,
            "heightPixels": 512, "pointsPerPixel": 0.75, "window": [0.5, 0.25, 1.0, 1.0], "lengthPt": 1000.0,
            "snapPt": None, "threshold": None, "dt": float(F(1.0 / 60.0)), "frames": []}
    case.update(kw)
    return case


def geometry(case):
    w = Window(case)
    return w.layout_centre, w.layout_half


def frames(count, first=None):
    out = [[] for _ in range(count)]
    if first:
        for k, events in first.items():
            out[k] = out[k] + events
    return out


def drag(events_at, start_frame, x, y0, dy_per_frame, moves, pointer=0):
    """Press at (x, y0), move by dy each frame for `moves` frames, release."""
    events_at.setdefault(start_frame, []).extend([["move", x, y0, pointer], ["button", True, pointer]])
    y = y0
    for k in range(1, moves + 1):
        y += dy_per_frame
        events_at.setdefault(start_frame + k, []).append(["move", x, y, pointer])
    events_at.setdefault(start_frame + moves + 1, []).append(["button", False, pointer])


def cases():
    out = []
    c = base("x")
    (cx, cy), (hw, hh) = geometry(c)
    cx, cy, hw, hh = float(cx), float(cy), float(hw), float(hh)
    inner_x = cx - 0.3 * hw  # inside, away from the bar strip
    bar_x = cx + hw - 0.05

    ev = {}
    drag(ev, 2, inner_x, cy - 0.5 * hh, 0.06, 12)
    c = base("FlickPastTheEndSpringsBack", lengthPt=300.0, frames=frames(300, ev), snapPt=float(F(1.1754944e-38)))
    out.append(c)

    ev = {}
    drag(ev, 2, inner_x, cy - 0.8 * hh, 0.05, 10)
    out.append(base("ReleasedListSettlesOnTheSnapStep", snapPt=85.0, frames=frames(300, ev)))

    ev = {}
    drag(ev, 2, inner_x, cy - 0.8 * hh, 0.05, 10)
    out.append(base("FreeScrollingOnlyDecelerates", snapPt=float(F(1.1754944e-38)), frames=frames(300, ev)))

    ev = {}
    drag(ev, 2, inner_x, cy, 0.005, 8)  # 0.04 < 0.1 * 0.5
    out.append(base("DragWithinTheThresholdMovesNothing", frames=frames(40, ev)))

    ev = {}
    drag(ev, 2, inner_x, cy, -0.04, 6)
    out.append(base("DragDownPastTheStartSpringsBack", threshold=0.2, frames=frames(200, ev)))

    ev = {5: [["move", bar_x, cy + 0.9 * hh, 0], ["button", True, 0]],
          6: [["move", bar_x, cy + 0.2 * hh, 0]], 7: [["move", bar_x - 0.5, cy - 0.5 * hh, 0]],
          8: [["move", bar_x, cy - 2.0 * hh, 0]], 9: [["button", False, 0]]}
    # Twelve items: the end of the list is a snap point.
    out.append(base("BarDragSetsTheOffsetFromTheFraction", snapPt=85.0, lengthPt=1020.0, frames=frames(200, ev)))

    ev = {3: [["move", inner_x, cy, 0], ["scroll", -1.0, True, 0]], 4: [["scroll", -2.0, True, 0]],
          20: [["scroll", 1.0, True, 0], ["scroll", 1.0, True, 0]], 60: [["scroll", 3.0, True, 0]],
          61: [["scroll", -1.0, False, 1]], 62: [["scroll", -1.0, True, 1]]}
    out.append(base("ScrollImpulsesAndTheHold", frames=frames(300, ev)))

    ev = {2: [["move", bar_x, cy + 0.5 * hh, 0], ["button", True, 0]], 3: [["move", bar_x, cy - 0.9 * hh, 0]],
          4: [["button", False, 0]]}
    out.append(base("ContentShorterThanTheWindow", lengthPt=100.0, frames=frames(10, ev)))

    ev = {2: [["lock", True]], 3: [["move", inner_x, cy, 0], ["button", True, 0]]}
    for k in range(4, 10):
        ev[k] = [["move", inner_x, cy + 0.1 * (k - 3), 0]]
    ev[10] = [["button", False, 0], ["scroll", -1.0, False, 0]]
    ev[30] = [["lock", False]]
    out.append(base("PointerLockIgnoresMovesButNotScrolls", frames=frames(60, ev)))

    ev = {}
    drag(ev, 2, inner_x, cy - 0.5 * hh, 0.05, 8)
    ev[20] = [["move", bar_x, cy, 0], ["button", True, 0]]
    ev[21] = [["move", bar_x, cy - 0.5 * hh, 0]]
    ev[22] = [["button", False, 0]]
    ev[40] = [["move", inner_x, cy, 0], ["scroll", -1.0, True, 0]]
    out.append(base("NoDragMovesOnlyByBarAndScroll", noDrag=True, frames=frames(120, ev)))

    ch = base("h", vertical=False)
    (hcx, hcy), (hhw, hhh) = geometry(ch)
    hcx, hcy, hhw, hhh = float(hcx), float(hcy), float(hhw), float(hhh)
    ev = {}
    for k in range(2, 12):
        ev.setdefault(k, [])
    ev[2] = [["move", hcx - 0.4 * hhw, hcy + 0.3 * hhh, 0], ["button", True, 0]]
    for k in range(3, 12):
        ev[k] = [["move", hcx - 0.4 * hhw - 0.05 * (k - 2), hcy + 0.3 * hhh, 0]]
    ev[12] = [["button", False, 0]]
    ev[100] = [["move", hcx, hcy - hhh + 0.05, 0], ["button", True, 0]]
    ev[101] = [["move", hcx + 0.5 * hhw, hcy - hhh + 0.05, 0]]
    ev[102] = [["button", False, 0]]
    out.append(base("HorizontalWindowDragsAndBar", vertical=False, snapPt=40.0, frames=frames(300, ev)))

    for snap in (0.0, -5.0):
        ev = {}
        drag(ev, 2, inner_x, cy - 0.5 * hh, 0.05, 8)
        ev[40] = [["scroll", -1.0, True, 0]]
        out.append(base("SnapStep%gScrollsFreely" % snap, snapPt=snap, frames=frames(150, ev)))

    ev = {3: [["move", inner_x, cy, 2], ["button", True, 2], ["scroll", -1.0, False, 7]],
          4: [["move", inner_x, cy + 0.3, -1]], 5: [["button", False, 2]]}
    out.append(base("PointerIndicesOtherThanZeroAndOneAreIgnored", frames=frames(20, ev)))

    ev = {}
    drag(ev, 2, inner_x, cy - 0.5 * hh, 0.07, 6, pointer=1)
    ev[3].append(["move", inner_x, cy, 0])
    ev[5].append(["button", False, 0])
    out.append(base("SecondPointerDragsTheContent", frames=frames(120, ev)))
    return out


def self_test():
    # Amount +1 at rest: the content moves back by 0.15 at once.
    w = Window(base("s"))
    w.update(1.0 / 60)
    w.move(float(w.centre[0]), float(w.centre[1]), 0)
    w.scroll(1.0, True, 0)
    assert abs(w.offset + 0.15) < 1e-6, w.offset
    assert w.held and abs(w.countdown - 0.075) < 1e-7
    # 85 pt of 0.75 points per pixel and 2/512 canvas units per pixel.
    assert abs(float(F(85) * w.pt()) - 85 / 0.75 * 2 / 512) < 1e-6
    print("ok")


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        self_test()
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], "w") as out:
        json.dump([run_case(c) for c in cases()], out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
