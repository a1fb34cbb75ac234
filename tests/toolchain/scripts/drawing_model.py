#!/usr/bin/python3
"""What the drawing tool's hand should have done, step by step: the strokes
it made and erased (against the project's metadata store as LevelDB's
Python binding reads it, and against the engine's local drawing), the
nodes it handed to the session, the stroke preview it gave the drawing
manager and the brush preview it queued in the geometry renderer.

  drawing_model.py steps REQUEST
  drawing_model.py nodes REQUEST
  drawing_model.py put REQUEST
  drawing_model.py copies REQUEST

REQUEST (steps) is a JSON object:
  placement   position, axis, angle (radians), scale: the project's data
              point d lies in the room at
              translate(position) rotate(axis, angle) scale(scale) d;
              scale may be the text "nan"
  world       angle (about z, radians) and translation T of the room: a
              tracking point q lies in the world at Rz q + T, and an
              orientation O turns into Rz O
  experiment  the store's experiment ("default")
  brush       the brush size in room units before the first step
  brushMode, colour, chosen, strokeId, last
              the hand's brush, active and chosen colours, and the
              tool's stroke counter and last node position before the
              first step (defaults 1, 0, 0, 0 and the data origin)
  steps       in order; each:
    name, op   "press" / "release" (with "button": "trigger" or "grip"),
               "frame" (one update, "trigger" and "grip" held or not),
               "undo", "redo", "clear", "swap" (radial sections),
               "prevColour", "nextColour", "colour" (the panel's choice,
               "index"), "wheel" (the wheel reached "notch"),
               "placement" (the project placed anew: "placement" as above)
               or "none"
    position, pose   the controller: its position p and 4x4 orientation
               (16 numbers, column after column); the pointer tip is at
               p + c3 - 0.07 c2 in tracking space; "nan" for a number that
               is none
    sharing    the strokes go to a session or a narration (erase nodes
               are sent then)
    session    the client is in a session (nothing is stored)
    capturing  key frames are being captured (no brush preview)
    expect     what the step is meant to do, checked against what the
               model decides: events joined by "," ("node", "commit",
               "erase:<strokes removed>", "sendErase"), or "nothing"
    store      a copy of the closed store after the step (optional)
    local      the engine's local drawing after the step (optional):
               [[[px, py, pz, nx, ny, nz, r, g, b, size, id, kind, brush]]]
    sent       hex of the session items sent during the step (optional):
               uint32 526, int32 user slot, then the 50-byte node
    frame      the drawing manager's frame vertices after a frame
               (optional): [[[px, py, pz, size, nx, ny, nz, r, g, b, a]]]
               per stroke, with "frameModes" the brush modes
    renderer   the geometry renderer's queues after a frame (optional):
               {"vertices": [[x, y, z, size, r, g, b, a]], "rounded":
               [vertex index], "boxes": [[16 numbers, r, g, b, a]],
               "boxIndices": [i]}

The model keeps the stroke in progress, the stroke counter, the last node
position, the local drawing and the redo stack, the stored drawing, the
active and chosen colours and the brush. A node is made when the tip is
more than one data unit (squared distance above 1) from the last node; its
direction is the third column of the world-to-data matrix times the
controller's world orientation; its size is the brush over the scale. The
eraser removes every stroke with a node closer than brush / scale to the
tip, skipping the stroke that moves into an erased one's place; it sends
an erase node when sharing and the tip is 0.01 data units or more from the
last node sent. A scale that is not a positive number, and a tip that is
no number, make and erase nothing.

REQUEST (nodes): {"placement", "tips": [[x, y, z] world, per frame],
"held": [bool per frame]}: the frames' tips that become nodes of one
stroke begun at the data origin, as {"world": [[x, y, z]], "data": [...]}.

REQUEST (put): {"path": a closed store, "key", "hex"}: writes the bytes
under the key, as another program damaging the record would; prints {}.

REQUEST (copies): {"path": a closed store, "prefix"}: every key that begins
with the prefix and its value, as {"copies": {key: hex}}.

All print JSON; "steps" prints {"verdicts": [{"name", "ok", "why"}]}.
"""
import json
import math
import struct
import sys

