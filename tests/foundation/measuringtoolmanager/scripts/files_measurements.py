#!/usr/bin/python3
"""Independent view of the measurement files: exports are read with Python's
csv and json modules and compared with a numpy float32 model of the stored
records (read with LevelDB's Python binding and struct) converted into the
file's frame; import fixtures are written with csv.writer and json.dump,
and the records an import must leave are worked out from them in float32.

FRAME is "vx,vy,vz,sx,sy,sz,origin,units": voxel size, volume size in
voxels, origin 0 centre / 1 bottom-left corner, units 0 voxels / 1
physical.

  files_measurements.py export-csv FILE DB EXP FRAME
  files_measurements.py export-json FILE DB EXP FRAME
      checks the export FILE against the measurements of experiment EXP
      of the closed database DB (numbered 1 to the count, as the load
      gives them); prints "ok" or the differences
  files_measurements.py fixture-csv OUT LINEEND SEED EXPECT VX,VY,VZ [overflow]
      writes a CSV import of random measurements with csv.writer (LINEEND
      "lf" or "crlf"), numbers in several spellings, a line of four
      numbers, pieces without a number, empty lines; EXPECT gets the
      records the import must store with that voxel size; prints "ok N",
      N the pieces without a number. With "overflow" a last line holds
      1e999 and no EXPECT is written
  files_measurements.py expect-csv FILE EXPECT VX,VY,VZ
      EXPECT for any CSV FILE, as fixture-csv writes it; prints "ok N"
  files_measurements.py fixture-json OUT FRAME SEED EXPECT
      writes a JSON import with json.dump: measurements with and without
      anchors, missing members, lengths and angles that lie; EXPECT gets
      the records it must store (points from FRAME into centre voxels)
  files_measurements.py stored DB EXP EXPECT
      compares the measurement records of EXP with EXPECT: the distance
      records and count always, the angle records and count when EXPECT
      has them; no label position of a replaced kind may remain
  files_measurements.py cuts FIXTURE KIND OUTDIR COUNT
      writes COUNT prefixes of FIXTURE (KIND csv or json) and, in
      OUTDIR/expect.txt, one line "NAME MEASUREMENTS ANCHORS ANGLES" per
      cut from this model of the import (-1 -1 -1: refused)
"""
import csv
import io
import json
import math
import os
import random
import re
import struct
import sys

import numpy as np
import plyvel

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from managerfiles import line_end_problems  # noqa: E402

F = np.float32
VEC3 = struct.Struct("<3f")
ANCHOR = struct.Struct("<5f")
ANGLE = struct.Struct("<10f")
INT = struct.Struct("<i")
DEGREES = F(57.295784)
HEADER = "x1,y1,z1,...,xn,yn,zn"


# ---------------------------------------------------------------------------
# float32 models


def parse_frame(text):
    v = [float(s) for s in text.split(",")]
    return {"voxel": np.array(v[0:3], dtype=F), "half": np.array(v[3:6], dtype=F) * F(0.5),
            "origin": int(v[6]), "units": int(v[7])}


def to_frame(p, fr):
    """A project position (centre, physical) in the file's frame."""
    if fr["units"] == 0:
        q = p / fr["voxel"]
        return fr["half"] + q if fr["origin"] == 1 else q
    return p + fr["half"] * fr["voxel"] if fr["origin"] == 1 else p


def from_frame(p, fr):
    """A file position in the frame as stored (centre, voxels)."""
    if fr["units"] == 1:
        q = p / fr["voxel"]
        return q - fr["half"] if fr["origin"] == 1 else q
    return p - fr["half"] if fr["origin"] == 1 else p


def length(d):
    d = d.astype(F)
    return np.sqrt(F(d[0] * d[0] + d[1] * d[1]) + F(d[2] * d[2]))


def lengths(points):
    """float32 segment and cumulative lengths along points."""
    out = []
    total = F(0)
    for i, p in enumerate(points):
        seg = F(0) if i == 0 else F(length(p - points[i - 1]))
        total = F(total + seg)
        out.append((seg, total))
    return out


