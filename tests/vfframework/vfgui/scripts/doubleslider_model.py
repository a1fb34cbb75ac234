#!/usr/bin/python3
"""A model of the double slider and its scrubbing variant, written from the
widget's rules alone, for the engine's test to follow step by step.

Usage: doubleslider_model.py OUT.json   writes the cases with, after every
                                         step, the expected state and events
       doubleslider_model.py --self-test checks the model's fixed numbers

Geometry as in slider_model.py: a canvas of half height 1 and aspect 1.25;
the slider is placed by (left, top, width, height) abs from the canvas's
top-left corner, its two handles by their left edges. Drags and scrolls
keep lower <= upper (a dragged handle stops at the other value); releases
end every drag and forget the drag pointers.
"""
import random
import sys

from slider_model import (f32, model_main, move, play, press, random_pointer_step, release, scroll, scrub_factor,
                          scrub_step)

LOWER, UPPER, RANGE = 0, 1, 2


class DoubleSlider:
    def __init__(self, case):
        a = case["aspect"]
        left, top, width, height = case["slider"]
        self.cx = -a + left + width / 2.0
        self.cy = 1.0 - top - height / 2.0
        self.hw = width / 2.0
        self.hh = height / 2.0
        self.e = [case["handleWidths"][0] / 2.0, case["handleWidths"][1] / 2.0]
        self.scrubbing = case["scrubbing"]
        self.action = case["action"]
        self.argument = case["argument"]
        self.minimum = case["min"]
        self.maximum = case["max"]
        self.inc = dict(case["steps_"])  # lowerInc, lowerDec, upperInc, upperDec
        self.active = True
        self.hovered = [False, False]
        self.over = [[False, False], [False, False], [False, False]]
        self.position = [0.0, 0.0]
        self.previous = [0.0, 0.0]
        self.lower = self.minimum
        self.upper = self.maximum
        self.dragging = [False, False, False]
        self.drag_pointer = [-1, -1, -1]
        self.pressed = False
        self.u = [0.0, 0.0]
        self.handle = [0.0, 0.0]
        self.const_aspect = [1.0, 1.0]
        self.scrub = [0.0, 0.0]
        self.offset = [0.0, 0.0]
        self.events = []
        self.update()

    def fraction(self, v):
        r = self.maximum - self.minimum
        return 0.0 if r == 0 else (v - self.minimum) / r

    def update(self):
        for g in (LOWER, UPPER):
            self.handle[g] = self.fraction(self.lower if g == LOWER else self.upper) * (2 * self.hw - 2 * self.e[g])

    def emit(self, in_progress, pointer):
        self.events.append(["action", self.action, self.argument, self.lower, self.upper, in_progress, pointer])

    def step_of(self, key, fallback):
        s = self.inc[key]
        return fallback if s == -1 else s

    # One handle to a centre position on its track; returns the clamped
    # position.
    def drag_handle(self, g, p):
        e = self.e[g]
        end = 2 * self.hw - e
        track = end > e
        p = min(max(p, e), end) if track else e
        frac = (p - e) / (end - e) if track else 0.0
        value = self.minimum + (self.maximum - self.minimum) * frac
        other = self.upper if g == LOWER else self.lower
        ascending = self.maximum >= self.minimum
        if g == LOWER:
            passes = value > other if ascending else value < other
        else:
            passes = value < other if ascending else value > other
        if passes:
            value = other
            frac = self.fraction(other)
        self.handle[g] = frac * (end - e)
        self.u[g] = frac
        if g == LOWER:
            self.lower = value
        else:
            self.upper = value
        self.emit(True, 0)
        return p

    def move_range(self, delta):
        a, b = self.handle
        delta = max(delta, -min(a, b))
        delta = min(delta, 2 * self.hw - (max(a, b) + 2 * self.e[LOWER]))
        a += delta
        b += delta
        self.handle = [a, b]
        ta = 2 * self.hw - 2 * self.e[LOWER]
        tb = 2 * self.hw - 2 * self.e[UPPER]
        fa = a / ta if ta > 0 else 0.0
        fb = b / tb if tb > 0 else 0.0
        self.u = [fa, fb]
        self.lower = self.minimum + (self.maximum - self.minimum) * fa
        self.upper = self.minimum + (self.maximum - self.minimum) * fb
        self.emit(True, 0)

    def drag(self, g, i):
        if g == RANGE:
            if self.scrubbing:
                _, c = scrub_factor(self, i)
                self.const_aspect = [c, c]
                self.move_range(c * (self.position[i] - self.previous[i]))
            else:
                self.move_range(self.position[i] - self.previous[i])
            return
        if self.scrubbing:
            self.const_aspect[g] = scrub_step(self, i)
            self.scrub[i] = self.drag_handle(g, self.scrub[i])
        else:
            self.position[i] = self.drag_handle(g, self.position[i])

    def move(self, x, y, i):
        if not self.active or i not in (0, 1):
            return
        if self.scrubbing:
            self.offset[i] = y - self.cy
        self.previous[i] = self.position[i]
        self.position[i] = x - (self.cx - self.hw)
        dl = self.position[i] - self.handle[LOWER]
        du = self.position[i] - self.handle[UPPER]
        over_l = 0 <= dl < 2 * self.e[LOWER]
        over_u = not over_l and 0 <= du < 2 * self.e[UPPER]
        over_r = not over_l and not over_u and ((dl > 0 and du < 0) or (du > 0 and dl < 0))
        self.over[LOWER][i], self.over[UPPER][i], self.over[RANGE][i] = over_l, over_u, over_r
        self.hovered[i] = False
        for g in (LOWER, UPPER, RANGE):
            if self.dragging[g] and self.drag_pointer[g] == i:
                self.hovered[i] = True
                self.drag(g, i)
                return
        self.hovered[i] = abs(self.cx - x) < self.hw and abs(self.cy - y) < self.hh

    def button(self, pressed, i):
        if i not in (0, 1):
            return
        if not self.hovered[i]:
            self.pressed = False
            return
        if pressed:
            self.pressed = True
            for g in (LOWER, UPPER, RANGE):
                if self.over[g][i]:
                    self.dragging[g] = True
                    self.drag_pointer[g] = i
                    break
            if self.scrubbing:
                self.scrub[i] = self.position[i]
            return
        if self.pressed:
            for g in (LOWER, UPPER, RANGE):
                p = self.drag_pointer[g]
                if p in (0, 1):
                    self.previous[p] = self.position[p]
                    self.drag(g, p)
                    if self.scrubbing:
                        if g != UPPER:
                            self.const_aspect[LOWER] = 1.0
                        if g != LOWER:
                            self.const_aspect[UPPER] = 1.0
        self.drag_pointer = [-1, -1, -1]
        self.dragging = [False, False, False]
        self.pressed = False
        self.emit(False, 0)

    def scroll(self, amount, bound, i):
        if i not in (0, 1):
            return
        if bound and not self.hovered[i]:
            return
        s0 = self.step_of("lowerInc", 0.01 * (self.maximum - self.minimum))
        sign = 1.0 if amount > 0 else -1.0
        if self.position[i] < 0.95 * self.hw:
            step = self.step_of("lowerInc", s0) if amount > 0 else self.step_of("lowerDec", s0) if amount < 0 else s0
            self.lower = min(max(self.lower + sign * step, self.minimum), self.upper)
            self.u[LOWER] = self.fraction(self.lower)
            self.dragging[LOWER] = False
        elif self.position[i] > 1.05 * self.hw:
            step = self.step_of("upperInc", s0) if amount > 0 else self.step_of("upperDec", s0) if amount < 0 else s0
            self.upper = min(max(self.upper + sign * step, self.lower), self.maximum)
            self.u[UPPER] = self.fraction(self.upper)
            self.dragging[UPPER] = False
        self.pressed = False
        self.emit(False, i)

    def set_value(self, g, v):
        if g == LOWER:
            self.lower = v
        else:
            self.upper = v
        self.u[g] = self.fraction(v)
        self.update()

    def step_op(self, g, up):
        fallback = 0.01 * (self.maximum - self.minimum)
        key = ("lower" if g == LOWER else "upper") + ("Inc" if up else "Dec")
        s = self.step_of(key, fallback)
        v = (self.lower if g == LOWER else self.upper) + (s if up else -s)
        self.set_value(g, min(max(v, self.minimum), self.maximum))

    def run(self, step):
        op = step["op"]
        self.events = []
        if op == "move":
            self.move(step["x"], step["y"], step["pointer"])
        elif op == "button":
            self.button(step["pressed"], step["pointer"])
        elif op == "scroll":
            self.scroll(step["amount"], step["bound"], step["pointer"])
        elif op == "setLower":
            self.set_value(LOWER, step["value"])
        elif op == "setUpper":
            self.set_value(UPPER, step["value"])
        elif op in ("stepLowerUp", "stepLowerDown", "stepUpperUp", "stepUpperDown"):
            self.step_op(LOWER if "Lower" in op else UPPER, op.endswith("Up"))
        elif op == "setActive":
            self.active = step["active"]
        else:
            raise ValueError(op)
        step["expect"] = {
            "lower": self.lower, "upper": self.upper, "uA": self.u[0], "uB": self.u[1],
            "handleA": self.handle[0], "handleB": self.handle[1],
            "aspectA": self.const_aspect[0], "aspectB": self.const_aspect[1],
            "dragging": list(self.dragging), "pressed": self.pressed, "events": self.events,
        }
        self.update()


