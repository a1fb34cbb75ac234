#!/usr/bin/python3
"""Independent model of the value sliders (plain and scrubbing), written from
the sliders' rules alone (no engine code): hover test, drag, press and
release, scroll steps, value setters and steps, the scrubbing factor, and the
hover and action events they emit.

Usage:
    slider_model.py CASES.json     write the cases with what the model says
                                   after every step
    slider_model.py --self-test    check the model on hand-worked numbers;
                                   prints "ok"

Every case places one slider on a canvas of half height 1 and the given
aspect; the canvas is the root element (layout left/right/top/bottom abs 0)
and clips the slider. The slider's layout is left.abs, top.abs, width.abs,
height.abs from the canvas's top-left corner; its handle (first child) has
left.abs (the handle position), width.abs, top.abs 0, bottom.abs 0 and
constAspect 1, so its half width e never changes.

A case:
    {"name", "scrubbing": bool, "aspect", "slider": [left, top, width,
     height], "handleWidth", "min", "max", "increment", "action",
     "argument", "steps": [{"op": ..., ...}, ...]}

Step ops (the engine runs Update after every step):
    {"op": "move", "x", "y", "pointer"}
    {"op": "button", "pressed", "pointer"}
    {"op": "scroll", "amount", "bound", "pointer"}
    {"op": "setValue", "value"}  {"op": "stepUp"}  {"op": "stepDown"}
    {"op": "setActive", "active"}

Each step gets "expect": the state right after the step (before Update):
    value, uValue (the last "u_value" written; 0 before any), handle (the
    handle's first layout value), dragging, pressed, constAspect (the
    handle's), events: [["action", action, argument, value, value2,
    inProgress, pointer] | ["hover", text, pointer, entered, value]].
"""
import copy
import json
import random
import struct
import sys


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


