"""The podium's whole frame step written independently in numpy, over a
long script of frames.

`script` request: {"count": n, "seed": s}. Answers {"frames": [...]}: the
inputs of n frames (head, view, dt, head set, visible, narration state,
mode asked, slides toggled, teleprompter shown and scrolling, studio camera
on, fixed location with the handle's pose, the three handles held with
their positions, fast forward held, the controller pose), the edge cases
among them.

`check` request: {"frames", "observed", "start", "labelSizes", "colours"}:
runs the same frames through the port from the start state and compares
what the engine reported frame by frame (desk, buttons, instances, handles,
teleprompter and drone, arc, and the renderer's records). Answers
{"mismatches": [first ones], "count": total, "placed": frames placed}.
"""
import json
import math
import os
import sys
import xml.etree.ElementTree as ET

import numpy as np

DEG = 0.017453292
TOL = 1e-5

# name, angle, radius, label, style, glow
TABLE = [
    ("prevSlide", 60, 0.6, None, "Medium", 0.03),
    ("nextSlide", 50, 0.6, None, "Medium", 0.03),
    ("autoScroll", 125, 0.7, "Auto Scroll OFF", "Medium", 0.03),
    ("prevScript", 130, 0.6, None, "Medium", 0.03),
    ("nextScript", 120, 0.6, None, "Medium", 0.03),
    ("record", 90, 0.5, "Start Recording", "Medium", 0.03),
    ("minimize", 130, 0.5, "Minimize Podium", "Medium", 0.015),
    ("fullScript", 120, 0.5, "Display Full Script", "Medium", 0.03),
    ("toggleTeleprompter", 105, 0.6, "Toggle Teleprompter", "Medium", 0.03),
    ("toggleDroneCamera", 105, 0.7, "Toggle Studio Camera", "Medium", 0.03),
    ("toggleFixedPosition", 50, 0.5, "Toggle Fixed Location", "Medium", 0.03),
    ("resetPosition", 0, 0.0, "Reset Podium Position", "ControllerLabel", 0.015),
    ("showPreview", 65, 0.5, "Show Slides", "Medium", 0.03),
    ("stateSwitch", 90, 0.7, "Current Mode: Recorder", "Medium", 0.03),
    ("togglePlay", 90, 0.5, "Playing", "Medium", 0.03),
    ("stop", 105, 0.5, "Stop", "Medium", 0.03),
    ("toggleFastForward", 80, 0.5, "Fast Forward", "Medium", 0.03),
    ("resetTeleprompterPosition", 70, 0.7, "Reset Teleprompter", "Medium", 0.03),
]
NAMES = [row[0] for row in TABLE]
GLOW = (80, 80, 210, 255)
WHITE = (255, 255, 255, 255)
RED = (255, 0, 0, 255)


def normalize(v):
    return v / np.linalg.norm(v)


def rotate_about(axis, angle, v):
    axis = normalize(axis)
    c, s = math.cos(angle), math.sin(angle)
    return v * c + np.cross(axis, v) * s + axis * np.dot(axis, v) * (1 - c)


def arc_point(centre, frame, angle, radius, lift):
    x, y, z = frame[:3, 0], frame[:3, 1], frame[:3, 2]
    return centre - 0.6 * y + lift * z + radius * rotate_about(z, angle * DEG, x)


def mat(flat):
    return np.array(flat, dtype=float).reshape(4, 4).T


def flat(m):
    return m.T.reshape(-1).tolist()


def rotation(axis, angle):
    m = np.eye(4)
    for i in range(3):
        e = np.zeros(3)
        e[i] = 1
        m[:3, i] = rotate_about(np.array(axis, dtype=float), angle, e)
    return m


# ---------------------------------------------------------------- script


