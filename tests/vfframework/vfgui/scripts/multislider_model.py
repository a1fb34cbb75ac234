#!/usr/bin/python3
"""A model of the multi slider and its scrubbing variant, written from the
widget's rules alone, for the engine's test to follow step by step.

Usage: multislider_model.py OUT.json   writes the cases with, after every
                                        step, the expected state and events
       multislider_model.py --self-test checks the model's fixed numbers

Geometry as in slider_model.py. Handle j is child j; RemoveHandle also
removes its element; the plain slider's events carry values[0] and
values[1], 0 for a missing one; releases end every drag and forget the drag
pointers.
"""
import copy
import random
import sys

from slider_model import f32, model_main, move, play, press, random_pointer_step, release, scrub_step


class MultiSlider:
    def __init__(self, case):
        a = case["aspect"]
        left, top, width, height = case["slider"]
        self.cx = -a + left + width / 2.0
        self.cy = 1.0 - top - height / 2.0
        self.hw = width / 2.0
        self.hh = height / 2.0
        self.scrubbing = case["scrubbing"]
        self.action = case["action"]
        self.argument = case["argument"]
        self.minimum = case["min"]
        self.maximum = case["max"]
        self.active = True
        self.hovered = [False, False]
        self.position = [0.0, 0.0]
        self.pressed = False
        self.e = []
        self.values = []
        self.over = []
        self.dragging = []
        self.drag_pointer = []
        self.handle = []
        self.const_aspect = []
        self.scrub = [0.0, 0.0]
        self.previous = [0.0, 0.0]
        self.offset = [0.0, 0.0]
        self.events = []

    def n(self):
        return len(self.values)

    def value(self, j):
        return self.values[j] if 0 <= j < self.n() else 0.0

    def fraction(self, v):
        r = self.maximum - self.minimum
        return 0.0 if r == 0 else (v - self.minimum) / r

    def update(self):
        for j in range(self.n()):
            self.handle[j] = self.fraction(self.values[j]) * (2 * self.hw - 2 * self.e[j])

    def emit(self, argument, value, value2, in_progress, pointer):
        self.events.append(["action", self.action, argument, value, value2, in_progress, pointer])

    def emit_drag(self, j):
        if self.scrubbing:
            self.emit(str(j), self.values[j], 0.0, True, 0)
        else:
            self.emit(self.argument, self.value(0), self.value(1), True, 0)

    def move_handle(self, j, p):
        e = self.e[j]
        end = 2 * self.hw - e
        track = end > e
        p = min(max(p, e), end) if track else e
        self.handle[j] = p - e
        frac = (p - e) / (end - e) if track else 0.0
        self.values[j] = self.minimum + (self.maximum - self.minimum) * frac
        self.emit_drag(j)
        return p

    def drag(self, j, i):
        if self.scrubbing:
            self.const_aspect[j] = scrub_step(self, i)
            self.scrub[i] = self.move_handle(j, self.scrub[i])
        else:
            self.position[i] = self.move_handle(j, self.position[i])

    def move(self, x, y, i):
        if not self.active or i not in (0, 1):
            return
        if self.scrubbing:
            if self.n() == 0:
                return
            self.previous[i] = self.position[i]
        self.position[i] = x - (self.cx - self.hw)
        self.hovered[i] = False
        nearest, best = -1, 0.0
        for j in range(self.n()):
            self.over[j][i] = False
            dist = abs(self.handle[j] + self.e[j] - self.position[i])
            if nearest < 0 or dist < best:
                nearest, best = j, dist
        if nearest >= 0:
            self.over[nearest][i] = True
        if self.scrubbing:
            self.offset[i] = y - self.cy
        inside = abs(self.cx - x) < self.hw and abs(self.cy - y) < self.hh
        for j in range(self.n()):
            held = self.dragging[j] and self.drag_pointer[j] == i
            if inside or held:
                self.hovered[i] = True
                if held:
                    self.drag(j, i)

    def button(self, pressed, i):
        if i not in (0, 1):
            return
        if not self.hovered[i] or self.n() == 0:
            self.pressed = False
            return
        if pressed:
            self.pressed = True
            for j in range(self.n()):
                if self.over[j][i]:
                    self.dragging[j] = True
                    self.drag_pointer[j] = i
                elif self.drag_pointer[j] == i:
                    self.drag_pointer[j] = -1
            if self.scrubbing:
                self.scrub[i] = self.position[i]
            return
        finished = 0
        if self.pressed:
            for j in range(self.n()):
                if self.scrubbing:
                    p = self.drag_pointer[j]
                    if p in (0, 1):
                        self.previous[p] = self.position[p]
                        self.drag(j, p)
                        self.const_aspect[j] = 1.0
                        self.drag_pointer[j] = -1
                        finished = j
                elif self.over[j][i] and self.drag_pointer[j] == i:
                    self.drag(j, i)
        self.dragging = [False] * self.n()
        self.drag_pointer = [-1] * self.n()
        self.pressed = False
        if self.scrubbing:
            self.emit(str(finished), self.value(finished), 0.0, False, 0)
        else:
            self.emit(self.argument, self.value(0), self.value(1), False, i)

    def add(self, width, value):
        self.e.append(width / 2.0)
        self.values.append(value)
        self.over.append([False, False])
        self.dragging.append(False)
        self.drag_pointer.append(-1)
        self.handle.append(0.0)
        self.const_aspect.append(1.0)

    def remove(self, j):
        for lst in (self.e, self.values, self.over, self.dragging, self.drag_pointer, self.handle, self.const_aspect):
            del lst[j]

    def run(self, step):
        op = step["op"]
        self.events = []
        if op == "move":
            self.move(step["x"], step["y"], step["pointer"])
        elif op == "button":
            self.button(step["pressed"], step["pointer"])
        elif op == "add":
            self.add(step["width"], step["value"])
        elif op == "remove":
            self.remove(step["index"])
        elif op == "setValue":
            self.values[step["index"]] = step["value"]
        elif op == "setActive":
            self.active = step["active"]
        else:
            raise ValueError(op)
        step["expect"] = {
            "values": list(self.values), "handles": list(self.handle), "aspects": list(self.const_aspect),
            "dragging": list(self.dragging), "pressed": self.pressed, "events": self.events,
        }
        self.update()


