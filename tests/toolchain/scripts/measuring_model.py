#!/usr/bin/python3
"""What the measuring tool's Trigger releases should have stored, against
the project's metadata store as LevelDB's Python binding reads it (the
values unpacked by measuring_oracle.py's layouts).

  measuring_model.py place REQUEST
  measuring_model.py preview REQUEST
  measuring_model.py label REQUEST

REQUEST is a JSON object:
  voxelSize        the project's voxel size (stored positions are divided
                   by it, component by component)
  placement, world as placed_room.py reads them
  experiment       the store's experiment ("default")
  cases            each:
    name           what the case is
    angle          angle mode (three points make one angle)
    segments       "measureLineSegments": a distance ends at its second point
    plane          [nx, ny, nz, w] of the one cut plane the tool honours, or
                   null when "measureWithinCutplanes" is off; a point p (data
                   units) is refused when n.p + w |n|^2 < 0
    clicks         the controller at each release ({"position", "pose"})
    store          a copy of the closed store after the case's last release
                   and the finish of a distance
    labels         false: the label records are not the case's to check (a
                   drag moves an anchor, not its label); default true

The model works each tip from the pose and the placement alone (numpy,
float64, then float32), and knows the records a case leaves: a distance's
anchors (position / voxel size, the float32 segment from the previous
point and the float32 running sum), its label at the middle of its last two
points, an angle's record (vertex, first, third point / voxel size, and the
float32 angle of the stored points within 4 units in the last place of
numpy's, measuring_oracle.py's arithmetic), its label 0.012 below the
vertex; each label then 0.012 lower in the room. A distance of one point
stores nothing. Nothing else of a measurement may be stored.

Prints {"verdicts": [{"name", "ok", "why"}]}.

preview: what one frame draws for the measurement in progress, in the
room's coordinates. REQUEST holds placement and world as above, "dash",
"colour" (four ints) and "cases", each {"name", "angle", "placed" (the
controller at each placed point's release), "tip" (the controller now)}.
The tip's point comes first; a distance draws the line from its last point
to the tip, that point, then from the second-to-last point down to the
first the line to the next point and the point itself; an angle the line
from its first point (one placed) or its vertex (two placed) to the tip,
then with two the line from the first point to the vertex, and a label
0.01 below the vertex with the text "%.2f°" of numpy's float32 angle.
Every line is update_oracle.py's model of the two-tone line. Prints
{"cases": [{"lines": [[sx,sy,sz, ex,ey,ez, r,g,b,a], ...], "points":
[[x,y,z], ...], "billboard": [x,y,z] or null, "text": TEXT or null}]}.

label: where a stored distance's label stands in the room. REQUEST:
{"placement": 16 numbers column by column, "point": the last anchor (data
units), "drop": the room's drop}. Prints {"world": [x, y, z]}.
"""
import json
import os
import sys

import numpy as np
import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation",
                                "measuringtoolmanager", "scripts"))
from measuring_oracle import COUNTS, angle_of, layout_of, ulps  # noqa: E402
from placed_room import PlacedRoom, vector  # noqa: E402
from update_oracle import segments as two_tone  # noqa: E402

F32 = np.float32
LABEL_DROP = 0.012
ROOM_LABEL_OFFSET = np.array([0.0, 0.0, -0.012])
POSITION_TOLERANCE = 2e-5
LENGTH_TOLERANCE = 2e-5
ANGLE_ULPS = 4


class Room(PlacedRoom):
    def data_tip(self, click):
        world = self.world_tip(click)
        return np.linalg.solve(self.placement, np.append(world, 1.0))[:3]

    def room_of(self, d):
        return (self.placement @ np.append(d, 1.0))[:3]

    def label(self, point):
        """The label's place in data units: `point`, then the room's drop."""
        drop = np.linalg.solve(self.placement[:3, :3], ROOM_LABEL_OFFSET)
        return point + drop


