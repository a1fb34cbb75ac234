#!/usr/bin/python3
"""The skeleton tracing tool's hand as its tables say, for random sessions:
the per-frame steps (grip to Delete and back, the trigger timer, hidden
traces, the hover, the previews' "Path not found" and the calculation's
message, the mode actions with the path preview of LinkTrace), the trigger
press and release tables, the mode change with its side effects and radial
sections, the eight radial actions as their section labels name them, the
menu's mode check boxes, "calculate_nodes" and node type, the helper graph's
calculation (run at once, or held by the test until it lets it finish),
and the skeleton and traces the manager keeps.

The manager as the tool relies on it: skeleton ids one more than the
largest held; an edge between two held nodes is kept unless "loopControl"
is on and they are joined already; a deleted node takes its edges along. A
press in Segment on the current node itself joins nothing (a node is never
its own parent). The helper graph joins the counting points that
scipy.spatial.cKDTree.query_pairs finds within the helper radius, both
ways, weighted by their distance; a path is networkx.shortest_path with
those weights (none while direct linking is on: the straight link). A
search adds to the temporary trace the path's nodes not in it yet, in path
order (the straight link adds both ends whatever it holds); the preview
trace is the whole path. Turning the temporary trace into skeleton nodes
makes a node per trace point (radius 1) joined to the one before, except
that the first two points and the last take a skeleton node lying exactly
there when there is one.

While a calculation runs the frame does no more than the grip's step and
the trigger timer (the frame never waits for the worker, which holds the
manager), presses and releases only move the trigger state, and every mode
change asked for is dropped; the radial actions that set the mode without
asking for a change ("Finish Current Segment") still do.

The tip only ever rests on one of a few grid points far apart, or far from
all. A skeleton node placed at the tip lies at its grid point; the helper
nodes lie half a unit beside theirs, and so do the skeleton nodes a trace
makes (radius 1 reaches the grid point). A node is hovered when it lies at
the tip's grid point or beside it, the nearest first (nodes at the grid
point itself win); where several tie the model takes the one the tool
hovered, when it is one of them.

usage: swc_session_model.py REQUEST.json
REQUEST: {"loopControl": bool, "helper": {"points": [[x, y, z], ...] in list
  order, "grids": [the grid index beside which each lies], "radius": r},
  "sessions": [{"initial": OBS, "type": the node type at the start,
  "events": [[kind, argument], ...], "observed": [OBS after each event]}]}
  kinds: "tip" (grid index, -1 far from all), "press", "release", "grip"
  (1 down, 0 up), "touch" (1, 0), "hold" (seconds of one frame), "radial"
  (section 0 to 3: what its release does), "menu" (mode number), "type"
  (node type), "calculate" (1: the calculation is held until "finish"),
  "finish", "shown" (the skeleton shown, 1, or hidden, 0, elsewhere); every event but "hold" is followed by one frame of 1/90 s.
OBS: {"mode", "previous", "current", "hovered", "traceStart", "trace":
  [ids], "temp": [helper ids of the temporary trace], "fly": [helper ids of
  the preview trace], "notFound", "calculating", "direct", "allEdges",
  "message": the head-up text put up by the frame ("" for none),
  "sections": [4 labels], "vertices": [[id, place, type], ...] by id with
  place the grid index, 100 + the helper node's index beside which it lies,
  or -1, "edges": [[parent, child], ...] sorted}
ANSWER: {"mismatches": [{"session", "event", "field", "model", "tool"}] (the
  first of each session), "sessions": n, "events": n, "ties": n, "modes":
  the modes the model passed through after some event, "counts": {what the
  sessions did: "dropped" mode changes, "held" frames, "notFound" frames,
  "paths" found into the temporary trace, "weighted" searches (preview or
  trace) whose path is not the one of fewest hops, "links" straight, "converted"
  traces, "messages" shown, "undone" steps, "actions": {the radial actions
  run, by their names here: count}}}
"""
import json
import sys

import networkx
import numpy as np
from scipy.spatial import cKDTree

PLACE, HOVER, DELETE, SEGMENT, MOVE, HIDDEN, EDITTYPE, SHOLL, LINKING, LINKTRACE = range(10)
FRAME = 1.0 / 90.0
HELPER = 100  # places 100 + h: beside helper node h


