#!/usr/bin/python3
"""What the counting tool's hand should have done to a project's counting
points, step by step, against the project's metadata store as LevelDB's
Python binding reads it.

  counting_model.py REQUEST

REQUEST is a JSON object:
  voxelSize        the project's voxel size (positions are stored divided
                   by it, component by component)
  placement        position, axis, angle (radians), scale: the project's
                   data point d lies in the room at
                   translate(position) rotate(axis, angle) scale(scale) d
                   (voxels shown as stored); scale may be the text "nan"
  world            angle (about z, radians) and translation T of the room:
                   a tracking point q lies in the world at M q + T
  experiment       the store's experiment ("default")
  autoCountColor   the colour that committed proof points get
  before           a copy of the closed store before the first step
  steps            in order; each:
    name, op       "press" (trigger press), "frame" (one update), "start"
                   and "stop" (a proofreading session begins / ends: its
                   added points are committed), "saved" (an automatic
                   result was answered: "points" are the points the
                   answer keeps, committed in order), or "none" (the store
                   must not change)
    position, pose the controller: its position p and 4x4 pose (16
                   numbers, column after column); the pointer tip lies at
                   p + c3 - 0.07 c2 in tracking space; "nan" for a number
                   that is none
    colour         the tool's colour index (7: the eraser)
    touchpad       the touchpad is touched or pressed (press)
    trigger, dt    the trigger is held, and the frame's seconds (frame)
    expect         what the step is meant to do (checked against what
                   the model decides, so a case cannot drift off its row)
    store          a copy of the closed store after the step
    pending        the engine's points added while proofreading, in data
                   coordinates (optional)
    additions, deletions   the proofreader's counts (optional)

The model keeps its own committed points (first read from "before", in
data units), the next unique id (the stored "countUniqueID", else one past
the largest stored id, else -1), the pending points and the eraser's hold
time. A point is near when its distance in data units is below
0.02 / scale; a scale that is not a positive number, and a tip that is no
number, change nothing. The pending search's "nothing" is never near.

Prints {"verdicts": [{"name", "ok", "why"}]}.
"""
import json
import math
import struct
import sys

import numpy as np
import plyvel

from placed_room import PlacedRoom, number, vector

POINT = struct.Struct("<3f2i")
PICK_RADIUS = 0.02
BRUSH_DELAY = 0.5
ERASER = 7
TOLERANCE = 2e-5


class Room(PlacedRoom):

    def usable(self):
        return math.isfinite(self.scale) and self.scale > 0.0

    def radius(self):
        return PICK_RADIUS / self.scale

    def data_tip(self, step):
        world = self.world_tip(step)
        if not np.all(np.isfinite(world)) or not self.usable():
            return None
        return np.linalg.solve(self.placement, np.append(world, 1.0))[:3]


def read_store(path, experiment):
    """{id: (position in stored units, colour, raw position bytes)}, the
    counter (None when absent) and problems found on the way."""
    db = plyvel.DB(path, create_if_missing=False)
    prefix = (experiment + "::countingPoints::").encode()
    points, problems = {}, []
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):].decode()
        if len(value) != POINT.size:
            problems.append("%s holds %d bytes" % (key.decode(), len(value)))
            continue
        x, y, z, colour, uid = POINT.unpack(value)
        if str(uid) != name:
            problems.append("%s holds the id %d" % (key.decode(), uid))
        points[uid] = (np.array([x, y, z], dtype=np.float64), colour, value[:12])
    raw = db.get((experiment + "::countUniqueID").encode())
    db.close()
    counter = struct.unpack("<i", raw[:4])[0] if raw is not None and len(raw) >= 4 else None
    return points, counter, problems