def angle(ref1, vertex, ref2):
    u = ref1 - vertex
    v = ref2 - vertex
    lu = np.sqrt(F(F(u[0] * u[0] + u[1] * u[1]) + u[2] * u[2]))
    lv = np.sqrt(F(F(v[0] * v[0] + v[1] * v[1]) + v[2] * v[2]))
    with np.errstate(all="ignore"):
        u = u * (F(1) / lu)
        v = v * (F(1) / lv)
        c = F(F(u[0] * v[0] + u[1] * v[1]) + u[2] * v[2])
        if not np.isnan(c):
            c = F(min(max(c, F(-1)), F(1)))
        return F(np.arccos(c) * DEGREES)


def close(a, b, ulps=2, absolute=0.0):
    a, b = F(a), F(b)
    if np.isnan(a) or np.isnan(b):
        return bool(np.isnan(a) and np.isnan(b))
    scale = max(abs(float(a)), abs(float(b)), 1e-30)
    ulp = float(np.spacing(F(scale)))
    return abs(float(a) - float(b)) <= ulps * ulp + absolute


# ---------------------------------------------------------------------------
# The store


def raw_records(db_path, exp):
    db = plyvel.DB(db_path)
    try:
        prefix = (exp + "::").encode()
        records = {k[len(prefix):].decode(): v for k, v in db.iterator(prefix=prefix)}
        voxel = db.get(b"voxelSize")
    finally:
        db.close()
    vs = np.array(VEC3.unpack(voxel), dtype=F) if voxel is not None and len(voxel) == 12 else np.ones(3, dtype=F)
    return records, vs


def count_of(records, key):
    v = records.get(key)
    return INT.unpack(v)[0] if v is not None and len(v) == 4 else 0


def loaded(db_path, exp):
    """The manager's lists after the load, for stores that number their
    measurements 1 to the count, each of two anchors or more."""
    records, vs = raw_records(db_path, exp)
    distances = []
    for n in range(1, count_of(records, "numberOfMeasurements") + 1):
        points = []
        j = 1
        while "distanceMeasurements::%d::%d" % (n, j) in records:
            x, y, z, _, _ = ANCHOR.unpack(records["distanceMeasurements::%d::%d" % (n, j)])
            points.append(np.array([x, y, z], dtype=F) * vs)
            j += 1
        distances.append(points)
    angles = []
    for k in range(1, count_of(records, "numberOfAngles") + 1):
        v = np.array(ANGLE.unpack(records["angleMeasurements::%d" % k]), dtype=F)
        angles.append((v[0:3] * vs, v[3:6] * vs, v[6:9] * vs))
    return distances, angles


# ---------------------------------------------------------------------------
# Exports


def export_csv(path, db_path, exp, frame):
    fr = parse_frame(frame)
    distances, _ = loaded(db_path, exp)
    with open(path, "rb") as f:
        data = f.read()
    problems = line_end_problems(data)
    text = data.decode("ascii")
    rows = list(csv.reader(io.StringIO(text, newline="")))
    if not rows or rows[0] != HEADER.split(","):
        problems.append("header %r" % (rows[0] if rows else None))
    if not text.startswith(HEADER + "\n"):
        problems.append("the header line is not exactly %r" % HEADER)
    body = rows[1:]
    if len(body) != len(distances):
        problems.append("%d lines for %d measurements" % (len(body), len(distances)))
    for i, (row, points) in enumerate(zip(body, distances)):
        expected = []
        for p in points:
            expected += ["%f" % float(c) for c in to_frame(p, fr)]
        if row != expected:
            problems.append("line %d: %s, not %s" % (i + 2, ",".join(row), ",".join(expected)))
    print("ok" if not problems else "\n".join(problems[:10]))