class Helper:
    """The helper graph the calculation makes from the counting points."""

    def __init__(self, spec):
        self.points = np.array(spec["points"], dtype=np.float64).reshape(-1, 3)
        self.grids = list(spec["grids"])
        pairs = cKDTree(self.points).query_pairs(float(spec["radius"]))
        self.graph = networkx.Graph()
        self.graph.add_nodes_from(range(len(self.points)))
        for a, b in pairs:
            self.graph.add_edge(a, b, weight=float(np.linalg.norm(self.points[a] - self.points[b])))
        self.connections = 2 * len(pairs)

    def path(self, s, g):
        if not networkx.has_path(self.graph, s, g):
            return None
        return networkx.shortest_path(self.graph, s, g, weight="weight")


class Tool:
    def __init__(self, obs, node_type, loop_control, helper, counts):
        self.loop_control = loop_control
        self.helper = helper
        self.counts = counts
        self.mode = obs["mode"]
        self.previous = obs["previous"]
        self.current = obs["current"]
        self.hovered = obs["hovered"]
        self.previous_hovered = obs["hovered"]
        self.trace_start = obs["traceStart"]
        self.trace = list(obs["trace"])
        self.temp = list(obs["temp"])
        self.segments = [len(self.temp)] if self.temp else []
        self.fly = list(obs["fly"])
        self.not_found = obs["notFound"]
        self.direct = obs["direct"]
        self.all_edges = obs["allEdges"]
        self.sections = list(obs["sections"])
        self.vertices = {v[0]: [v[1], v[2]] for v in obs["vertices"]}
        self.edges = [(e[0], e[1]) for e in obs["edges"]]
        self.node_type = node_type
        self.tip = None
        self.trigger = False
        self.time = 0.0
        self.grip = False
        self.touched = False
        self.linking = obs["mode"] in (LINKING, LINKTRACE)
        self.shown = True
        # A session starts after a reset: no helper graph, none started.
        self.nodes = False
        self.started = False
        self.calculating = False
        self.found = 0
        self.message = ""
        self.tool_hovered = -1  # what the tool hovered, for ties
        self.ties = 0

    # ---- the manager ----
    def insert_at(self, place):
        vid = max(self.vertices) + 1 if self.vertices else 0
        self.vertices[vid] = [place, self.node_type]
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

    def shortest_path(self, nodes, on_the_fly):
        s, g = nodes[-2], nodes[-1]
        path = None if self.direct else self.helper.path(s, g)
        if path is not None and path != networkx.shortest_path(self.helper.graph, s, g):
            self.counts["weighted"] += 1
        if on_the_fly:
            self.fly = list(path) if path is not None else [s, g]
            return path is not None
        if path is None:
            self.temp += [s, g]
            self.segments.append(2)
            self.counts["links"] += 1
            return False
        added = []
        for v in reversed(path):
            if v not in self.temp and v not in added:
                added.append(v)
        self.temp += list(reversed(added))
        self.segments.append(len(added))
        self.counts["paths"] += 1
        return True

    def temp_to_swc(self):
        points = [HELPER + h for h in self.temp]
        if len(points) >= 2:
            self.counts["converted"] += 1
        b = 0
        for i in range(len(points) - 1):
            if i == 0:
                c = b = None
                for vid in sorted(self.vertices):
                    place = self.vertices[vid][0]
                    if place == points[0]:
                        c = vid
                    if place == points[1]:
                        b = vid
                    if c is not None and b is not None:
                        break
                if c is None:
                    c = self.insert_at(points[0])
                if b is None:
                    b = self.insert_at(points[1])
            else:
                c = b
                b = None
                if i + 2 == len(points):
                    b = next((vid for vid in sorted(self.vertices) if self.vertices[vid][0] == points[i + 1]), None)
                if b is None:
                    b = self.insert_at(points[i + 1])
            self.insert_edge(b, c)
        self.temp, self.segments = [], []

    def undo_temp(self):
        if not self.segments:
            return
        count = self.segments.pop()
        if count > len(self.temp):
            self.segments = []
            count = len(self.temp)
        self.temp = self.temp[:len(self.temp) - count]

    def clear_helper_graph(self):
        self.nodes = False
        self.temp, self.segments, self.fly = [], [], []

    # ---- the calculation ----
    def start_calculation(self, held=False):
        if self.started:
            return
        self.calculating = True
        if not held:
            self.finish_calculation()
        self.all_edges = True
        self.started = True

    def finish_calculation(self):
        self.calculating = False
        self.nodes = True
        self.found = self.helper.connections

    def reset_linking(self):
        self.started = False
        self.set_mode(PLACE)
        self.clear_helper_graph()
        self.all_edges = False

    def calculate(self, held):
        linking = self.mode in (LINKING, LINKTRACE)
        self.reset_linking()
        if linking:
            self.set_mode(LINKING)
        else:
            self.start_calculation(held)

    # ---- the mode change ----
    def set_sections(self, mode):
        keep = self.sections[1]
        if mode == LINKING:
            self.sections = ["Hide Graph" if self.all_edges else "Show Graph", keep, "Disable Linking Mode", ""]
        elif mode == LINKTRACE:
            self.sections = ["Disable Direct Linking" if self.direct else "Enable Direct Linking", "Undo Trace Step",
                             "Delete Current Trace ", "Accept Current Trace"]
        elif mode == HIDDEN:
            self.sections = ["Show Traces", "", "", ""]
        elif mode == DELETE:
            self.sections = ["", keep, "", ""]
        else:
            self.sections = ["Hide Traces", keep, "Enable Linking Mode", "Finish Current Segment"]

    def set_mode(self, mode):
        if self.calculating:
            self.counts["dropped"] += 1
            return
        if mode == LINKING:
            self.linking = True
            self.start_calculation()
        elif mode == LINKTRACE:
            self.linking = True
        elif mode == DELETE:
            if self.mode == LINKTRACE:
                self.accept_trace()
            else:
                self.finish_segment()
        elif mode != HIDDEN:
            self.linking = False
        self.set_sections(mode)
        self.trace_start = -1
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
            if self.mode == LINKTRACE:
                self.temp_to_swc()
            self.set_mode(HIDDEN)
        else:
            self.set_mode(LINKING if self.linking else PLACE)
        self.current = -1

    def toggle_linking(self):
        self.set_mode(PLACE if self.mode == LINKING else LINKING)

    def toggle_helper_graph(self):
        self.all_edges = not self.all_edges
        self.sections[0] = "Hide Graph" if self.all_edges else "Show Graph"

    def toggle_direct(self):
        self.direct = not self.direct
        self.sections[0] = "Disable Direct Linking" if self.direct else "Enable Direct Linking"

    def accept_trace(self):
        self.temp_to_swc()
        self.mode = LINKING

    def delete_trace(self):
        self.temp, self.segments = [], []
        self.set_mode(LINKING)

    def undo_step(self):
        self.counts["undone"] += 1
        self.undo_temp()
        if self.trace:
            self.trace.pop()
        if not self.temp:
            self.set_mode(LINKING)

    def radial(self, section):
        actions = {"Hide Traces": self.toggle_traces, "Show Traces": self.toggle_traces,
                   "Finish Current Segment": self.finish_segment, "Enable Linking Mode": self.toggle_linking,
                   "Disable Linking Mode": self.toggle_linking, "Show Graph": self.toggle_helper_graph,
                   "Hide Graph": self.toggle_helper_graph, "Enable Direct Linking": self.toggle_direct,
                   "Disable Direct Linking": self.toggle_direct, "Delete Current Trace ": self.delete_trace,
                   "Accept Current Trace": self.accept_trace, "Undo Trace Step": self.undo_step}
        action = actions.get(self.sections[section])
        if action is not None:
            self.counts["actions"][action.__name__] = self.counts["actions"].get(action.__name__, 0) + 1
            action()

    # ---- input ----
    def pick(self, here):
        if len(here) > 1:
            self.ties += 1
            if self.tool_hovered in here:
                return self.tool_hovered
        return here[0]

    def hovered_now(self):
        if self.tip is None or (self.touched and self.mode != DELETE):
            return -1
        if self.mode in (LINKING, LINKTRACE):
            if not self.nodes:
                return -1
            return next((h for h, g in enumerate(self.helper.grids) if g == self.tip), -1)
        at = sorted(v for v, (p, _) in self.vertices.items() if p == self.tip)
        if at:
            return self.pick(at)
        beside = sorted(v for v, (p, _) in self.vertices.items()
                        if p >= HELPER and self.helper.grids[p - HELPER] == self.tip)
        return self.pick(beside) if beside else -1

    def hover(self):
        h = self.hovered_now()
        if h == -1:
            if self.hovered != -1:
                self.fly = []
            self.not_found = False
        self.hovered = h

    def preview_path(self):
        if self.hovered == self.previous_hovered:
            return
        self.fly = []
        self.not_found = False
        if self.hovered == -1:
            return
        self.current = self.hovered
        if not self.trace or self.hovered in self.trace:
            return
        found = self.shortest_path(self.trace + [self.current], True)
        self.not_found = not found and not self.direct

    def draw_result(self):
        if self.found:
            self.message = "Calculation complete. Found %d connections between %d nodes." % (
                self.found, len(self.helper.points))
            self.counts["messages"] += 1
            self.found = 0

    def frame(self, dt):
        self.message = ""
        if self.grip and self.mode != DELETE:
            self.set_mode(DELETE)
        elif not self.grip and self.mode == DELETE:
            self.set_mode(self.previous)
        if self.trigger:
            self.time += dt
        if self.calculating:
            self.counts["held"] += 1
            return
        if self.mode != HIDDEN and not self.shown:
            self.set_mode(HIDDEN)
        elif self.mode == HIDDEN and self.shown:
            self.set_mode(LINKING if self.linking else PLACE)
        self.hover()
        if self.mode == LINKTRACE and self.not_found:
            self.message = "Path not found"
            self.counts["notFound"] += 1
        self.draw_result()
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
        elif self.mode == LINKTRACE:
            self.preview_path()
        self.previous_hovered = self.hovered

    def press(self):
        self.trigger = True
        self.time = 0.0
        if self.calculating:
            return
        h = self.hovered
        if self.mode == PLACE:
            self.current = self.insert_at(self.tip)
            self.set_mode(SEGMENT)
        elif self.mode == HOVER:
            if h != -1:
                self.current = h
                self.set_mode(SEGMENT)
        elif self.mode == SEGMENT:
            if h == -1:
                n = self.insert_at(self.tip)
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
        elif self.mode == LINKING:
            if h != -1:
                self.current = h
                self.trace = [h]
                self.set_mode(LINKTRACE)
                self.trace_start = h

    def release(self):
        self.trigger = False
        self.time = 0.0
        if self.calculating:
            return
        h = self.hovered
        if self.mode == MOVE:
            self.set_mode(PLACE)
        elif self.mode == LINKTRACE:
            if h == -1:
                self.temp_to_swc()
                self.set_mode(LINKING)
            elif h not in self.trace:
                self.current = h
                self.trace.append(h)
                if len(self.trace) >= 2:
                    self.shortest_path(self.trace, False)
            else:
                self.current = h
                if len(self.trace) > 1:
                    self.temp_to_swc()
                    self.set_mode(LINKING)

    def event(self, kind, argument):
        if kind == "tip":
            self.tip = argument if argument >= 0 else None
        elif kind == "press":
            self.press()
        elif kind == "release":
            self.release()
        elif kind == "grip":
            self.grip = bool(argument)
        elif kind == "touch":
            self.touched = bool(argument)
        elif kind == "radial":
            self.radial(argument)
        elif kind == "menu":
            self.set_mode(argument)
        elif kind == "type":
            self.node_type = argument
        elif kind == "calculate":
            self.calculate(bool(argument))
        elif kind == "finish":
            self.finish_calculation()
        elif kind == "shown":
            self.shown = bool(argument)
        self.frame(argument if kind == "hold" else FRAME)

    def observation(self):
        return {"mode": self.mode, "previous": self.previous, "current": self.current, "hovered": self.hovered,
                "traceStart": self.trace_start, "trace": self.trace, "temp": self.temp, "fly": self.fly,
                "notFound": self.not_found, "calculating": self.calculating, "direct": self.direct,
                "allEdges": self.all_edges, "message": self.message, "sections": self.sections,
                "vertices": [[v, p if p is not None else -1, t] for v, (p, t) in sorted(self.vertices.items())],
                "edges": sorted([list(e) for e in self.edges])}


def run(request):
    helper = Helper(request["helper"])
    counts = {k: 0 for k in ("dropped", "held", "notFound", "paths", "weighted", "links", "converted", "messages",
                             "undone")}
    counts["actions"] = {}
    mismatches, events, ties, modes = [], 0, 0, set()
    for s, session in enumerate(request["sessions"]):
        tool = Tool(session["initial"], session["type"], request["loopControl"], helper, counts)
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
            "modes": sorted(modes), "counts": counts}


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    print(json.dumps(run(request)))


if __name__ == "__main__":
    main()