def base_case(name, scrubbing=False, **kw):
    case = {"name": name, "scrubbing": scrubbing, "aspect": 1.25, "slider": [0.25, 0.5, 2.0, 0.125],
            "min": 0.0, "max": 10.0, "action": "stops", "argument": "arg", "steps": []}
    case.update(kw)
    return case





def add(value, width=0.1):
    return {"op": "add", "width": width, "value": value}


def track_x(g, fraction, width=0.1):
    # The pointer x over the centre of a handle at `fraction` of the track.
    e = width / 2.0
    return g.cx - g.hw + e + fraction * (2 * g.hw - 2 * e)


def curated():
    cases = []
    g = MultiSlider(base_case("geometry"))
    left = g.cx - g.hw
    y = g.cy
    hh = g.hh
    three = [add(2.0), add(5.0), add(8.0)]

    for scrubbing in (False, True):
        suffix = "Scrubbing" if scrubbing else ""
        c = base_case("PressAt045TakesTheMiddleHandleWhichPassesTheThird" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [move(track_x(g, 0.45), y), press(), move(track_x(g, 0.6), y), move(track_x(g, 0.9), y),
                              release()]
        cases.append(c)

        c = base_case("EqualPositionsTakeTheLowerIndex" + suffix, scrubbing=scrubbing)
        c["steps"] = [add(4.0), add(4.0), add(7.0), move(track_x(g, 0.41), y), press(), move(track_x(g, 0.2), y),
                      release()]
        cases.append(c)

        c = base_case("RemoveHandleShiftsTheRest" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [{"op": "remove", "index": 1}, move(track_x(g, 0.75), y), press(),
                              move(track_x(g, 0.6), y), release(), {"op": "remove", "index": 1},
                              move(track_x(g, 0.3), y), press(), move(track_x(g, 0.1), y), release()]
        cases.append(c)

        c = base_case("WithoutHandlesNeverHoveredAndPressesIgnored" + suffix, scrubbing=scrubbing)
        c["steps"] = [move(track_x(g, 0.5), y), press(), move(track_x(g, 0.7), y), release(), add(3.0),
                      move(track_x(g, 0.5), y), press(), move(track_x(g, 0.6), y), release()]
        cases.append(c)

        c = base_case("HandleAddedDuringADragStaysPut" + suffix, scrubbing=scrubbing)
        c["steps"] = [add(2.0), move(track_x(g, 0.2), y), press(), move(track_x(g, 0.3), y), add(9.0),
                      move(track_x(g, 0.95), y), release()]
        cases.append(c)

        c = base_case("TwoPointersAndStrayIndices" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [move(track_x(g, 0.2), y, 0), press(0), move(track_x(g, 0.8), y, 1), press(1),
                              move(track_x(g, 0.1), y, 0), move(track_x(g, 0.7), y + 0.5, 1),
                              move(track_x(g, 0.5), y, 2), press(2), release(5), move(track_x(g, 0.5), y, -1),
                              release(1), move(track_x(g, 0.3), y, 0), release(0)]
        cases.append(c)

        c = base_case("DragOutsideAndBeyondTheEnds" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [move(track_x(g, 0.8), y), press(), move(left + 3.0, y + 1.0), move(left - 1.0, y - 0.3),
                              move(track_x(g, 0.5), y + 6 * hh), move(track_x(g, 0.7), y + 6 * hh), release()]
        cases.append(c)

        c = base_case("DegenerateRangeAndWideHandles" + suffix, scrubbing=scrubbing, min=2.0, max=2.0)
        c["steps"] = [add(2.0, width=2.5), add(2.0), move(left + 0.5, y), press(), move(left + 1.5, y), release()]
        cases.append(c)

        c = base_case("StaleDragPointerAfterAnUnhoveredRelease" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [move(track_x(g, 0.2), y, 0), press(0), move(left + 3.0, y + 1.0, 1), release(1),
                              release(0), move(track_x(g, 0.8), y, 1), press(1), move(track_x(g, 0.5), y, 0),
                              release(1)]
        cases.append(c)

        c = base_case("InactiveIgnoresMoves" + suffix, scrubbing=scrubbing)
        c["steps"] = three + [{"op": "setActive", "active": False}, move(track_x(g, 0.2), y), press(),
                              move(track_x(g, 0.4), y), release(), {"op": "setActive", "active": True},
                              move(track_x(g, 0.2), y), press(), move(track_x(g, 0.4), y), release()]
        cases.append(c)
    return cases


def random_cases(count, seed):
    rng = random.Random(seed)
    cases = []
    for n in range(count):
        lo = rng.choice([0.0, -5.0, 100.0])
        hi = lo + rng.choice([1.0, 10.0, 250.0])
        c = base_case("Random%d" % n, scrubbing=n % 2 == 1, min=lo, max=hi,
                      slider=[rng.choice([0.125, 0.5]), rng.choice([0.25, 1.0]), rng.choice([1.0, 2.0]),
                              rng.choice([0.125, 0.25])])
        g = MultiSlider(c)
        count_now = 0
        steps = []
        for _ in range(rng.choice([1, 3, 16])):
            steps.append(add(f32(rng.uniform(lo, hi)), rng.choice([0.0625, 0.1, 0.25])))
            count_now += 1
        for _ in range(70):
            step, r, pointer = random_pointer_step(rng, g, 0.72, 0.9)
            if step is not None:
                steps.append(step)
            elif r < 0.94:
                steps.append(add(f32(rng.uniform(lo, hi)), rng.choice([0.0625, 0.1])))
                count_now += 1
            elif r < 0.97 and count_now > 0:
                steps.append({"op": "remove", "index": count_now - 1})
                count_now -= 1
            elif count_now > 0:
                steps.append({"op": "setValue", "index": rng.randrange(count_now), "value": f32(rng.uniform(lo, hi))})
        c["steps"] = steps
        cases.append(c)
    return cases


def run_case(case):
    return play(MultiSlider, case)


def self_test():
    c = run_case(copy.deepcopy(curated()[0]))
    # A press at 0.45 takes the middle handle only; dragged to 0.9 it passes
    # the third, whose value stays 8.
    final = c["steps"][-1]["expect"]["values"]
    assert final[0] == 2.0 and final[2] == 8.0 and abs(final[1] - 9.0) < 1e-6, final
    c = run_case(copy.deepcopy(curated()[1]))
    final = c["steps"][-1]["expect"]["values"]
    assert abs(final[0] - 2.0) < 1e-6 and final[1] == 4.0, final
    print("ok")


def main():
    return model_main(__doc__, self_test, lambda: curated() + random_cases(24, 987), MultiSlider)


if __name__ == "__main__":
    sys.exit(main())