def export_json(path, db_path, exp, frame):
    fr = parse_frame(frame)
    distances, angles = loaded(db_path, exp)
    with open(path, "rb") as f:
        text = f.read().decode("utf-8")
    doc = json.loads(text)
    problems = []

    def point_is(got, p, where):
        if not isinstance(got, dict) or sorted(got) != ["x", "y", "z"]:
            problems.append("%s: %r" % (where, got))
            return
        for axis, c in zip("xyz", p):
            if got[axis] != float(c):
                problems.append("%s.%s: %r, not %r" % (where, axis, got[axis], float(c)))

    if not isinstance(doc, dict) or sorted(doc) != ["angles", "measurements"]:
        print("the members are %r" % (sorted(doc) if isinstance(doc, dict) else doc))
        return
    # The styled writer: keys ascending, three spaces of indentation.
    if not (text.find('"angles"') < text.find('"measurements"') and '\n   "angles" : ' in text):
        problems.append("not the styled form with keys in order")
    got = doc["measurements"]
    if not distances:
        if got is not None:
            problems.append("measurements %r, not null" % (got,))
    elif not isinstance(got, list) or len(got) != len(distances):
        problems.append("measurements: %r" % (got,))
    else:
        for i, (entry, points) in enumerate(zip(got, distances)):
            where = "measurements[%d]" % i
            if sorted(entry) != ["anchors", "length"]:
                problems.append("%s members %r" % (where, sorted(entry)))
                continue
            converted = [to_frame(p, fr) for p in points]
            anchors = entry["anchors"]
            if not converted:
                if anchors is not None:
                    problems.append("%s.anchors %r, not null" % (where, anchors))
            elif not isinstance(anchors, list) or len(anchors) != len(converted):
                problems.append("%s.anchors %r" % (where, anchors))
            else:
                for j, (a, p) in enumerate(zip(anchors, converted)):
                    point_is(a, p, "%s.anchors[%d]" % (where, j))
            want = lengths(converted)[-1][1] if converted else F(0)
            if not close(entry["length"], want, 1):
                problems.append("%s.length %r, not %r" % (where, entry["length"], float(want)))
    got = doc["angles"]
    if not angles:
        if got is not None:
            problems.append("angles %r, not null" % (got,))
    elif not isinstance(got, list) or len(got) != len(angles):
        problems.append("angles: %r" % (got,))
    else:
        for k, (entry, (vertex, ref1, ref2)) in enumerate(zip(got, angles)):
            where = "angles[%d]" % k
            if sorted(entry) != ["angle", "position", "ref1", "ref2"]:
                problems.append("%s members %r" % (where, sorted(entry)))
                continue
            v, a, b = to_frame(vertex, fr), to_frame(ref1, fr), to_frame(ref2, fr)
            point_is(entry["position"], v, where + ".position")
            point_is(entry["ref1"], a, where + ".ref1")
            point_is(entry["ref2"], b, where + ".ref2")
            want = angle(a, v, b)
            if not close(entry["angle"], want, 4, 1e-4):
                problems.append("%s.angle %r, not %r" % (where, entry["angle"], float(want)))
    print("ok" if not problems else "\n".join(problems[:10]))


# ---------------------------------------------------------------------------
# Import fixtures

NUMBER = re.compile(r"[ \t\n\v\f\r]*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?")


def atof(piece):
    """atof's value of a piece as a double (0 without a number) and whether
    it had one."""
    m = NUMBER.match(piece)
    if not m:
        return 0.0, False
    return float(m.group(0)), True


def spell(rng, value):
    """One of the ways a number is written in a file."""
    way = rng.randrange(6)
    if way == 0:
        return "%f" % value
    if way == 1:
        return repr(value)
    if way == 2:
        return "%.6e" % value
    if way == 3:
        return " %g" % value
    if way == 4:
        return ("+%.3f" % value) if value >= 0 else "%.3f" % value
    return "%.9g " % value


def model_csv_lines(text):
    """The measurements the import makes of a CSV text, in project
    coordinates, and the number of pieces without a number."""
    pieces = text.split("\n")[1:]
    out = []
    nonnumeric = 0
    for piece in pieces:
        line = piece.strip(" \t\r\n\v\f")
        points = []
        if line:
            values = []
            for field in line.split(","):
                d, numeric = atof(field)
                if not numeric:
                    nonnumeric += 1
                with np.errstate(over="ignore"):
                    v = F(d)
                if not np.isfinite(v):
                    return None, nonnumeric
                values.append(v)
            for i in range(0, len(values) - 2, 3):
                points.append(np.array(values[i:i + 3], dtype=F))
        out.append(points)
    return out, nonnumeric