import numpy as np
import plyvel

from placed_room import POINTER_OFFSET, number, turn_about, vector

NODE = struct.Struct("<3f3f3ffHii")
ERASER = 7
ERASE_SPACING = 0.01
CUBE_SCALE = 0.57735056
SENT_TYPE = 526
PALETTE = [(255, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255),
           (139, 0, 139), (255, 255, 255)]
TOLERANCE = 2e-5


def close(a, b, tolerance=TOLERANCE):
    a = np.asarray(a, dtype=np.float64)
    b = np.asarray(b, dtype=np.float64)
    return a.shape == b.shape and bool(np.all(np.abs(a - b) <= tolerance * np.maximum(1.0, np.abs(b))))


class Room:
    def __init__(self, request):
        self.world_turn = np.eye(3)
        self.world_shift = np.zeros(3)
        world = request.get("world")
        if world is not None:
            self.world_turn = turn_about([0.0, 0.0, 1.0], number(world["angle"]))
            self.world_shift = vector(world["translation"])
        self.place(request["placement"])

    def place(self, placement):
        self.scale = number(placement["scale"])
        self.model = np.eye(4)
        self.model[:3, :3] = turn_about(placement["axis"], number(placement["angle"])) * self.scale
        self.model[:3, 3] = vector(placement["position"])

    def usable(self):
        return math.isfinite(self.scale) and self.scale > 0.0

    def pose(self, step):
        return vector(step["pose"]).reshape(4, 4).T  # columns as given

    def world_orientation(self, step):
        turn = np.eye(4)
        turn[:3, :3] = self.world_turn
        return turn @ self.pose(step)

    def world_tip(self, step):
        pose = self.pose(step)
        tracking = vector(step["position"]) + pose[:3, 3] - POINTER_OFFSET * pose[:3, 2]
        return self.world_turn @ tracking + self.world_shift

    def data_of(self, world):
        return np.linalg.solve(self.model, np.append(world, 1.0))[:3]

    def direction(self, step):
        return np.linalg.solve(self.model[:3, :3], self.world_orientation(step)[:3, 2])


def read_store(path, experiment):
    """The stored drawing as lists of nodes (tuples of NODE's fields), or a
    text saying what is wrong."""
    db = plyvel.DB(path, create_if_missing=False)
    raw = db.get((experiment + "::drawings").encode())
    db.close()
    if raw is None:
        return [], None
    try:
        (count,), at = struct.unpack_from("<i", raw, 0), 4
        drawing = []
        for _ in range(count):
            (n,) = struct.unpack_from("<i", raw, at)
            at += 4
            stroke = []
            for _ in range(n):
                stroke.append(NODE.unpack_from(raw, at))
                at += NODE.size
            drawing.append(stroke)
    except struct.error as error:
        return None, "the record is damaged: %s" % error
    if at != len(raw):
        return None, "the record holds %d bytes past its strokes" % (len(raw) - at)
    return drawing, None


def node_tuple(position, direction, colour, size, stroke_id, kind, brush):
    return (tuple(float(v) for v in position), tuple(float(v) for v in direction),
            tuple(float(v) for v in colour), float(size), int(stroke_id), int(kind), int(brush))


def as_fields(node):
    """A model node, or NODE's 13 flat fields (as unpacked, or as a row of
    the engine's local drawing), in the model's form."""
    if isinstance(node, tuple) and len(node) == 7 and isinstance(node[0], tuple):
        return node
    v = [number(x) for x in node]
    return node_tuple(v[0:3], v[3:6], v[6:9], v[9], v[10], v[11], v[12])