def read_records(path, experiment):
    """{key without "EXP::": tuple of numbers} for the measurement families."""
    db = plyvel.DB(path, create_if_missing=False)
    prefix = (experiment + "::").encode()
    records = {}
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):].decode("latin-1")
        layout = layout_of(name)
        if layout is None:
            continue
        if len(value) != layout.size:
            records[name] = ("damaged", len(value))
        else:
            records[name] = layout.unpack(value)
    db.close()
    return records


def refused(plane, p):
    if plane is None:
        return False
    n = np.array(plane[:3], dtype=np.float64)
    return float(np.dot(n, p) + plane[3] * np.dot(n, n)) < 0.0


def expected_case(case, room, voxel):
    """{key: ("point", xyz) | ("anchor", xyz, seg, cum) | ("angle", vertex,
    ref1, ref2) | ("count", n)} of the case."""
    tips = [room.data_tip(c) for c in case["clicks"]]
    want = {}
    if case["angle"]:
        angles = [tips[i:i + 3] for i in range(0, len(tips) - 2, 3)]
        for n, (ref1, vertex, ref2) in enumerate(angles, 1):
            want["angleMeasurements::%d" % n] = ("angle", vertex / voxel, ref1 / voxel, ref2 / voxel)
            place = room.label(vertex - np.array([0.0, 0.0, LABEL_DROP]))
            want["angleMeasurementsLabelPos::%d" % n] = ("point", place / voxel)
        want[COUNTS["angle"]] = ("count", len(angles))
        return want
    kept = [p for p in tips if not refused(case["plane"], p)]
    limit = 2 if case["segments"] else len(kept)
    distances = []
    while len(kept) >= 1:
        distances.append(kept[:limit])
        kept = kept[limit:]
    distances = [d for d in distances if len(d) >= 2]
    for n, points in enumerate(distances, 1):
        cumulative = F32(0)
        previous = None
        for a, p in enumerate(points, 1):
            q = p.astype(F32)
            segment = F32(0) if previous is None else F32(np.sqrt(np.sum((q - previous) ** 2, dtype=F32)))
            cumulative = F32(cumulative + segment)
            want["distanceMeasurements::%d::%d" % (n, a)] = ("anchor", p / voxel, segment, cumulative)
            previous = q
        middle = (points[-2] + points[-1]) * 0.5
        want["measurementsLabelPos::%d" % n] = ("point", room.label(middle) / voxel)
    if distances:
        want[COUNTS["distance"]] = ("count", len(distances))
    return want


def near(got, want, tolerance):
    got = np.asarray(got, dtype=np.float64)
    want = np.asarray(want, dtype=np.float64)
    return bool(np.all(np.abs(got - want) <= tolerance * np.maximum(1.0, np.abs(want))))