def distance_records(distances, vs, in_voxels):
    """{key: (x, y, z, seg, cum)}; lengths along the points as given, the
    positions divided by vs unless they are voxels already."""
    records = {}
    for n, points in enumerate(distances, 1):
        for j, ((seg, cum), p) in enumerate(zip(lengths(points), points), 1):
            q = p if in_voxels else p / vs
            records["distanceMeasurements::%d::%d" % (n, j)] = [float(q[0]), float(q[1]), float(q[2]),
                                                                 float(seg), float(cum)]
    return records


def fixture_csv(out, lineend, seed, expect, voxel, overflow=""):
    rng = random.Random(int(seed))
    vs = np.array([float(s) for s in voxel.split(",")], dtype=F)
    buffer = io.StringIO(newline="")
    writer = csv.writer(buffer, lineterminator="\r\n" if lineend == "crlf" else "\n")
    writer.writerow(HEADER.split(","))
    for i in range(12):
        anchors = rng.choice([0, 1, 2, 3, 5])
        row = []
        for _ in range(anchors * 3):
            row.append(spell(rng, round(rng.uniform(-300.0, 300.0), rng.randrange(1, 7))))
        if i == 3:
            row.append("12.5")  # a fourth number completes no anchor
        if i == 5 and row:
            row[1] = "abc"  # no number: 0
        if i == 7 and len(row) >= 3:
            row[2] = ""  # an empty piece: 0
        if i == 8 and row:
            row[0] = "7.25mm"  # atof reads the number before the unit
        writer.writerow(row)
    # White space around a line is trimmed.
    lines = buffer.getvalue().split("\n")
    lines[2] = "  \t" + lines[2]
    text = "\n".join(lines)
    if overflow == "overflow":
        text += "4,5,1e999,7,8,9\n"
    with open(out, "w", newline="") as f:
        f.write(text)
    if overflow != "overflow":
        print("ok %d" % write_csv_expectation(text, vs, expect))
    else:
        print("ok")


def write_csv_expectation(text, vs, expect):
    distances, nonnumeric = model_csv_lines(text)
    with open(expect, "w") as f:
        json.dump({"distances": distance_records(distances, vs, False), "count": len(distances),
                   "nonnumeric": nonnumeric}, f)
    return nonnumeric


def expect_csv(path, expect, voxel):
    with open(path, "rb") as f:
        text = f.read().decode("ascii")
    vs = np.array([float(s) for s in voxel.split(",")], dtype=F)
    print("ok %d" % write_csv_expectation(text, vs, expect))


def fixture_json(out, frame, seed, expect):
    rng = random.Random(int(seed))
    fr = parse_frame(frame)

    def coordinate():
        if rng.randrange(5) == 0:
            return rng.randrange(-40, 40)  # a JSON integer
        return round(rng.uniform(-40.0, 40.0), rng.randrange(1, 9))

    def point():
        return {"x": coordinate(), "y": coordinate(), "z": coordinate()}

    measurements = []
    for i in range(9):
        entry = {"anchors": [point() for _ in range(rng.choice([2, 3, 4]))], "length": 1234.5}
        if i == 2:
            entry["anchors"] = []
        if i == 4:
            del entry["anchors"]
        if i == 6:
            del entry["anchors"][0]["y"]  # a missing coordinate reads 0
        measurements.append(entry)
    angles = [{"position": point(), "ref1": point(), "ref2": point(), "angle": 10} for _ in range(4)]
    # A right angle in the file's frame, whose "angle" says 10.
    angles.append({"position": {"x": 1, "y": 1, "z": 1}, "ref1": {"x": 4, "y": 1, "z": 1},
                   "ref2": {"x": 1, "y": 1, "z": -2}, "angle": 10})
    angles.append({"position": point(), "ref2": point()})  # ref1 missing: (0, 0, 0)
    with open(out, "w") as f:
        json.dump({"angles": angles, "measurements": measurements}, f, indent=2)

    def stored(p):
        return from_frame(np.array([F(p.get(a, 0)) for a in "xyz"], dtype=F), fr)

    distances = [[stored(p) for p in e.get("anchors", [])] for e in measurements]
    angle_records = {}
    for k, e in enumerate(angles, 1):
        v, a, b = (stored(e.get(m, {})) for m in ("position", "ref1", "ref2"))
        angle_records["angleMeasurements::%d" % k] = [float(c) for c in list(v) + list(a) + list(b)] + [
            float(angle(a, v, b))]
    with open(expect, "w") as f:
        json.dump({"distances": distance_records(distances, None, True), "count": len(distances),
                   "angles": angle_records, "angleCount": len(angles)}, f)
    print("ok")