def node_problems(what, got, want):
    got, want = as_fields(got), as_fields(want)
    problems = []
    for field, index in (("position", 0), ("direction", 1)):
        if not close(got[index], want[index], 1e-4):
            problems.append("%s %s %s, expected %s" % (what, field, list(got[index]), list(want[index])))
    if got[2] != want[2]:
        problems.append("%s colour %s, expected %s" % (what, list(got[2]), list(want[2])))
    if not close(got[3], want[3], 1e-5):
        problems.append("%s size %r, expected %r" % (what, got[3], want[3]))
    for field, index in (("stroke id", 4), ("kind", 5), ("brush", 6)):
        if got[index] != want[index]:
            problems.append("%s %s %d, expected %d" % (what, field, got[index], want[index]))
    return problems


def drawing_problems(what, got, want):
    if len(got) != len(want):
        return ["%s holds %d strokes of %s nodes, expected %d of %s" %
                (what, len(got), [len(s) for s in got], len(want), [len(s) for s in want])]
    problems = []
    for i, (a, b) in enumerate(zip(got, want)):
        if len(a) != len(b):
            problems.append("%s stroke %d holds %d nodes, expected %d" % (what, i, len(a), len(b)))
            continue
        for j, (x, y) in enumerate(zip(a, b)):
            problems += node_problems("%s stroke %d node %d:" % (what, i, j), x, y)
    return problems