class Slider:
    def __init__(self, case):
        a = case["aspect"]
        left, top, width, height = case["slider"]
        x0 = -a + left
        y1 = 1.0 - top
        self.cx = x0 + width / 2.0
        self.cy = y1 - height / 2.0
        self.hw = width / 2.0
        self.hh = height / 2.0
        self.e = case["handleWidth"] / 2.0
        self.clip = (-a, 1.0, a, -1.0)  # left, top, right, bottom
        self.scrubbing = case["scrubbing"]
        self.action = case["action"]
        self.argument = case["argument"]
        self.minimum = case["min"]
        self.maximum = case["max"]
        self.increment = case["increment"]
        self.active = True
        self.hovered = [False, False]
        self.position = [0.0, 0.0]
        self.value = 0.0
        self.dragging = False
        self.drag_pointer = 0
        self.pressed = False
        self.u_value = 0.0
        self.handle = 0.0
        self.const_aspect = 1.0
        self.scrub = [0.0, 0.0]
        self.previous = [0.0, 0.0]
        self.offset = [0.0, 0.0]
        self.events = []
        self.update()  # the engine's first Update, before any step

    # Fractions: a degenerate range or track gives 0.
    def fraction(self, v):
        r = self.maximum - self.minimum
        return 0.0 if r == 0 else (v - self.minimum) / r

    def track(self):
        return 2 * self.hw - 2 * self.e

    def track_fraction(self, p):
        t = self.track()
        return 0.0 if t <= 0 else (p - self.e) / t

    def clamp_track(self, p):
        lo, hi = self.e, 2 * self.hw - self.e
        if hi <= lo:
            return lo
        return min(max(p, lo), hi)

    def step(self):
        return 0.01 * (self.maximum - self.minimum) if self.increment == -1 else self.increment

    def clamp_range(self, v):
        return min(max(v, self.minimum), self.maximum)

    def over(self, x, y, i):
        if self.dragging and self.drag_pointer == i:
            return True
        l, t, r, b = self.clip
        return (abs(self.cx - x) < self.hw and abs(self.cy - y) < self.hh
                and abs((l + r) / 2 - x) < (r - l) / 2 and abs((t + b) / 2 - y) < (t - b) / 2)

    def emit_action(self, in_progress, pointer):
        self.events.append(["action", self.action, self.argument, self.value, 0.0, in_progress, pointer])

    def hover_value(self, i):
        self.position[i] = self.clamp_track(self.position[i])
        return self.minimum + (self.maximum - self.minimum) * self.track_fraction(self.position[i])

    def set_from_position(self, p):
        self.handle = p - self.e
        f = self.track_fraction(p)
        self.u_value = f
        self.value = self.minimum + (self.maximum - self.minimum) * f
        self.emit_action(True, 0)

    def drag_to(self, i):
        if self.scrubbing:
            return self.scrub_to(i)
        self.position[i] = self.clamp_track(self.position[i])
        self.set_from_position(self.position[i])

    def scrub_to(self, i):
        c = scrub_step(self, i)
        self.const_aspect = c
        self.scrub[i] = self.clamp_track(self.scrub[i])
        self.set_from_position(self.scrub[i])

    def move(self, x, y, i):
        if not self.active or i not in (0, 1):
            return
        if self.scrubbing:
            self.previous[i] = self.position[i]
            self.position[i] = x - (self.cx - self.hw)
            self.offset[i] = y - self.cy
            self.hovered[i] = False
            if self.over(x, y, i):
                self.hovered[i] = True
                if self.dragging and self.drag_pointer == i:
                    self.scrub_to(i)
            return
        self.position[i] = x - (self.cx - self.hw)
        if self.over(x, y, i):
            self.hovered[i] = True
            if self.dragging and self.drag_pointer == i:
                self.drag_to(i)
            else:
                self.events.append(["hover", self.action, i, True, self.hover_value(i)])
            return
        if self.hovered[i]:
            self.events.append(["hover", self.action, i, False, self.hover_value(i)])
        self.hovered[i] = False

    def button(self, pressed, i):
        if i not in (0, 1):
            return
        if not self.hovered[i]:
            self.pressed = False
            return
        if pressed:
            self.pressed = True
            self.dragging = True
            self.drag_pointer = i
            if self.scrubbing:
                self.scrub[i] = self.position[i]
            return
        if self.pressed and i == self.drag_pointer:
            if self.scrubbing:
                self.previous[i] = self.position[i]
                self.scrub_to(i)
                self.const_aspect = 1.0
            else:
                self.drag_to(i)
        self.dragging = False
        self.pressed = False
        self.emit_action(False, i)

    def scroll(self, amount, bound, i):
        if i not in (0, 1):
            return
        if bound and not self.hovered[i]:
            return
        s = self.step()
        self.value = self.clamp_range(self.value + s if amount > 0 else self.value - s)
        self.u_value = self.fraction(self.value)
        self.dragging = False
        self.pressed = False
        self.emit_action(False, i)

    def set_value(self, v):
        self.value = v
        f = self.fraction(v)
        self.u_value = f
        self.handle = self.track() * f

    def update(self):
        self.handle = self.track() * self.fraction(self.value)

    def run(self, step):
        op = step["op"]
        self.events = []
        if op == "move":
            self.move(step["x"], step["y"], step["pointer"])
        elif op == "button":
            self.button(step["pressed"], step["pointer"])
        elif op == "scroll":
            self.scroll(step["amount"], step["bound"], step["pointer"])
        elif op == "setValue":
            self.set_value(step["value"])
        elif op == "stepUp":
            self.set_value(self.clamp_range(self.value + self.step()))
        elif op == "stepDown":
            self.set_value(self.clamp_range(self.value - self.step()))
        elif op == "setActive":
            self.active = step["active"]
        else:
            raise ValueError(op)
        step["expect"] = {
            "value": self.value, "uValue": self.u_value, "handle": self.handle,
            "dragging": self.dragging, "pressed": self.pressed,
            "constAspect": self.const_aspect, "events": self.events,
        }
        self.update()


def scrub_factor(model, i):
    """(b, c) of pointer i: its distance from the track in track heights less
    half a height, and the handle's speed as a fraction of the pointer's."""
    b = 0.0 if model.hh == 0 else max(abs(model.offset[i] * 0.5 / model.hh) - 0.5, 0.0)
    return b, 1.0 - min(b * 0.0625, 0.9)


def scrub_step(model, i):
    """Moves pointer i's scrubbed position by c times the pointer's move,
    from the pointer itself while level with the track; returns c."""
    b, c = scrub_factor(model, i)
    d = c * (model.position[i] - model.previous[i])
    model.scrub[i] = (model.scrub[i] if b != 0 else model.position[i]) + d
    return c


def random_pointer_step(rng, model, press_below, release_below):
    """The pointer part of the models' random cases: draws r and a pointer,
    then a move (r < 0.55), a press (r < press_below) or a release
    (r < release_below). Returns (step or None, r, pointer)."""
    r = rng.random()
    pointer = rng.choice([0, 0, 0, 1])
    if r < 0.55:
        x = model.cx + rng.uniform(-1.3, 1.3) * model.hw
        y = model.cy + rng.choice([rng.uniform(-0.9, 0.9), rng.uniform(-12, 12)]) * model.hh
        return move(x, y, pointer), r, pointer
    if r < press_below:
        return press(pointer), r, pointer
    if r < release_below:
        return release(pointer), r, pointer
    return None, r, pointer