class Model:
    def __init__(self, request, room):
        self.room = room
        self.voxel = vector(request["voxelSize"])
        self.experiment = request.get("experiment", "default")
        self.auto_colour = int(request.get("autoCountColor", 0))
        stored, counter, problems = read_store(request["before"], self.experiment)
        if problems:
            raise SystemExit("the first store is damaged: " + "; ".join(problems))
        # Committed points in list order: [position (data), colour, id, raw].
        self.points = [[p * self.voxel, c, uid, raw] for uid, (p, c, raw) in stored.items()]
        self.counter_stored = counter is not None
        if counter is not None:
            self.next_id = counter
        else:
            self.next_id = -1
            for _, _, uid, _ in self.points:
                if uid >= self.next_id:
                    self.next_id = uid + 1
        self.pending = []
        self.proofreading = False
        self.hold = 0.0
        self.additions = 0
        self.deletions = 0

    # -- the manager's operations, as the tool's table calls them --------
    def insert(self, position, colour, raw=None):
        self.points.append([np.array(position, dtype=np.float64), colour, self.next_id, raw])
        self.next_id += 1
        self.counter_stored = True

    def erase(self, uid):
        self.points = [p for p in self.points if p[2] != uid]

    def nearest(self, tip):
        best, found = None, None
        for point in self.points:
            d = np.linalg.norm(point[0] - tip)
            if best is None or d < best:
                best, found = d, point
        return found, best

    def nearest_proof(self, tip):
        """(kind, index or id, position, distance); None without any point."""
        best = None
        for i, p in enumerate(self.pending):
            d = np.linalg.norm(p - tip)
            if best is None or d < best[3]:
                best = ("pending", i, p, d)
        for point in self.points:
            d = np.linalg.norm(point[0] - tip)
            if best is None or d < best[3]:
                best = ("committed", point[2], point[0], d)
        return best

    def erase_proof(self, found):
        kind, which, _, _ = found
        if kind == "pending":
            del self.pending[which]
            self.additions -= 1
        else:
            self.erase(which)
            self.deletions += 1

    # -- the tool's rows ---------------------------------------------------
    def press(self, step):
        tip = self.room.data_tip(step)
        if tip is None:
            return "refused"
        r = self.room.radius()
        colour = int(step["colour"])
        touchpad = bool(step.get("touchpad", False))
        if self.proofreading:
            found = self.nearest_proof(tip)
            near = found is not None and found[3] < r
            if colour == ERASER:
                if not near:
                    return "proofEraseMiss"
                self.erase_proof(found)
                return "proofErase"
            if not near or touchpad:
                self.pending.append(tip)
                self.additions += 1
                return "addBeside" if near else "add"
            if found[0] == "pending":
                del self.pending[found[1]]
                self.pending.append(tip)
                return "move"
            point, _ = self.nearest(tip)
            self.insert(tip, point[1])
            self.erase(point[2])
            return "reinsert"
        point, distance = self.nearest(tip)
        near = point is not None and distance < r
        if colour == ERASER:
            if not near:
                return "eraseMiss"
            self.erase(point[2])
            return "erase"
        if not near:
            self.insert(tip, colour)
            return "insert"
        if point[1] == colour:
            self.insert(tip, colour)
            return "second"
        if touchpad:
            self.insert(tip, colour)
            return "beside"
        self.insert(point[0], colour, raw=point[3])
        self.erase(point[2])
        return "recolour"

    def frame(self, step):
        if int(step["colour"]) != ERASER:
            self.hold = 0.0
            return "idle"
        if not step.get("trigger", False):
            self.hold = 0.0
            return "brushReset"
        if self.hold < BRUSH_DELAY:
            self.hold += number(step["dt"])
            return "brushWait"
        tip = self.room.data_tip(step)
        if tip is None:
            return "refused"
        found = self.nearest_proof(tip)
        if found is None or not found[3] < self.room.radius():
            return "brushMiss"
        self.erase_proof(found)
        return "brushErase"

    def step(self, step):
        op = step["op"]
        if op == "press":
            return self.press(step)
        if op == "frame":
            return self.frame(step)
        if op == "start":
            self.proofreading = True
            self.pending = []
            self.additions = self.deletions = 0
            return "start"
        if op == "saved":
            for p in step.get("points", []):
                self.insert(vector(p), self.auto_colour)
            return "none"
        if op == "stop":
            for p in self.pending:
                self.insert(p, self.auto_colour)
            self.pending = []
            self.proofreading = False
            return "stop"
        return "none"

    # -- the store against the model --------------------------------------
    def compare(self, step):
        problems = []
        stored, counter, damaged = read_store(step["store"], self.experiment)
        problems += damaged
        want = {p[2]: p for p in self.points}
        for uid in sorted(set(stored) - set(want)):
            problems.append("record %d is stored and should not be" % uid)
        for uid in sorted(set(want) - set(stored)):
            problems.append("record %d is missing" % uid)
        for uid in sorted(set(want) & set(stored)):
            position, colour, raw = stored[uid]
            data, want_colour, _, want_raw = want[uid]
            expected = data / self.voxel
            if colour != want_colour:
                problems.append("record %d has colour %d, expected %d" % (uid, colour, want_colour))
            if want_raw is not None and raw != want_raw:
                problems.append("record %d moved from %s to %s" % (uid, want_raw.hex(), raw.hex()))
            # What is stored now is what a later recolouring must keep.
            want[uid][3] = raw
            error = np.abs(position - expected)
            if np.any(error > TOLERANCE * np.maximum(1.0, np.abs(expected))):
                problems.append("record %d at %s, expected %s" % (uid, position, expected))
        want_counter = self.next_id if self.counter_stored else None
        if counter != want_counter:
            problems.append("countUniqueID %s, expected %s" % (counter, want_counter))
        if "pending" in step:
            got = [vector(p) for p in step["pending"]]
            if len(got) != len(self.pending) or any(
                    np.any(np.abs(a - b) > TOLERANCE * np.maximum(1.0, np.abs(b))) for a, b in zip(got, self.pending)):
                problems.append("pending %s, expected %s" % ([list(p) for p in got], [list(p) for p in self.pending]))
        for field, value in (("additions", self.additions), ("deletions", self.deletions)):
            if field in step and int(step[field]) != value:
                problems.append("%s %d, expected %d" % (field, int(step[field]), value))
        return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        request = json.load(handle)
    model = Model(request, Room(request))
    verdicts = []
    for step in request["steps"]:
        did = model.step(step)
        problems = []
        if step.get("expect") is not None and step["expect"] != did:
            problems.append("the step did %s, not %s" % (did, step["expect"]))
        problems += model.compare(step)
        verdicts.append({"name": step["name"], "ok": not problems, "why": "; ".join(problems)})
    print(json.dumps({"verdicts": verdicts}))


if __name__ == "__main__":
    main()