class Model:
    def __init__(self, request):
        self.room = Room(request)
        self.experiment = request.get("experiment", "default")
        self.brush = float(request.get("brush", 0.02))
        self.brush_mode = int(request.get("brushMode", 1))
        self.colour = int(request.get("colour", 0))
        self.chosen = int(request.get("chosen", 0))
        self.drawing = False
        self.stroke = []
        self.stroke_id = int(request.get("strokeId", 0)) % 65536
        self.last = vector(request.get("last", [0.0, 0.0, 0.0]))
        self.local = []
        self.redo = []
        self.stored = []
        self.sent = []
        self.session = False
        self.events = []

    # -- the drawing manager -------------------------------------------
    def store(self):
        if not self.session:
            self.stored = [list(s) for s in self.local]

    def commit(self):
        self.local.append(list(self.stroke))
        self.store()
        self.stroke = []
        self.stroke_id = (self.stroke_id + 1) % 65536
        self.events.append("commit")

    def undo(self):
        if self.local:
            self.redo.append(self.local.pop())
        elif self.redo:
            self.local, self.redo = list(self.redo), []
        self.store()

    def redo_step(self):
        if not self.local and self.redo:
            self.local, self.redo = list(self.redo), []
        elif self.redo:
            self.local.append(self.redo.pop())
        self.store()

    def clear(self):
        self.redo = list(self.local)
        self.local = []
        self.store()

    # -- the tool ------------------------------------------------------
    def tip(self, step):
        world = self.room.world_tip(step)
        if not np.all(np.isfinite(world)):
            return None, world
        return self.room.data_of(world), world

    def record(self, tip, step):
        if not float(np.dot(tip - self.last, tip - self.last)) > 1.0:
            return
        node = node_tuple(tip, self.room.direction(step), PALETTE[self.colour], self.brush / self.room.scale,
                          self.stroke_id, 1, self.brush_mode)
        self.stroke.append(node)
        self.sent.append(node)
        self.last = np.array(tip)
        self.events.append("node")

    def erase(self, tip, step):
        radius = self.brush / self.room.scale
        removed = 0
        i = 0
        while i < len(self.local):
            if any(np.linalg.norm(np.array(n[0]) - tip) < radius for n in self.local[i]):
                del self.local[i]
                self.store()
                removed += 1
            i += 1
        if removed:
            self.events.append("erase:%d" % removed)
        if step.get("sharing", False) and not np.linalg.norm(tip - self.last) < ERASE_SPACING:
            node = node_tuple(tip, self.room.direction(step), PALETTE[ERASER], radius, 0xFFFF, 2, 0)
            self.sent.append(node)
            self.last = np.array(tip)
            self.events.append("sendErase")

    def frame(self, step):
        if not step.get("grip", False) and self.colour == ERASER:
            self.colour = self.chosen
        tip = self.tip(step)[0] if self.room.usable() else None
        if self.drawing and tip is not None:
            if self.colour == ERASER:
                self.erase(tip, step)
            else:
                self.record(tip, step)
        preview = []
        if self.drawing and self.colour != ERASER and self.stroke:
            m = self.room.model
            for n in self.stroke:
                preview.append((m @ np.append(n[0], 1.0))[:3].tolist() + [self.room.scale * n[3]] +
                               (m[:3, :3] @ np.array(n[1])).tolist() + [int(c) for c in n[2]] + [255])
        expected_frame = [preview] if preview else []
        expected_modes = [self.stroke[0][6]] if preview else []
        if not step.get("trigger", False) and self.stroke and self.colour != ERASER:
            self.commit()
        return expected_frame, expected_modes

    def brush_preview(self, step):
        """The geometry renderer's queues the frame should leave."""
        want = {"vertices": [], "rounded": [], "boxes": [], "boxIndices": []}
        world = self.room.world_tip(step)
        if step.get("capturing", False) or not np.all(np.isfinite(world)):
            return want
        p = self.room.world_orientation(step)
        s = self.brush
        if self.brush_mode == 0:
            for x, y in ((-s, s / 2.0), (s, s / 2.0), (-s, -s / 2.0)):
                corner = world + (p @ np.array([x, y, 0.0, 1.0]))[:3]
                want["vertices"].append(corner.tolist() + [s, 255, 255, 255, 255])
            want["rounded"] = [0, 1, 2]
        elif self.brush_mode == 1:
            box = np.eye(4)
            box[:3, 3] = world
            box = box @ p @ np.diag([s * CUBE_SCALE] * 3 + [1.0])
            colour = PALETTE[self.colour] if 0 <= self.colour < len(PALETTE) else PALETTE[0]
            want["boxes"].append(box.T.reshape(-1).tolist() + list(colour) + [255])
            want["boxIndices"] = [0]
        return want

    def step(self, step):
        self.events = []
        self.sent = []
        self.session = bool(step.get("session", False))
        op = step["op"]
        frame = None
        if op == "press" and step["button"] == "trigger":
            self.drawing = True
        elif op == "press" and step["button"] == "grip":
            self.chosen = self.colour
            self.colour = ERASER
        elif op == "release" and step["button"] == "trigger":
            if self.colour != ERASER and self.stroke:
                self.commit()
            self.drawing = False
        elif op == "release" and step["button"] == "grip":
            self.colour = self.chosen
        elif op == "frame":
            frame = self.frame(step)
        elif op == "undo":
            self.undo()
        elif op == "redo":
            self.redo_step()
        elif op == "clear":
            self.clear()
        elif op == "swap":
            self.brush_mode = 0 if self.brush_mode != 0 else 1
        elif op == "prevColour":
            self.colour = self.colour - 1 if self.colour - 1 >= 0 else ERASER
        elif op == "nextColour":
            self.colour = self.colour + 1 if self.colour + 1 < len(PALETTE) else 0
        elif op == "colour":
            index = int(step["index"])
            self.colour = index if 0 <= index < len(PALETTE) else (0 if index >= len(PALETTE) else ERASER)
            self.chosen = index
        elif op == "wheel":
            self.brush = (int(step["notch"]) + 1) * 0.005
        elif op == "placement":
            self.room.place(step["placement"])
        return ",".join(self.events) if self.events else "nothing", frame

    # -- what the engine holds, against the model ------------------------
    def compare(self, step, frame):
        problems = []
        if "store" in step:
            stored, damaged = read_store(step["store"], self.experiment)
            if damaged:
                problems.append(damaged)
            else:
                problems += drawing_problems("the store", stored, self.stored)
        if "local" in step:
            problems += drawing_problems("the local drawing", step["local"], self.local)
        if "sent" in step:
            got = []
            for item in step["sent"]:
                raw = bytes.fromhex(item)
                kind, _slot = struct.unpack_from("<Ii", raw, 0)
                if kind != SENT_TYPE or len(raw) != 8 + NODE.size:
                    problems.append("a sent item of type %d and %d bytes" % (kind, len(raw)))
                    continue
                got.append(NODE.unpack_from(raw, 8))
            if len(got) != len(self.sent):
                problems.append("%d nodes sent, expected %d" % (len(got), len(self.sent)))
            else:
                for i, (a, b) in enumerate(zip(got, self.sent)):
                    problems += node_problems("sent node %d:" % i, a, b)
        if "frame" in step and frame is not None:
            want, modes = frame
            got = step["frame"]
            if len(got) != len(want):
                problems.append("%d preview strokes, expected %d" % (len(got), len(want)))
            else:
                for a, b in zip(got, want):
                    if len(a) != len(b):
                        problems.append("a preview of %d vertices, expected %d" % (len(a), len(b)))
                        continue
                    for j, (x, y) in enumerate(zip(a, b)):
                        if not close(x[0:7], y[0:7], 1e-4) or [int(v) for v in x[7:11]] != y[7:11]:
                            problems.append("preview vertex %d is %s, expected %s" % (j, x, y))
            if [int(m) for m in step.get("frameModes", [])] != modes:
                problems.append("preview brush modes %s, expected %s" % (step.get("frameModes"), modes))
        if "renderer" in step:
            want = self.brush_preview(step)
            got = step["renderer"]
            for key in ("vertices", "boxes"):
                if len(got[key]) != len(want[key]):
                    problems.append("%d %s queued, expected %d" % (len(got[key]), key, len(want[key])))
                    continue
                for j, (x, y) in enumerate(zip(got[key], want[key])):
                    if not close(x[:-4], y[:-4], 1e-4) or [int(v) for v in x[-4:]] != y[-4:]:
                        problems.append("%s %d is %s, expected %s" % (key, j, x, y))
            for key in ("rounded", "boxIndices"):
                if [int(v) for v in got[key]] != want[key]:
                    problems.append("%s %s, expected %s" % (key, got[key], want[key]))
        return problems


