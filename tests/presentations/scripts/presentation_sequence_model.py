"""A model of a presentation played item by item, with the narration player
and the learning-module state simulated beside it: which item plays after
each of the viewer's and the frame's actions. Reads cases as JSON on stdin,
prints one trace per case.

A case: {"version": v, "order": [0 | 1, ...], "narrations": n,
"exercises": [count per module], "refuse": [narrations the player
refuses], "ops": [[name, argument], ...]} with the names play (from an
item), next, prev, setn (narration number), setp (item), finish (the
current narration or module ends by itself), update (one frame) and
capture (a video capture starts or ends). After each operation the trace
holds [state, item, narration, module, narration playing (-1: none),
module running (-1: none), clears, item changes, frame result]."""
import json
import sys

NARRATION, MODULE = 0, 1


class Run:
    def __init__(self, case):
        self.ordered = (case["version"] & 0x7FFF) >= 3
        self.order = case["order"] if self.ordered else []
        self.narrations = case["narrations"]
        self.exercises = case["exercises"]
        self.refuse = set(case["refuse"])
        self.playing = False
        self.p = self.n = self.m = 0
        self.narration = None
        self.module = None
        self.exercise = 0
        self.capturing = False
        self.clears = 0
        self.changes = 0

    # The players.
    def stop_narration(self):
        self.narration = None

    def stop_module(self):
        self.module = None

    def clear(self):
        self.clears += 1
        if self.playing:
            self.playing = False
            self.p = self.n = self.m = 0
        self.stop_module()
        self.stop_narration()

    # What the presentation does.
    def kind_named(self):
        if not self.ordered:
            return "narration"
        if not 0 <= self.p < len(self.order):
            return None
        return "narration" if self.order[self.p] == NARRATION else "module"

    def kind(self):
        k = self.kind_named()
        if k == "narration" and not 0 <= self.n < self.narrations:
            return None
        if k == "module" and not 0 <= self.m < len(self.exercises):
            return None
        return k

    def move(self, index):
        self.p = index if 0 <= index < len(self.order) else 0
        before = self.order[:self.p]
        self.n = before.count(NARRATION)
        self.m = before.count(MODULE)

    def start(self):
        k = self.kind()
        if k == "narration":
            if self.n in self.refuse:
                self.playing = False
            else:
                self.narration = self.n
                self.playing = True
        elif k == "module":
            self.playing = True
            self.module = self.m
            self.exercise = 0
            if self.exercises[self.m] == 0:
                self.module = None
        else:
            self.playing = False
        self.changes += 1

    def op(self, name, arg):
        result = None
        if name == "play":
            if self.ordered:
                self.move(arg)
            else:
                self.n = arg if 0 <= arg < self.narrations else 0
            self.start()
        elif name == "next":
            self.stop_narration()
            if not self.ordered:
                if self.n < self.narrations - 1:
                    self.n += 1
                    self.start()
            else:
                if self.kind_named() == "module":
                    if self.module is not None:
                        self.exercise += 1
                        if self.exercise >= self.exercises[self.module]:
                            self.module = None
                    if self.module is not None:
                        return result
                if self.p < len(self.order) - 1:
                    self.move(self.p + 1)
                    self.start()
        elif name == "prev":
            self.stop_narration()
            if self.ordered:
                if self.kind_named() == "module":
                    if self.module is not None:
                        if self.exercise == 0:
                            self.module = None
                        else:
                            self.exercise -= 1
                    if self.module is not None:
                        return result
                self.move(self.p - 1 if self.p > 0 else self.p)
            elif self.n > 0:
                self.n -= 1
            self.start()
        elif name == "setn":
            if arg < 0:
                return result
            if arg >= self.narrations:
                self.clear()
                return result
            if self.ordered:
                positions = [j for j, t in enumerate(self.order) if t == NARRATION]
                j = positions[arg] if arg < len(positions) else None
                current = self.p
            else:
                j, current = arg, self.n
            if j is None or j == current:
                return result
            self.stop_narration()
            self.stop_module()
            if self.ordered:
                self.move(j)
            else:
                self.n = j
            self.start()
        elif name == "setp":
            if arg < 0:
                return result
            self.stop_narration()
            self.stop_module()
            if self.ordered:
                self.move(arg)
            elif arg < self.narrations:
                self.n = arg
            self.start()
        elif name == "finish":
            self.narration = None
            self.module = None
        elif name == "capture":
            self.capturing = arg
        elif name == "update":
            if not self.playing:
                result = "idle"
            elif self.narration is not None or self.module is not None:
                result = "busy"
            else:
                k = self.kind_named()
                if k == "narration":
                    self.n += 1
                elif k == "module":
                    self.m += 1
                self.p += 1
                if self.ordered and self.capturing:
                    while self.p < len(self.order) and self.order[self.p] == MODULE:
                        self.p += 1
                        self.m += 1
                ended = self.p >= len(self.order) if self.ordered else self.n >= self.narrations
                if ended:
                    result = "ended"
                    self.playing = False
                else:
                    self.start()
                    result = "started"
        return result

    def row(self, result):
        return [1 if self.playing else 0, self.p if self.ordered else self.n, self.n, self.m,
                -1 if self.narration is None else self.narration,
                -1 if self.module is None else self.module, self.clears, self.changes, result]


def run(case):
    r = Run(case)
    trace = []
    for name, arg in case["ops"]:
        trace.append(r.row(r.op(name, arg)))
    return trace


json.dump([run(c) for c in json.load(sys.stdin)], sys.stdout)