def script(request):
    rng = np.random.default_rng(request["seed"])
    n = request["count"]
    frames = []
    heading = 0.3
    head = np.array([0.0, 0.0, 1.6])
    state = {"nstate": 0, "prompter": False, "scroll": False, "drone": False, "fixed": False}
    hold = {"podium": 0, "tp": 0, "cam": 0, "fast": 0, "nohead": 0, "hidden": 0, "fixed": 0}
    fixed_pose = None
    for i in range(n):
        f = {"what": "random", "setMode": -1, "toggleSlides": False}
        head = head + rng.normal(0, 0.01, 3)
        head[2] = min(max(head[2], 1.2), 1.9)
        heading += rng.normal(0, 0.05)
        if rng.random() < 0.04:
            heading += rng.choice([-1, 1]) * rng.uniform(1.1, 2.5)  # beyond the dead zone
        pitch = rng.uniform(-0.6, 0.6)
        view = [math.cos(heading) * math.cos(pitch), math.sin(heading) * math.cos(pitch), math.sin(pitch)]
        dt = float(rng.choice([rng.uniform(0.005, 0.05), 0.1, 0.25]))
        r = rng.random()
        if r < 0.02:
            view = [0.0, 0.0, -1.0 if rng.random() < 0.5 else 1.0]
            f["what"] = "straight up or down keeps forward"
        # Blocks of states that last a while.
        if rng.random() < 0.03:
            state["nstate"] = int(rng.choice([0, 0, 1, 2, 3, 4]))
        if rng.random() < 0.03:
            state["prompter"] = not state["prompter"]
        if rng.random() < 0.04:
            state["scroll"] = not state["scroll"]
        if rng.random() < 0.03:
            state["drone"] = not state["drone"]
        if rng.random() < 0.03:
            f["setMode"] = int(rng.integers(0, 2))
        if rng.random() < 0.03:
            f["toggleSlides"] = True
        for key, chance, length in (("podium", 0.03, 8), ("tp", 0.03, 8), ("cam", 0.03, 8), ("fast", 0.02, 5),
                                    ("nohead", 0.01, 6), ("hidden", 0.008, 4), ("fixed", 0.012, 20)):
            if hold[key] > 0:
                hold[key] -= 1
            elif rng.random() < chance:
                hold[key] = int(rng.integers(1, length))
        f["fixed"] = hold["fixed"] > 0
        if f["fixed"]:
            if fixed_pose is None or rng.random() < 0.2:
                fixed_pose = (head + rng.normal(0, 0.3, 3)).tolist(), flat(rotation(rng.normal(0, 1, 3), rng.uniform(-1, 1)))
            f["fixedPosition"], f["fixedRotation"] = fixed_pose
        else:
            fixed_pose = None
        f["headset"] = hold["nohead"] == 0
        f["visible"] = hold["hidden"] == 0
        f["podiumHeld"] = hold["podium"] > 0
        f["podiumHandle"] = (head + rng.normal(0, 0.4, 3)).tolist()
        f["tpHeld"] = hold["tp"] > 0
        f["tpHandle"] = (head + rng.normal(0, 0.5, 3)).tolist()
        f["camHeld"] = hold["cam"] > 0
        f["camHandle"] = (head + rng.normal(0, 0.5, 3)).tolist()
        f["fastHeld"] = hold["fast"] > 0
        f["controllerPosition"] = (head + rng.normal(0, 0.3, 3)).tolist()
        t = rotation(rng.normal(0, 1, 3), rng.uniform(-2, 2))
        t[:3, 3] = rng.normal(0, 0.2, 3)
        f["controllerTransform"] = flat(t)
        f.update({"head": head.tolist(), "view": view, "dt": dt, "nstate": state["nstate"],
                  "prompterVisible": state["prompter"], "scrolling": state["scroll"], "droneEnabled": state["drone"]})
        frames.append(f)

    # The edge cases at fixed places.
    def edit(i, what, **kw):
        frames[i].update(kw)
        frames[i]["what"] = what

    edit(0, "the first view straight down: it waits", view=[0.0, 0.0, -1.0], headset=True, visible=True, fixed=False)
    edit(1, "the first view with a horizontal part snaps forward", view=[0.0, 1.0, -0.2], headset=True,
         visible=True, fixed=False)
    edit(2, "within 60 degrees nothing turns", view=[0.6, 0.8, 0.0], headset=True, visible=True, fixed=False)
    edit(3, "the view exactly behind with dt 0.5 would cancel forward: kept", view=[0.0, -1.0, 0.0], dt=0.5,
         headset=True, visible=True, fixed=False)
    edit(4, "beyond 60 degrees it swings by dt", view=[1.0, 0.0, 0.0], dt=0.25, headset=True, visible=True,
         fixed=False)
    h = frames[5]["head"]
    edit(5, "the handle dragged behind the head: distance 0", podiumHeld=True, headset=True, visible=True,
         fixed=False, view=[1.0, 0.0, 0.0], podiumHandle=[h[0] - 1.0, h[1] + 0.2, h[2] - 0.4])
    h = frames[6]["head"]
    edit(6, "the held handle at the head itself", podiumHeld=True, headset=True, visible=True, fixed=False,
         view=[1.0, 0.0, 0.0], podiumHandle=list(h))
    for i in range(7, 12):
        edit(i, "no head set: model, handle and preview hidden, nothing drawn", headset=False, visible=True)
    edit(12, "fixed location with the handle at the origin: placed at the desk", fixed=True, headset=True,
         visible=True, fixedPosition=[0.0, 0.0, 0.0], fixedRotation=flat(np.eye(4)))
    return {"frames": frames}