def run_steps(request):
    model = Model(request)
    verdicts = []
    for step in request["steps"]:
        did, frame = model.step(step)
        problems = []
        if step.get("expect") is not None and step["expect"] != did:
            problems.append("the step did %s, not %s" % (did, step["expect"]))
        problems += model.compare(step, frame)
        verdicts.append({"name": step["name"], "ok": not problems, "why": "; ".join(problems)})
    return {"verdicts": verdicts}


def run_nodes(request):
    room = Room(request)
    last = np.zeros(3)
    world, data = [], []
    for tip, held in zip(request["tips"], request["held"]):
        if not held:
            continue
        w = vector(tip)
        d = room.data_of(w)
        if float(np.dot(d - last, d - last)) > 1.0:
            world.append(w.tolist())
            data.append(d.tolist())
            last = d
    return {"world": world, "data": data}


def run_put(request):
    db = plyvel.DB(request["path"], create_if_missing=False)
    db.put(request["key"].encode(), bytes.fromhex(request["hex"]))
    db.close()
    return {}


def run_copies(request):
    """Every key of the store at "path" that begins with "prefix", with
    its value as hex."""
    db = plyvel.DB(request["path"], create_if_missing=False)
    copies = {key.decode(): value.hex() for key, value in db.iterator(prefix=request["prefix"].encode())}
    db.close()
    return {"copies": copies}


def main():
    commands = {"steps": run_steps, "nodes": run_nodes, "put": run_put, "copies": run_copies}
    if len(sys.argv) != 3 or sys.argv[1] not in commands:
        sys.exit(__doc__)
    with open(sys.argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(commands[sys.argv[1]](request)))


if __name__ == "__main__":
    main()