def base_case(name, scrubbing=False, **kw):
    case = {"name": name, "scrubbing": scrubbing, "aspect": 1.25, "slider": [0.25, 0.5, 1.5, 0.125],
            "handleWidth": 0.125, "min": 0.0, "max": 10.0, "increment": -1.0, "action": "level",
            "argument": "arg", "steps": []}
    case.update(kw)
    return case


def move(x, y, pointer=0):
    return {"op": "move", "x": f32(x), "y": f32(y), "pointer": pointer}


def press(pointer=0):
    return {"op": "button", "pressed": True, "pointer": pointer}


def release(pointer=0):
    return {"op": "button", "pressed": False, "pointer": pointer}


def scroll(amount, bound=True, pointer=0):
    return {"op": "scroll", "amount": amount, "bound": bound, "pointer": pointer}


def curated():
    cases = []
    g = Slider(base_case("geometry"))
    left = g.cx - g.hw
    mid_y = g.cy

    c = base_case("ScrollStepsOfOnePercentStopAtTheEnds")
    c["steps"] = [move(g.cx, mid_y)] + [scroll(1) for _ in range(3)] + [{"op": "setValue", "value": 9.95}, scroll(1), scroll(1),
                                                          scroll(-1), scroll(0), {"op": "setValue", "value": 0.05},
                                                          scroll(-3), scroll(-1)]
    cases.append(c)

    c = base_case("SetValueBeyondTheRangeIsKeptUntilTheNextDrag")
    c["steps"] = [{"op": "setValue", "value": 15.0}, move(left + 0.5, mid_y), press(), move(left + 0.75, mid_y),
                  release()]
    cases.append(c)

    c = base_case("PressAndReleaseWithoutMoveSetsTheValueFromTheReleasePosition")
    c["steps"] = [move(left + 0.4, mid_y), press(), release()]
    cases.append(c)

    c = base_case("DragFollowsThePointerOutsideTheSliderAndClampsToTheTrack")
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.6, mid_y + 0.5), move(left - 0.5, mid_y - 0.7),
                  move(left + 2.0, mid_y), move(left + 1.0, mid_y + 3.0), release()]
    cases.append(c)

    c = base_case("InactiveSliderNeitherHoversNorDragsButScrolls")
    c["steps"] = [move(left + 0.3, mid_y), {"op": "setActive", "active": False}, move(left + 0.9, mid_y), press(),
                  move(left + 1.2, mid_y), release(), scroll(1), scroll(1, bound=False),
                  {"op": "setActive", "active": True}, move(left + 0.9, mid_y)]
    cases.append(c)

    c = base_case("HoverEventPerMoveAndOneOnLeaving")
    c["steps"] = [move(left - 0.1, mid_y), move(left + 0.01, mid_y), move(left + 0.7, mid_y), move(left + 1.49, mid_y),
                  move(left + 1.6, mid_y), move(left + 1.7, mid_y), move(left + 0.7, mid_y + 0.07),
                  move(left + 0.7, mid_y + 0.05)]
    cases.append(c)

    c = base_case("TwoPointersKeepTheirOwnHoverAndTheDragPointerRules")
    c["steps"] = [move(left + 0.2, mid_y, 0), move(left + 1.0, mid_y, 1), press(1), move(left + 0.5, mid_y, 0),
                  move(left + 1.3, mid_y, 1), release(0), move(left + 0.2, mid_y, 1), release(1)]
    cases.append(c)

    c = base_case("PointerIndicesOtherThanZeroAndOneAreIgnored")
    c["steps"] = [move(left + 0.2, mid_y, 2), move(left + 0.2, mid_y, -1), press(2), scroll(1, False, 5),
                  move(left + 0.2, mid_y, 0), press(0), move(left + 0.9, mid_y, 2), release(2), release(0)]
    cases.append(c)

    c = base_case("AbsentMinAndMaxGiveAZeroRangeWithoutNaN", min=0.0, max=0.0)
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.8, mid_y), release(), scroll(1), scroll(-1),
                  {"op": "setValue", "value": 3.0}, {"op": "stepUp"}]
    cases.append(c)

    c = base_case("HandleAsWideAsTheTrackGivesFractionZero", handleWidth=1.5)
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.9, mid_y), release(), {"op": "setValue", "value": 5.0},
                  scroll(1)]
    cases.append(c)

    c = base_case("HandleWiderThanTheTrack", handleWidth=2.0)
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.9, mid_y), release()]
    cases.append(c)

    c = base_case("FixedIncrementAndStepsClampToTheRange", min=-2.0, max=3.0, increment=0.75)
    c["steps"] = [{"op": "setValue", "value": 2.5}, {"op": "stepUp"}, {"op": "stepUp"}, {"op": "stepDown"},
                  {"op": "setValue", "value": -1.5}, {"op": "stepDown"}, move(g.cx, mid_y), scroll(-2), scroll(2)]
    cases.append(c)

    c = base_case("ReversedRangeStepsAndDrags", min=10.0, max=0.0)
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.9, mid_y), release(), scroll(1), scroll(-1)]
    cases.append(c)

    c = base_case("ScrubbingThreeTrackHeightsAboveMovesAt84Percent", scrubbing=True)
    hh = g.hh
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.4, mid_y), move(left + 0.4, mid_y + 6 * hh),
                  move(left + 0.6, mid_y + 6 * hh), move(left + 0.8, mid_y + 6 * hh), release()]
    cases.append(c)

    c = base_case("ScrubbingFarAwayIsATenth", scrubbing=True)
    c["steps"] = [move(left + 0.3, mid_y), press(), move(left + 0.3, mid_y - 40 * hh), move(left + 1.3, mid_y - 40 * hh),
                  move(left + 1.3, mid_y), move(left + 1.35, mid_y), release(), scroll(1)]
    cases.append(c)

    c = base_case("ScrubbingSliderSendsNoHoverEvents", scrubbing=True)
    c["steps"] = [move(left - 0.1, mid_y), move(left + 0.4, mid_y), move(left + 0.5, mid_y), move(left + 2.0, mid_y)]
    cases.append(c)
    return cases


