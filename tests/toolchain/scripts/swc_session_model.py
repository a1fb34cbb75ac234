#!/usr/bin/python3
"""The skeleton tracing tool's hand as its tables say, for random sessions
outside the linking modes: the per-frame steps (grip to Delete and back,
the trigger timer, hidden traces, the hover, the mode actions), the trigger
press and release tables, the mode change with its side effects and radial
sections, the radial actions "Hide/Show Traces" and "Finish Current
Segment", the menu's mode check boxes and node type, and the skeleton the
manager keeps (ids: one more than the largest held; an edge between two
held nodes is kept unless "loopControl" is on and they are joined already;
a deleted node takes its edges along). A press in Segment on the current node itself joins
nothing (a node is never its own parent).

The tip only ever rests on one of a few grid points far apart, so a node is
hovered exactly when it lies at the tip's grid point (and the thumb is off
the touchpad outside Delete). Where several nodes share that point the
model takes the one the tool hovered, when it is one of them.

usage: swc_session_model.py REQUEST.json
REQUEST: {"loopControl": bool, "sessions": [{"initial": OBS, "type": the node type at the start,
  "events": [[kind, argument], ...], "observed": [OBS after each event]}]}
  kinds: "tip" (grid index), "press", "release", "grip" (1 down, 0 up),
  "touch" (1, 0), "hold" (seconds of one frame), "radial" (section 0 or 3),
  "menu" (mode number), "type" (node type); every event but "hold" is
  followed by one frame of 1/90 s.
OBS: {"mode", "previous", "current", "hovered", "sections": [4 labels],
  "vertices": [[id, grid index, type], ...] by id, "edges": [[parent,
  child], ...] sorted}
ANSWER: {"mismatches": [{"session", "event", "field", "model", "tool"}] (the
  first of each session), "sessions": n, "events": n, "ties": n, "modes":
  the modes the model passed through after some event}
"""
import json
import sys

PLACE, HOVER, DELETE, SEGMENT, MOVE, HIDDEN, EDITTYPE, SHOLL, LINKING, LINKTRACE = range(10)
FRAME = 1.0 / 90.0