# ---------------------------------------------------------------- check


class Port:
    def __init__(self, start, sizes, colours):
        self.offset = np.array(start["offset"], dtype=float)
        self.forward = np.zeros(3)
        self.side = np.zeros(3)
        self.position = np.zeros(3)
        self.mode = 1
        self.slides = False
        self.types = [True, False]
        self.items = start["items"]  # per type
        self.prompter = np.array(start["teleprompter"], dtype=float)
        self.drone = np.array(start["drone"], dtype=float)
        self.focus = np.array(start["focus"], dtype=float)
        self.handles = [{"p": np.zeros(3), "r": np.eye(4), "visible": False} for _ in range(3)]
        self.sizes = sizes
        self.colours = colours
        self.buttons = {}
        for name, angle, radius, label, style, glow in TABLE:
            self.buttons[name] = {"visible": False, "objVisible": False, "colour": (1.0, 0.0, 0.0, 1.0),
                                  "placement": np.array([angle, radius, 0.0]), "frame": np.eye(4), "label": label,
                                  "style": style, "absolute": False, "model": name != "resetPosition",
                                  "glow": glow, "hasLabel": label is not None, "objPos": np.zeros(3),
                                  "objRot": np.eye(4)}
        self.model_visible = True
        self.model = np.eye(4)
        self.arc = {"visible": False, "count": 0, "centre": np.zeros(3), "radius": 0.0, "frame": np.eye(4)}

    def set_mode(self, mode):
        self.mode = mode
        recorder = mode == 1
        self.types[0 if recorder else 1] = True
        self.types[1 if recorder else 0] = False

    def show(self, name, shown):
        b = self.buttons[name]
        b["visible"] = shown
        b["objVisible"] = shown

    def hide_all(self, visible):
        self.model_visible = False
        for h in self.handles:
            h["visible"] = False
        self.arc["visible"] = visible
        for name in NAMES:
            self.show(name, False)

    def move_frame(self, p):
        f = self.focus - p
        if np.linalg.norm(f) == 0:
            return np.eye(3)
        f = normalize(f)
        s = np.array([f[1], -f[0], 0.0])
        if np.linalg.norm(s) == 0:
            return np.eye(3)
        s = normalize(s)
        u = normalize(np.cross(f, s))
        return np.column_stack([s, f, u])

    def set_drone(self, q):
        a, b = self.move_frame(self.drone), self.move_frame(q)
        d = self.prompter - self.drone
        e = b @ (np.linalg.inv(a) @ d)
        if np.linalg.norm(e) > 0:
            self.prompter = q + np.linalg.norm(d) * normalize(e)
        self.drone = q

    def billboard(self, texture, at, size, first, second):
        self.records.append({"k": "b", "p": at, "size": size, "c": WHITE, "tex": texture,
                             "rect": list(first) + list(second)})

    def label_board(self, text, at):
        w, h = self.sizes[text]
        self.billboard(text, at, 0.0005, (w, h), (w // 2, h // 2))

    def glow(self, at, size=0.03, colour=GLOW):
        self.records.append({"k": "s", "p": at, "size": size, "c": colour})

    def handle(self, index, angle, dt, f, teleprompter):
        text = "Move Teleprompter" if teleprompter else "Move Studio Camera"
        self.label_board(text, arc_point(self.position, self.frame, angle, 0.6, 0.15))
        anchor = arc_point(self.position, self.frame, angle, 0.6, 0.0) + 0.1 * self.frame[:3, 2]
        h = self.handles[index]
        held = f["tpHeld"] if teleprompter else f["camHeld"]
        if not held:
            h["p"], h["r"] = anchor, np.eye(4)
            self.glow(anchor)
            return
        at = np.array(f["tpHandle"] if teleprompter else f["camHandle"], dtype=float)
        delta = at - anchor
        self.records.append({"k": "l", "p": at, "size": 0.0025, "c": RED})
        self.records.append({"k": "l", "p": at + delta, "size": 0.0025, "c": RED})
        if teleprompter:
            self.prompter = self.prompter + delta * dt
        else:
            self.set_drone(self.drone + delta * dt)
        h["p"], h["r"] = at, np.eye(4)
        self.glow(at)

    def step(self, f):
        """One frame; returns whether the desk was placed."""
        self.records = []
        self.instances = []
        self.sphere_colours = []
        if f["setMode"] >= 0:
            self.set_mode(f["setMode"])
        if f["toggleSlides"]:
            self.slides = not self.slides
            self.arc["visible"] = self.slides
            self.types[0 if self.mode == 1 else 1] = self.slides
        # The test lays the held or fixed podium handle before the frame.
        ph = self.handles[0]
        if f["podiumHeld"]:
            ph["p"] = np.array(f["podiumHandle"], dtype=float)
        if f["fixed"]:
            ph["p"] = np.array(f["fixedPosition"], dtype=float)
            ph["r"] = mat(f["fixedRotation"])
        if f["tpHeld"]:
            self.handles[1]["p"] = np.array(f["tpHandle"], dtype=float)
        if f["camHeld"]:
            self.handles[2]["p"] = np.array(f["camHandle"], dtype=float)
        if not f["visible"]:
            self.hide_all(False)
            return False
        nstate = f["nstate"]
        if nstate == 2 and self.mode != 0:
            self.set_mode(0)
        c = self.colours
        for name in ("showPreview", "stop", "prevSlide", "prevScript"):
            self.buttons[name]["colour"] = c["Cerise"]
        for name in ("nextSlide", "nextScript"):
            self.buttons[name]["colour"] = c["Malibu"]
        for name in ("toggleFixedPosition", "toggleFastForward", "togglePlay", "toggleDroneCamera",
                     "toggleTeleprompter", "resetPosition", "fullScript", "minimize", "stateSwitch",
                     "resetTeleprompterPosition"):
            self.buttons[name]["colour"] = c["YellowSea"]
        shown = f["headset"]
        self.model_visible = shown
        self.handles[0]["visible"] = shown
        self.handles[1]["visible"] = False
        self.handles[2]["visible"] = False
        for name in NAMES:
            self.show(name, False)
        for name in ("toggleFixedPosition", "showPreview", "stateSwitch", "minimize", "resetPosition"):
            self.show(name, True)
        m = self.buttons["minimize"]
        m.update(model=True, absolute=False, label="Minimize Podium", style="Medium", colour=c["YellowSea"],
                 placement=np.array([130.0, 0.5, 0.0]))
        self.buttons["stateSwitch"]["placement"] = np.array([90.0, 0.7, 0.0])
        if self.mode == 0:
            self.buttons["stateSwitch"]["label"] = "Current Mode: Viewer"
            self.buttons["showPreview"]["label"] = "Show Scenes"
            for name in ("togglePlay", "toggleFastForward", "stop"):
                self.show(name, True)
        elif self.mode == 1:
            self.buttons["stateSwitch"]["label"] = "Current Mode: Recorder"
            self.buttons["showPreview"]["label"] = "Show Slides"
            for name in ("toggleDroneCamera", "toggleTeleprompter", "prevSlide", "nextSlide", "autoScroll",
                         "prevScript", "nextScript", "fullScript", "record"):
                self.show(name, True)
            self.handles[1]["visible"] = True
            self.handles[2]["visible"] = True
        if not shown:
            return False
        head = np.array(f["head"], dtype=float)
        d = np.array(f["view"], dtype=float)
        length = math.hypot(d[0], d[1])
        view = np.array([d[0] / length, d[1] / length, 0.0]) if length > 0 else None
        if view is not None:
            if not self.forward.any():
                self.forward = view.copy()
            else:
                cosine = max(-1.0, min(1.0, self.forward[0] * view[0] + self.forward[1] * view[1]))
                if math.degrees(math.acos(cosine)) > 60.0:
                    swung = self.forward + (view - self.forward) * f["dt"]
                    if np.linalg.norm(swung) > 0:
                        self.forward = normalize(swung)
        if not self.forward.any():
            return False
        self.side = normalize(np.array([self.forward[1], -self.forward[0], 0.0]))
        if f["podiumHeld"]:
            hp = ph["p"]
            along = view if view is not None else self.forward
            self.offset = np.array([max(0.0, (hp[0] - head[0]) * along[0] + (hp[1] - head[1]) * along[1]),
                                    hp[2] - head[2]])
        self.position = head + self.offset[0] * self.forward + np.array([0.0, 0.0, self.offset[1]])
        frame = np.eye(4)
        frame[:3, 0] = normalize(self.side)
        frame[:3, 1] = normalize(self.forward)
        frame[:3, 2] = normalize(np.cross(self.side, self.forward))
        model = frame.copy()
        model[:3, 3] = [self.position[0], self.position[1], self.position[2] - 0.02]
        turn = np.eye(4)
        fixed = f["fixed"]
        self.show("resetPosition", fixed)
        if fixed:
            if not ph["p"].any():
                ph["p"], ph["r"] = self.position.copy(), np.eye(4)
            else:
                self.position = ph["p"].copy()
            frame = np.eye(4)
            frame[:3, :3] = ph["r"][:3, :3]
            model = frame.copy()
            model[:3, 3] = self.position + frame[:3, :3] @ np.array([0.0, 0.05, -0.02])
            turn = ph["r"]
        self.label_board("Move Podium", self.position + turn[:3, :3] @ np.array([0.0, 0.0, 0.04]))
        self.model = model
        self.frame = frame
        if self.mode == 1:
            for tex, angle in (("previous_icon.pvr", 130), ("previous_icon.pvr", 60), ("next_icon.pvr", 120),
                               ("next_icon.pvr", 50)):
                self.billboard(tex, arc_point(self.position, frame, angle, 0.6, 0.05), 0.0001, (256, 256),
                               (128, 128))
            self.label_board("Scripts", arc_point(self.position, frame, 125, 0.6, 0.05))
            self.label_board("Slides", arc_point(self.position, frame, 55, 0.6, 0.05))
        if self.slides:
            count = sum(n for t, n in enumerate(self.items) if self.types[t])
            self.arc.update(count=min(5, count), centre=self.position.copy(), frame=frame.copy(), radius=0.6)
        recording, playing = nstate == 1, nstate == 2
        rec = self.buttons["record"]
        rec["colour"] = c["Malibu"] if recording else c["Cerise"]
        rec["label"] = "Stop Recording" if recording else "Start Recording"
        play = self.buttons["togglePlay"]
        play["colour"] = c["Malibu"] if playing else c["Cerise"]
        play["label"] = "Playing" if playing else "Paused"
        self.buttons["autoScroll"]["colour"] = c["Malibu"] if f["scrolling"] else c["Cerise"]
        for name in NAMES:
            self.buttons[name]["frame"] = frame
        ct = mat(f["controllerTransform"])
        reset = self.buttons["resetPosition"]
        reset["absolute"] = True
        reset["placement"] = np.array(f["controllerPosition"], dtype=float) + (ct @ np.array([0.1, -0.01, 0.05, 1.0]))[:3]
        reset["frame"] = ct
        if not fixed:
            ph["p"], ph["r"] = self.position.copy(), np.eye(4)
            self.glow(self.position)
        else:
            self.glow(ph["p"])
        if f["prompterVisible"]:
            self.handle(1, 75.0, f["dt"], f, True)
        if f["droneEnabled"] and self.mode != 0:
            self.handle(2, 90.0, f["dt"], f, False)
        self.buttons["toggleFastForward"]["colour"] = c["Malibu"] if f["fastHeld"] else c["Cerise"]
        self.show("resetTeleprompterPosition", f["prompterVisible"])
        for name in NAMES:
            b = self.buttons[name]
            if not b["visible"]:
                continue
            bf = b["frame"]
            translation = bf[:3, 3]
            position = arc_point(self.position, bf, b["placement"][0], b["placement"][1], 0.0) + translation
            if b["absolute"]:
                position = b["placement"].copy()
                b["objPos"], b["objRot"] = position, bf
            else:
                b["objPos"], b["objRot"] = position, np.eye(4)
            if b["model"]:
                inst = bf.copy()
                inst[:3, 3] = position
                self.instances.append(inst)
                self.sphere_colours.append(b["colour"])
            else:
                self.glow(position, b["glow"], tuple(int(x * 255.0) for x in b["colour"]))
            if b["hasLabel"]:
                if b["absolute"]:
                    at = b["placement"] + 0.025 * bf[:3, 1] + translation
                else:
                    at = arc_point(self.position, bf, b["placement"][0], b["placement"][1], 0.05) + translation
                self.label_board(b["label"], at)
        return True


class Checker:
    def __init__(self):
        self.mismatches = []
        self.count = 0

    def fail(self, frame, what, got, want):
        self.count += 1
        if len(self.mismatches) < 25:
            self.mismatches.append("frame %d (%s): %s: got %s, want %s" % (frame[0], frame[1], what, got, want))

    def near(self, frame, what, got, want, tol=TOL):
        got = np.array(got, dtype=float).reshape(-1)
        want = np.array(want, dtype=float).reshape(-1)
        if got.shape != want.shape or not np.all(np.abs(got - want) <= tol):
            self.fail(frame, what, np.round(got, 6).tolist(), np.round(want, 6).tolist())

    def equal(self, frame, what, got, want):
        if got != want:
            self.fail(frame, what, got, want)


def check(request):
    colours = request["colours"]
    port = Port(request["start"], request["labelSizes"], colours)
    ck = Checker()
    placed = 0
    for i, (f, o) in enumerate(zip(request["frames"], request["observed"])):
        at = (i, f["what"])
        # The engine's direction is float: over hundreds of swings its
        # rounding drifts from the port's by more than the bound, so each
        # frame steps from the direction the engine ended the last one with.
        if i > 0 and any(request["observed"][i - 1]["forward"]):
            port.forward = np.array(request["observed"][i - 1]["forward"], dtype=float)
        was_placed = port.step(f)
        placed += was_placed
        ck.equal(at, "model visible", o["modelVisible"], port.model_visible and f["visible"])
        ck.equal(at, "mode", o["mode"], port.mode)
        for k, h in enumerate(port.handles):
            ck.equal(at, "handle %d visible" % k, o["handles"][k]["visible"], h["visible"])
        for k, b in enumerate(o["buttons"]):
            want = port.buttons[NAMES[k]]
            ck.equal(at, NAMES[k] + " visible", b["visible"], want["visible"])
            ck.equal(at, NAMES[k] + " object visible", b["objVisible"], want["objVisible"])
        if not f["visible"] or not f["headset"]:
            ck.equal(at, "renderer records", len(o["records"]), 0)
            ck.equal(at, "instances", len(o["instances"]), 0)
            continue
        if not was_placed:
            ck.equal(at, "forward before a view with a horizontal part", o["forward"], [0.0, 0.0, 0.0])
            continue
        ck.near(at, "forward", o["forward"], port.forward)
        ck.near(at, "side", o["side"], port.side)
        ck.near(at, "position", o["position"], port.position)
        ck.near(at, "offset", o["offset"], port.offset)
        ck.near(at, "model matrix", o["model"], flat(port.model))
        for k, h in enumerate(port.handles):
            if o["handles"][k]["visible"] or k == 0:
                ck.near(at, "handle %d position" % k, o["handles"][k]["p"], h["p"])
        ck.near(at, "teleprompter", o["teleprompter"], port.prompter, 1e-4)
        ck.near(at, "drone", o["drone"], port.drone, 1e-4)
        for k, b in enumerate(o["buttons"]):
            name = NAMES[k]
            want = port.buttons[name]
            ck.near(at, name + " colour", b["colour"], want["colour"])
            if want["hasLabel"]:
                ck.equal(at, name + " label", [b["label"], b["style"]], [want["label"], want["style"]])
            if not want["visible"]:
                continue
            ck.near(at, name + " placement", b["placement"], want["placement"])
            ck.near(at, name + " frame", b["frame"], flat(want["frame"]))
            ck.near(at, name + " object position", b["objPos"], want["objPos"])
            ck.near(at, name + " object rotation", b["objRot"], flat(want["objRot"]))
        ck.equal(at, "instance count", len(o["instances"]), len(port.instances))
        for k, (got, want) in enumerate(zip(o["instances"], port.instances)):
            ck.near(at, "instance %d" % k, got, flat(want))
        for k, (got, want) in enumerate(zip(o["sphereColours"], port.sphere_colours)):
            # The proxy keeps its instance colours linear.
            ck.near(at, "instance colour %d" % k, got, [want[0] ** 2.2, want[1] ** 2.2, want[2] ** 2.2, want[3]])
        if port.slides:
            ck.equal(at, "arc count", o["arc"]["count"], port.arc["count"])
            ck.near(at, "arc centre", o["arc"]["centre"], port.arc["centre"])
            ck.near(at, "arc frame", o["arc"]["frame"], flat(port.arc["frame"]))
            ck.near(at, "arc radius", o["arc"]["radius"], port.arc["radius"])
        ck.equal(at, "record kinds", [r["k"] for r in o["records"]], [r["k"] for r in port.records])
        for k, (got, want) in enumerate(zip(o["records"], port.records)):
            what = "record %d (%s)" % (k, want.get("tex", want["k"]))
            ck.near(at, what + " position", got["p"], want["p"])
            ck.near(at, what + " size", got["size"], want["size"], 1e-7)
            ck.near(at, what + " colour", got["c"], want["c"], 1.0)
            if want["k"] == "b":
                ck.equal(at, what + " texture", got["tex"], want["tex"])
                ck.equal(at, what + " rectangle", got["rect"], want["rect"])
    return {"mismatches": ck.mismatches, "count": ck.count, "placed": placed}


def read_colours(path):
    out = {}
    for node in ET.parse(path).getroot().iter("color"):
        if node.get("name") in ("Malibu", "Cerise", "YellowSea"):
            out[node.get("name")] = tuple(float(x) / 255.0 for x in node.get("value").split(","))
    return out


def main():
    with open(sys.argv[-1]) as f:
        request = json.load(f)
    if sys.argv[1] == "script":
        print(json.dumps(script(request)))
    else:
        # The theme file itself, read beside the engine's own reading of it.
        here = os.path.dirname(os.path.abspath(__file__))
        request["colours"] = read_colours(os.path.join(here, "..", "..", "..", "resources", "Menus",
                                                       "_ColorVariables.xml"))
        print(json.dumps(check(request)))


if __name__ == "__main__":
    main()