def random_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for n in range(count):
        scrubbing = n % 2 == 1
        lo = rng.choice([0.0, -5.0, 1.0, 100.0])
        hi = lo + rng.choice([1.0, 10.0, 250.0])
        c = base_case("Random%d" % n, scrubbing=scrubbing, min=lo, max=hi,
                      increment=rng.choice([-1.0, -1.0, 0.5, 3.0]),
                      slider=[rng.choice([0.125, 0.5]), rng.choice([0.25, 1.0]), rng.choice([1.0, 1.5]),
                              rng.choice([0.125, 0.25])],
                      handleWidth=rng.choice([0.0625, 0.125, 0.25]))
        g = Slider(c)
        steps = []
        for _ in range(60):
            step, r, pointer = random_pointer_step(rng, g, 0.75, 0.9)
            if step is not None:
                steps.append(step)
            elif r < 0.95:
                steps.append(scroll(rng.choice([-2.0, -1.0, 0.0, 1.0, 3.0]), rng.random() < 0.8, pointer))
            else:
                steps.append(rng.choice([{"op": "stepUp"}, {"op": "stepDown"},
                                         {"op": "setValue", "value": f32(rng.uniform(lo - 1, hi + 1))}]))
        c["steps"] = steps
        cases.append(c)
    return cases


def play(model_class, case):
    """Runs every step of case on a fresh model_class(case); each step gets
    the model's state after it as "expect"."""
    model = model_class(case)
    for step in case["steps"]:
        model.run(step)
    return case


def run_case(case):
    return play(Slider, case)


def self_test():
    # 0..10 over a track of 1.5 - 0.125 canvas units: a press and release at
    # 0.4 from the left edge gives (0.4 - 0.0625) / 1.375 * 10.
    c = run_case(curated()[2])
    got = c["steps"][-1]["expect"]["value"]
    want = (0.4 - 0.0625) / 1.375 * 10
    assert abs(got - want) < 1e-6, (got, want)
    # Three track heights above the centre line: b = 2.5, c = 0.84375.
    s = Slider(base_case("x", scrubbing=True))
    s.offset[0] = 6 * s.hh
    s.position[0] = 0.5
    s.previous[0] = 0.3
    s.scrub[0] = 0.3
    s.scrub_to(0)
    assert s.const_aspect == 0.84375, s.const_aspect
    assert abs(s.scrub[0] - (0.3 + 0.84375 * 0.2)) < 1e-12
    # One scroll step of 1 % of 0..10.
    s = Slider(base_case("y"))
    s.hovered[0] = True
    s.scroll(1, True, 0)
    assert abs(s.value - 0.1) < 1e-12
    print("ok")


def model_main(doc, self_test, make_cases, model_class):
    """The command line every widget model shares: --self-test, or the path
    of the JSON file to write the played cases to."""
    if len(sys.argv) == 2 and sys.argv[1] == "--self-test":
        self_test()
        return 0
    if len(sys.argv) != 2:
        print(doc, file=sys.stderr)
        return 2
    # Steps written once and shared between cases get their own copies:
    # each run writes its expectations into them.
    cases = [play(model_class, copy.deepcopy(c)) for c in make_cases()]
    with open(sys.argv[1], "w") as out:
        json.dump(cases, out)
    return 0


def main():
    return model_main(__doc__, self_test, lambda: curated() + random_cases(24, 1234), Slider)


if __name__ == "__main__":
    sys.exit(main())