def base_case(name, scrubbing=False, **kw):
    case = {"name": name, "scrubbing": scrubbing, "aspect": 1.25, "slider": [0.25, 0.5, 2.0, 0.125],
            "handleWidths": [0.1, 0.1], "min": 0.0, "max": 10.0,
            "steps_": {"lowerInc": -1.0, "lowerDec": -1.0, "upperInc": -1.0, "upperDec": -1.0},
            "action": "window", "argument": "arg", "steps": []}
    case.update(kw)
    return case






def setv(which, v):
    return {"op": which, "value": v}


def curated():
    cases = []
    g = DoubleSlider(base_case("geometry"))
    left = g.cx - g.hw
    y = g.cy
    hh = g.hh
    # Handles 0.1 wide on a track 2 wide; lower at 2, upper at 6.
    start = [setv("setLower", 2.0), setv("setUpper", 6.0)]
    lo_edge = 2.0 / 10 * (2.0 - 0.1)
    up_edge = 6.0 / 10 * (2.0 - 0.1)

    c = base_case("PressNearTheLowerHandlesLeftEdgeDragsIt")
    c["steps"] = start + [move(left + lo_edge + 0.05, y), press(), move(left + lo_edge + 0.35, y), release()]
    cases.append(c)

    c = base_case("PressOnTheUpperHandleDragsItAndItStopsAtTheLowerValue")
    c["steps"] = start + [move(left + up_edge + 0.02, y), press(), move(left + 0.9, y), move(left + 0.1, y),
                          move(left + 1.5, y), release()]
    cases.append(c)

    c = base_case("LowerDragStopsAtTheUpperValue")
    c["steps"] = start + [move(left + lo_edge + 0.05, y), press(), move(left + 1.9, y), move(left + 3.0, y), release()]
    cases.append(c)

    c = base_case("BetweenTheHandlesDragsBothAndTheyStopTogether")
    c["steps"] = start + [move(left + 0.8, y), press(), move(left + 1.0, y), move(left + 0.1, y), move(left - 0.5, y),
                          move(left + 0.9, y), move(left + 1.9, y), move(left + 2.5, y), release()]
    cases.append(c)

    c = base_case("RangeDragRightLimitUsesTheLowerHandlesWidth", handleWidths=[0.3, 0.1])
    c["steps"] = start + [move(left + 0.9, y), press(), move(left + 1.6, y), move(left + 2.4, y), release()]
    cases.append(c)

    c = base_case("ScrollBandLeftCentreRight", slider=[0.25, 0.5, 2.0, 0.125])
    c["steps"] = [setv("setLower", 2.0), setv("setUpper", 3.0), move(left + 0.3, y), scroll(1),
                  move(left + g.hw, y), scroll(1), move(left + 0.951 * g.hw, y), scroll(-1),
                  move(left + 1.049 * g.hw, y), scroll(1), move(left + 0.949 * g.hw, y), scroll(1),
                  move(left + 1.051 * g.hw, y), scroll(-1), scroll(0)]
    cases.append(c)

    c = base_case("ScrollingLowerPastUpperStopsButStepsDoNot")
    c["steps"] = [setv("setLower", 2.9), setv("setUpper", 3.0), move(left + 0.3, y), scroll(1), scroll(1),
                  {"op": "stepLowerUp"}, {"op": "stepLowerUp"}, move(left + 1.9, y), scroll(-1), scroll(-1)]
    cases.append(c)

    c = base_case("MinDecrementAloneDownByItUpByOnePercent",
                  steps_={"lowerInc": -1.0, "lowerDec": 0.5, "upperInc": -1.0, "upperDec": -1.0})
    c["steps"] = start + [move(left + 0.3, y), scroll(-1), scroll(1), scroll(0), {"op": "stepLowerDown"},
                          {"op": "stepLowerUp"}]
    cases.append(c)

    c = base_case("UpperStepsFallBackToTheLowerIncrementInScrolls",
                  steps_={"lowerInc": 0.25, "lowerDec": -1.0, "upperInc": -1.0, "upperDec": 2.0})
    c["steps"] = start + [move(left + 1.7, y), scroll(1), scroll(-1), scroll(0), {"op": "stepUpperUp"},
                          {"op": "stepUpperDown"}]
    cases.append(c)

    c = base_case("SecondPointerReleaseEndsTheFirstPointersDrag")
    c["steps"] = start + [move(left + lo_edge + 0.05, y, 0), press(0), move(left + 0.7, y, 0), move(left + 1.7, y, 1),
                          release(1), move(left + 0.2, y, 0), release(0)]
    cases.append(c)

    c = base_case("TwoPointersDragOneHandleEach")
    c["steps"] = start + [move(left + lo_edge + 0.05, y, 0), press(0), move(left + up_edge + 0.05, y, 1), press(1),
                          move(left + 0.1, y, 0), move(left + 1.8, y, 1), release(0), move(left + 1.0, y, 1)]
    cases.append(c)

    c = base_case("ReleaseWithPressedClearedLeavesNoStaleDragPointer")
    c["steps"] = start + [move(left + lo_edge + 0.05, y, 0), press(0), move(left + 3.0, y + 1.0, 1), release(1),
                          release(0), move(left + 1.7, y, 1), press(1), move(left + 0.05, y, 0), release(1)]
    cases.append(c)

    c = base_case("PointerIndicesOtherThanZeroAndOneAreIgnored")
    c["steps"] = start + [move(left + 0.3, y, 2), press(2), scroll(1, False, 3), move(left + 0.3, y, -1),
                          release(-1)]
    cases.append(c)

    c = base_case("InactiveNeitherHoversNorDrags")
    c["steps"] = start + [{"op": "setActive", "active": False}, move(left + lo_edge + 0.05, y), press(),
                          move(left + 1.0, y), release(), {"op": "setActive", "active": True},
                          move(left + lo_edge + 0.05, y), press(), move(left + 0.2, y), release()]
    cases.append(c)

    c = base_case("DegenerateRangeGivesNoNaN", min=3.0, max=3.0)
    c["steps"] = [move(left + 0.3, y), press(), move(left + 1.0, y), release(), scroll(1), move(left + 1.8, y),
                  scroll(-1), setv("setLower", 5.0), {"op": "stepUpperUp"}]
    cases.append(c)

    c = base_case("HandlesWiderThanTheTrack", handleWidths=[2.5, 2.2])
    c["steps"] = [move(left + 0.3, y), press(), move(left + 1.0, y), release(), move(left + 1.5, y), press(),
                  move(left + 0.5, y), release(), scroll(1)]
    cases.append(c)

    c = base_case("ReversedRange", min=10.0, max=0.0)
    c["steps"] = [setv("setLower", 8.0), setv("setUpper", 3.0), move(left + 0.2 * 1.9 + 0.05, y), press(),
                  move(left + 1.5, y), release(), move(left + 0.2, y), scroll(1), scroll(-1)]
    cases.append(c)

    c = base_case("ScrubbingLowerThreeHeightsAbove", scrubbing=True)
    c["steps"] = start + [move(left + lo_edge + 0.05, y), press(), move(left + lo_edge + 0.15, y),
                          move(left + lo_edge + 0.15, y + 6 * hh), move(left + lo_edge + 0.35, y + 6 * hh), release()]
    cases.append(c)

    c = base_case("ScrubbingUpperAndRange", scrubbing=True)
    c["steps"] = start + [move(left + up_edge + 0.05, y), press(), move(left + up_edge + 0.05, y - 40 * hh),
                          move(left + 0.2, y - 40 * hh), release(), move(left + 0.9, y), press(),
                          move(left + 0.9, y + 6 * hh), move(left + 1.5, y + 6 * hh), move(left + 1.7, y), release(),
                          scroll(1)]
    cases.append(c)
    return cases