class Tool:
    def __init__(self, obs, node_type, loop_control):
        self.loop_control = loop_control
        self.mode = obs["mode"]
        self.previous = obs["previous"]
        self.current = obs["current"]
        self.hovered = obs["hovered"]
        self.sections = list(obs["sections"])
        self.vertices = {v[0]: [v[1], v[2]] for v in obs["vertices"]}
        self.edges = [(e[0], e[1]) for e in obs["edges"]]
        self.node_type = node_type
        self.tip = None
        self.trigger = False
        self.time = 0.0
        self.grip = False
        self.touched = False
        self.linking = False
        self.shown = True
        self.tool_hovered = -1  # what the tool hovered, for ties
        self.ties = 0

    # ---- the manager ----
    def insert_point(self):
        vid = max(self.vertices) + 1 if self.vertices else 0
        self.vertices[vid] = [self.tip, self.node_type]
        return vid

    def joined(self, a, b):
        seen, stack = {a}, [a]
        while stack:
            n = stack.pop()
            for p, c in self.edges:
                for x, y in ((p, c), (c, p)):
                    if x == n and y not in seen:
                        if y == b:
                            return True
                        seen.add(y)
                        stack.append(y)
        return False

    def insert_edge(self, child, parent):
        if child not in self.vertices or parent not in self.vertices:
            return
        if self.loop_control and self.joined(child, parent):
            return
        self.edges.append((parent, child))

    def delete_point(self, vid):
        if vid not in self.vertices:
            return
        del self.vertices[vid]
        self.edges = [e for e in self.edges if vid not in e]

    # ---- the mode change ----
    def set_sections(self, mode):
        if mode == HIDDEN:
            self.sections = ["Show Traces", "", "", ""]
        elif mode == DELETE:
            self.sections = ["", self.sections[1], "", ""]
        else:
            self.sections = ["Hide Traces", self.sections[1], "Enable Linking Mode", "Finish Current Segment"]

    def set_mode(self, mode):
        if mode == DELETE:
            self.finish_segment()
        elif mode != HIDDEN:
            self.linking = False
        self.set_sections(mode)
        self.previous = self.mode
        self.mode = mode

    # ---- radial actions ----
    def finish_segment(self):
        self.current = -1
        if self.mode not in (EDITTYPE, SHOLL, LINKING):
            self.mode = HOVER

    def toggle_traces(self):
        was = self.shown
        self.shown = not was
        if was:
            self.set_mode(HIDDEN)
        else:
            self.set_mode(LINKING if self.linking else PLACE)
        self.current = -1

    # ---- input ----
    def hovered_now(self):
        if self.tip is None or (self.touched and self.mode != DELETE):
            return -1
        here = sorted(v for v, (g, _) in self.vertices.items() if g == self.tip)
        if not here:
            return -1
        if len(here) > 1:
            self.ties += 1
            if self.tool_hovered in here:
                return self.tool_hovered
        return here[0]

    def frame(self, dt):
        if self.grip and self.mode != DELETE:
            self.set_mode(DELETE)
        elif not self.grip and self.mode == DELETE:
            self.set_mode(self.previous)
        if self.trigger:
            self.time += dt
        if self.mode != HIDDEN and not self.shown:
            self.set_mode(HIDDEN)
        elif self.mode == HIDDEN and self.shown:
            self.set_mode(LINKING if self.linking else PLACE)
        self.hovered = self.hovered_now()
        h = self.hovered
        if self.mode == PLACE:
            if not self.trigger and h != -1:
                self.set_mode(HOVER)
        elif self.mode == HOVER:
            if self.trigger and self.time >= 1.0:
                self.set_mode(MOVE)
            elif not self.trigger and h == -1:
                self.set_mode(PLACE)
        elif self.mode == DELETE:
            if self.trigger and h != -1:
                self.delete_point(h)
        elif self.mode == SEGMENT:
            if self.time >= 1.0:
                self.current = -1
                self.set_mode(HOVER)
        elif self.mode == MOVE:
            if self.trigger and h != -1 and h in self.vertices:
                self.vertices[h][0] = self.tip
        elif self.mode == EDITTYPE:
            if self.trigger and h != -1 and h in self.vertices:
                self.vertices[h][1] = self.node_type

    def press(self):
        self.trigger = True
        self.time = 0.0
        h = self.hovered
        if self.mode == PLACE:
            self.current = self.insert_point()
            self.set_mode(SEGMENT)
        elif self.mode == HOVER:
            if h != -1:
                self.current = h
                self.set_mode(SEGMENT)
        elif self.mode == SEGMENT:
            if h == -1:
                n = self.insert_point()
                self.insert_edge(n, self.current)
                self.current = n
            else:
                if h != self.current:
                    self.insert_edge(h, self.current)
                self.current = h
        elif self.mode == MOVE:
            self.set_mode(HOVER)
        elif self.mode == HIDDEN:
            self.shown = True
            self.current = -1
            self.set_mode(LINKING if self.linking else PLACE)

    def release(self):
        self.trigger = False
        self.time = 0.0
        if self.mode == MOVE:
            self.set_mode(PLACE)

    def event(self, kind, argument):
        if kind == "tip":
            self.tip = argument
        elif kind == "press":
            self.press()
        elif kind == "release":
            self.release()
        elif kind == "grip":
            self.grip = bool(argument)
        elif kind == "touch":
            self.touched = bool(argument)
        elif kind == "radial":
            if argument == 0 and self.sections[0] in ("Hide Traces", "Show Traces"):
                self.toggle_traces()
            elif argument == 3 and self.sections[3] == "Finish Current Segment":
                self.finish_segment()
        elif kind == "menu":
            self.set_mode(argument)
        elif kind == "type":
            self.node_type = argument
        self.frame(argument if kind == "hold" else FRAME)

    def observation(self):
        return {"mode": self.mode, "previous": self.previous, "current": self.current, "hovered": self.hovered,
                "sections": self.sections,
                "vertices": [[v, g if g is not None else -1, t] for v, (g, t) in sorted(self.vertices.items())],
                "edges": sorted([list(e) for e in self.edges])}


def run(request):
    mismatches, events, ties, modes = [], 0, 0, set()
    for s, session in enumerate(request["sessions"]):
        tool = Tool(session["initial"], session["type"], request["loopControl"])
        for e, ((kind, argument), seen) in enumerate(zip(session["events"], session["observed"])):
            events += 1
            tool.tool_hovered = seen["hovered"]
            tool.event(kind, argument)
            want = tool.observation()
            modes.add(want["mode"])
            wrong = [f for f in want if want[f] != seen[f]]
            if wrong:
                f = wrong[0]
                mismatches.append({"session": s, "event": e, "kind": kind, "argument": argument, "field": f,
                                   "model": want[f], "tool": seen[f]})
                break
        ties += tool.ties
    return {"mismatches": mismatches, "sessions": len(request["sessions"]), "events": events, "ties": ties,
            "modes": sorted(modes)}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    print(json.dumps(run(request)))


if __name__ == "__main__":
    main()