def compare(case, room, voxel, experiment):
    problems = []
    stored = read_records(case["store"], experiment)
    want = expected_case(case, room, voxel)
    if not case.get("labels", True):
        for records in (stored, want):
            for key in [k for k in records if "LabelPos::" in k]:
                del records[key]
    # A count of zero left by clearing is no measurement.
    for key, value in list(stored.items()):
        if key in COUNTS.values() and value == (0,) and key not in want:
            del stored[key]
    for key in sorted(set(stored) - set(want)):
        problems.append("%s is stored and should not be: %s" % (key, stored[key]))
    for key in sorted(set(want) - set(stored)):
        problems.append("%s is missing" % key)
    for key in sorted(set(want) & set(stored)):
        got, expect = stored[key], want[key]
        if got[0] == "damaged":
            problems.append("%s holds %d bytes" % (key, got[1]))
            continue
        kind = expect[0]
        if kind == "count":
            if got[0] != expect[1]:
                problems.append("%s is %d, expected %d" % (key, got[0], expect[1]))
        elif kind == "point":
            if not near(got, expect[1], POSITION_TOLERANCE):
                problems.append("%s at %s, expected %s" % (key, list(got), list(expect[1])))
        elif kind == "anchor":
            if not near(got[0:3], expect[1], POSITION_TOLERANCE):
                problems.append("%s at %s, expected %s" % (key, list(got[0:3]), list(expect[1])))
            if abs(got[3] - float(expect[2])) > LENGTH_TOLERANCE:
                problems.append("%s segment %.9g, expected %.9g" % (key, got[3], expect[2]))
            if abs(got[4] - float(expect[3])) > LENGTH_TOLERANCE:
                problems.append("%s cumulative %.9g, expected %.9g" % (key, got[4], expect[3]))
        elif kind == "angle":
            vertex, ref1, ref2 = (np.array(got[i:i + 3], dtype=F32) for i in (0, 3, 6))
            for name, g, e in (("vertex", vertex, expect[1]), ("first", ref1, expect[2]), ("third", ref2, expect[3])):
                if not near(g, e, POSITION_TOLERANCE):
                    problems.append("%s %s at %s, expected %s" % (key, name, list(g), list(e)))
            numpy_angle = angle_of(ref1, vertex, ref2)
            if ulps(F32(got[9]), numpy_angle) > ANGLE_ULPS:
                problems.append("%s angle %.9g, numpy %.9g" % (key, got[9], numpy_angle))
            # The angle of the model's own points, to the stored points' precision.
            model_angle = angle_of(expect[2].astype(F32), expect[1].astype(F32), expect[3].astype(F32))
            if abs(float(got[9]) - float(model_angle)) > 1e-3:
                problems.append("%s angle %.9g, the model's %.9g" % (key, got[9], model_angle))
    return problems


def place(request):
    room = Room(request)
    voxel = vector(request["voxelSize"])
    experiment = request.get("experiment", "default")
    verdicts = []
    for case in request["cases"]:
        problems = compare(case, room, voxel, experiment)
        verdicts.append({"name": case["name"], "ok": not problems, "why": "; ".join(problems)})
    return {"verdicts": verdicts}


LABEL_BELOW = np.array([0.0, 0.0, 0.01])


def preview_case(case, room, dash, colour):
    data = [room.data_tip(c) for c in case["placed"]]
    tip_data = room.data_tip(case["tip"])
    tip = room.world_tip(case["tip"])
    lines, points = [], [list(map(float, tip))]
    billboard, text = None, None

    def line(a, b):
        for start, end, c in two_tone(a, b, dash, colour):
            lines.append([float(v) for v in start] + [float(v) for v in end] + [int(v) for v in c])

    if case["angle"]:
        first = room.room_of(data[0])
        if len(data) == 1:
            line(first, tip)
        else:
            vertex = room.room_of(data[1])
            line(vertex, tip)
            line(first, vertex)
            degrees = angle_of(data[0].astype(F32), data[1].astype(F32), tip_data.astype(F32))
            text = "%.2f\u00b0" % degrees
            billboard = [float(v) for v in vertex - LABEL_BELOW]
    else:
        world = [room.room_of(d) for d in data]
        line(world[-1], tip)
        points.append([float(v) for v in world[-1]])
        for i in range(len(world) - 2, -1, -1):
            line(world[i], world[i + 1])
            points.append([float(v) for v in world[i]])
    return {"lines": lines, "points": points, "billboard": billboard, "text": text}


def preview(request):
    room = Room(request)
    dash = float(request["dash"])
    colour = [int(c) for c in request["colour"]]
    return {"cases": [preview_case(case, room, dash, colour) for case in request["cases"]]}


def label(request):
    placement = np.array([float(v) for v in request["placement"]]).reshape(4, 4).T
    world = (placement @ np.append(vector(request["point"]), 1.0))[:3]
    world[2] -= float(request["drop"])
    return {"world": [float(v) for v in world]}


def main(argv):
    commands = {"place": place, "preview": preview, "label": label}
    if len(argv) != 3 or argv[1] not in commands:
        raise SystemExit("usage: measuring_model.py place|preview|label REQUEST")
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(commands[argv[1]](request)))


if __name__ == "__main__":
    main(sys.argv)