def random_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for n in range(count):
        lo = rng.choice([0.0, -5.0, 100.0])
        hi = lo + rng.choice([1.0, 10.0, 250.0])
        c = base_case("Random%d" % n, scrubbing=n % 2 == 1, min=lo, max=hi,
                      handleWidths=[rng.choice([0.0625, 0.1, 0.25]), rng.choice([0.0625, 0.1, 0.25])],
                      slider=[rng.choice([0.125, 0.5]), rng.choice([0.25, 1.0]), rng.choice([1.0, 2.0]),
                              rng.choice([0.125, 0.25])],
                      steps_={k: rng.choice([-1.0, -1.0, 0.5, 3.0]) for k in
                              ("lowerInc", "lowerDec", "upperInc", "upperDec")})
        g = DoubleSlider(c)
        steps = [setv("setLower", f32(lo + 0.3 * (hi - lo))), setv("setUpper", f32(lo + 0.6 * (hi - lo)))]
        for _ in range(60):
            step, r, pointer = random_pointer_step(rng, g, 0.72, 0.87)
            if step is not None:
                steps.append(step)
            elif r < 0.95:
                steps.append(scroll(rng.choice([-2.0, -1.0, 0.0, 1.0]), rng.random() < 0.8, pointer))
            else:
                steps.append({"op": rng.choice(["stepLowerUp", "stepLowerDown", "stepUpperUp", "stepUpperDown"])})
        c["steps"] = steps
        cases.append(c)
    return cases