def stored(db_path, exp, expect):
    with open(expect) as f:
        want = json.load(f)
    records, _ = raw_records(db_path, exp)
    problems = []

    def family(prefix, size, fmt):
        got = {}
        for key, value in records.items():
            if key.startswith(prefix):
                got[key] = list(fmt.unpack(value)) if len(value) == size else "damaged"
        return got

    def compare(got, wanted, what, angle_last):
        if sorted(got) != sorted(wanted):
            extra = sorted(set(got) - set(wanted))[:3]
            missing = sorted(set(wanted) - set(got))[:3]
            problems.append("%s keys: extra %s, missing %s" % (what, extra, missing))
            return
        for key in sorted(wanted):
            g, w = got[key], wanted[key]
            if g == "damaged":
                problems.append("%s damaged" % key)
                continue
            for i, (a, b) in enumerate(zip(g, w)):
                last = angle_last and i == len(w) - 1
                if not close(a, b, 4 if last else 1, 1e-4 if last else 0.0):
                    problems.append("%s[%d]: %r, not %r" % (key, i, a, b))

    compare(family("distanceMeasurements::", 20, ANCHOR), want["distances"], "distance", False)
    if count_of(records, "numberOfMeasurements") != want["count"] or "numberOfMeasurements" not in records:
        problems.append("numberOfMeasurements %d, not %d" % (count_of(records, "numberOfMeasurements"), want["count"]))
    if any(k.startswith("measurementsLabelPos::") for k in records):
        problems.append("a measurementsLabelPos record remains")
    if "angles" in want:
        compare(family("angleMeasurements::", 40, ANGLE), want["angles"], "angle", True)
        if count_of(records, "numberOfAngles") != want["angleCount"] or "numberOfAngles" not in records:
            problems.append("numberOfAngles %d, not %d" % (count_of(records, "numberOfAngles"), want["angleCount"]))
        if any(k.startswith("angleMeasurementsLabelPos::") for k in records):
            problems.append("an angleMeasurementsLabelPos record remains")
    print("ok" if not problems else "\n".join(problems[:10]))


# ---------------------------------------------------------------------------
# Cut files


def model_json(text):
    try:
        doc = json.loads(text)
    except ValueError:
        return None
    if not isinstance(doc, dict):
        return None
    measurements = doc.get("measurements") or []
    angles = doc.get("angles") or []
    if not isinstance(measurements, list) or not isinstance(angles, list):
        return None
    anchors = 0
    for e in measurements:
        if e is None:
            continue
        if not isinstance(e, dict):
            return None
        a = e.get("anchors") or []
        if not isinstance(a, list):
            return None
        anchors += len(a)
    return len(measurements), anchors, len(angles)


def cuts(fixture_path, kind, outdir, count):
    with open(fixture_path, "rb") as f:
        data = f.read()
    count = int(count)
    lines = []
    for i in range(count):
        size = (len(data) * i) // (count - 1)
        name = "cut%04d" % i
        piece = data[:size]
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(piece)
        text = piece.decode("ascii")
        if kind == "json":
            model = model_json(text)
        else:
            distances, _ = model_csv_lines(text)
            model = None if distances is None else (len(distances), sum(len(d) for d in distances), 0)
        lines.append("%s %d %d %d" % ((name,) + (model if model is not None else (-1, -1, -1))))
    with open(os.path.join(outdir, "expect.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("ok")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    commands = {"export-csv": export_csv, "export-json": export_json, "fixture-csv": fixture_csv,
                "fixture-json": fixture_json, "expect-csv": expect_csv, "stored": stored, "cuts": cuts}
    if command not in commands:
        sys.exit("unknown command " + command)
    commands[command](*args)


if __name__ == "__main__":
    main()