def run_case(case):
    return play(DoubleSlider, case)


def self_test():
    # Scrolling up on the left half: lower 2 -> 2.1 (1 % of 0..10).
    c = base_case("x")
    m = DoubleSlider(c)
    m.set_value(LOWER, 2.0)
    m.set_value(UPPER, 3.0)
    m.hovered[0] = True
    m.position[0] = 0.3
    m.scroll(1, True, 0)
    assert abs(m.lower - 2.1) < 1e-12, m.lower
    # At the exact centre nothing changes, but an action is sent.
    m.position[0] = m.hw
    m.events = []
    m.scroll(1, True, 0)
    assert abs(m.lower - 2.1) < 1e-12 and m.upper == 3.0 and len(m.events) == 1
    # "minDecrement" 0.5 alone.
    c = base_case("y", steps_={"lowerInc": -1.0, "lowerDec": 0.5, "upperInc": -1.0, "upperDec": -1.0})
    m = DoubleSlider(c)
    m.set_value(LOWER, 2.0)
    m.hovered[0] = True
    m.position[0] = 0.3
    m.scroll(-1, True, 0)
    assert abs(m.lower - 1.5) < 1e-12, m.lower
    m.scroll(1, True, 0)
    assert abs(m.lower - 1.6) < 1e-12, m.lower
    print("ok")


def main():
    return model_main(__doc__, self_test, lambda: curated() + random_cases(24, 4321), DoubleSlider)


if __name__ == "__main__":
    sys.exit(main())
