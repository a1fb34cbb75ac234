#!/usr/bin/python3
"""Independent view of loading the measurements: the metadata database is
read and written with LevelDB's Python binding, every value is packed and
unpacked with struct and numpy from the stored layouts (little-endian, no
padding), and numpy's float32 arithmetic says what a load must give.

  load_oracle.py write DB LISTING
      stores what LISTING lists, one record a line (EXP an experiment name,
      numbers as decimal text):
        voxelsize x y z                    "voxelSize" = <3f
        count EXP distance|angle N         "EXP::numberOfMeasurements" or
                                           "EXP::numberOfAngles" = <i
        anchor EXP N A x y z [seg cum]     "EXP::distanceMeasurements::N::A"
        older EXP N A x y z [seg cum]      "EXP::measurements::N::A" = <5f
        angle EXP N vx vy vz ax ay az bx by bz [angle]
                                           "EXP::angleMeasurements::N"
        olderangle EXP N ... [angle]       "EXP::angles::N" = <10f
        label EXP distance|angle N x y z   the label position record = <3f
        raw KEYHEX VALUEHEX                any record
      ("nan", "inf" and "-inf" are numbers too)
  load_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB (dbsnapshot.py); with
      BEFORE, then what changed since
  load_oracle.py loaded DB EXP
      what loading experiment EXP of the store as it is must give, one line
      per measurement in list order:
        distance x y z seg cum  x y z seg cum ...    (project coordinates)
        angle vx vy vz ax ay az bx by bz angle
      followed by the label places, one line per measurement:
        dlabel x y z | dlabel default | alabel x y z | alabel default
  load_oracle.py check DB BEFORE EXP
      compares the store with what one load of experiment EXP must leave of
      the snapshot BEFORE (older records converted and deleted, a family
      that lost numbers closed up with its label positions, nothing else
      touched); prints "ok" or one line per difference (exit status 1)
  load_oracle.py checkmany MANIFEST
      the same for many stores at once, and the lists and label places
      that their managers reported (see checkmany below)
  load_oracle.py records DB EXP
      every record of experiment EXP, one a line, "KEY VALUEHEX"

The model follows what the user took: positions are stored in voxel units
and loaded multiplied by "voxelSize" (default (1, 1, 1)); a family is read
once by its prefix and grouped by number, numbers above the stored count
are not read (a count shorter than four bytes bounds nothing); a measurement's anchors are 1 to the number of its records
(a missing one is zeros); one with fewer than two anchors is left out; a
missing angle below the highest stored loads as zeros (a run of more than
1,024 missing numbers closes up instead); stored lengths and angles are
recomputed; a value too short for its layout is damaged (read as missing,
kept as it is); an empty value is no record at all.
"""
import json
import os
import re
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db, write_listing  # noqa: E402

# Positions that are not numbers are part of what is modelled.
numpy.seterr(all="ignore")

F4 = numpy.float32
DEGREES = F4(57.295784)
LABEL_OFFSET = numpy.array([0.0, 0.0, -0.012], dtype=F4)
LONGEST_ANGLE_GAP = 1024
COUNTS = {"distance": "numberOfMeasurements", "angle": "numberOfAngles"}
LABELS = {"distance": "measurementsLabelPos", "angle": "angleMeasurementsLabelPos"}
ANCHOR_SIZE = 20
ANGLE_SIZE = 40


def floats(words):
    return [float(w) for w in words]


def pack(values):
    return numpy.array(values, dtype="<f4").tobytes()


def unpack(value, count):
    return numpy.frombuffer(value[: 4 * count], dtype="<f4").astype(F4)


def g(value):
    return "%.9g" % value


def full(exp, name):
    return ("%s::%s" % (exp, name)).encode("utf-8")


# ---------------------------------------------------------------------------
# Writing fixtures


def put(db, w):
    kind = w[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", pack(floats(w[1:4])))
    elif kind == "count":
        db.put(full(w[1], COUNTS[w[2]]), struct.pack("<i", int(w[3])))
    elif kind in ("anchor", "older"):
        family = "distanceMeasurements" if kind == "anchor" else "measurements"
        values = floats(w[4:7]) + (floats(w[7:9]) if len(w) > 7 else [0.0, 0.0])
        db.put(full(w[1], "%s::%s::%s" % (family, w[2], w[3])), pack(values))
    elif kind in ("angle", "olderangle"):
        family = "angleMeasurements" if kind == "angle" else "angles"
        values = floats(w[3:12]) + (floats(w[12:13]) if len(w) > 12 else [0.0])
        db.put(full(w[1], "%s::%s" % (family, w[2])), pack(values))
    elif kind == "label":
        db.put(full(w[1], "%s::%s" % (LABELS[w[2]], w[3])), pack(floats(w[4:7])))
    elif kind == "raw":
        # Key and value both in hex.
        db.put(bytes.fromhex(w[1]), bytes.fromhex(w[2]) if len(w) > 2 else b"")
    else:
        return False
    return True


def write(db_path, listing):
    write_listing(db_path, listing, put, encoding="utf-8")
    return 0


# ---------------------------------------------------------------------------
# The model of one load


def number(text):
    """A whole decimal number of at least 1 that fits an int, else None."""
    if not re.fullmatch(rb"-?[0-9]+", text):
        return None
    n = int(text)
    return n if 1 <= n <= 2**31 - 1 else None


def count_of(store, key):
    """A missing count is 0; one shorter than four bytes bounds nothing."""
    value = store.get(key)
    if value is None:
        return 0
    if len(value) < 4:
        return 2**31 - 1
    return struct.unpack("<i", value[:4])[0]


def voxel_size(store):
    value = store.get(b"voxelSize")
    if value is None or len(value) < 12:
        return numpy.ones(3, dtype=F4)
    v = unpack(value, 3)
    if not numpy.all(numpy.isfinite(v)) or numpy.any(v <= 0):
        return numpy.ones(3, dtype=F4)
    return v


def family(store, prefix):
    """(tail, value) of every record under the prefix, in key order."""
    return [(k[len(prefix):], store[k]) for k in sorted(store) if k.startswith(prefix)]


def convert(store, exp, v):
    """The older families into the current ones; returns the new store."""
    out = dict(store)
    limit = max(count_of(store, full(exp, COUNTS["distance"])), 0)
    older = full(exp, "measurements::")
    for tail, value in family(store, older):
        if 0 < len(value) < ANCHOR_SIZE:
            continue  # damaged: kept as it is
        del out[older + tail]
        head = tail.split(b"::", 1)
        n = number(head[0]) if len(head) == 2 else None
        if value and n is not None and n <= limit:
            a = unpack(value, 5).copy()
            a[:3] = a[:3] / v
            out[full(exp, "distanceMeasurements::") + tail] = a.tobytes()
    older = full(exp, "angles::")
    for tail, value in family(store, older):
        if 0 < len(value) < ANGLE_SIZE:
            continue
        del out[older + tail]
        if value:
            a = unpack(value, 10).copy()
            a[:9] = (a[:9].reshape(3, 3) / v).reshape(9)
            out[full(exp, "angleMeasurements::") + tail] = a.tobytes()
    return out


def length(a, b):
    d = (b - a).astype(F4)
    return numpy.sqrt(F4(F4(d[0] * d[0]) + F4(d[1] * d[1])) + F4(d[2] * d[2]))


def normalize(x):
    with numpy.errstate(all="ignore"):
        squared = F4(F4(x[0] * x[0]) + F4(x[1] * x[1])) + F4(x[2] * x[2])
        return (x * (F4(1) / numpy.sqrt(squared))).astype(F4)


def compute_angle(ref1, vertex, ref2):
    with numpy.errstate(all="ignore"):
        u = normalize(ref1 - vertex)
        w = normalize(ref2 - vertex)
        cosine = F4(F4(u[0] * w[0]) + F4(u[1] * w[1])) + F4(u[2] * w[2])
        if cosine > 1:
            cosine = F4(1)
        if cosine < -1:
            cosine = F4(-1)
        return F4(numpy.arccos(cosine) * DEGREES)


def read_labels(store, exp, kind, v):
    """number -> (key, bytes, place or None)."""
    labels = {}
    prefix = full(exp, LABELS[kind] + "::")
    for tail, value in family(store, prefix):
        n = number(tail)
        if not value or n is None:
            continue
        place = None
        if len(value) >= 12:
            stored = unpack(value, 3)
            if not numpy.all(stored == 0):
                place = (stored * v).astype(F4)
        labels[n] = (prefix + tail, value, place)
    return labels


def load(store, exp):
    """(distances, angles, distance label places, angle label places, the
    store after the load)."""
    v = voxel_size(store)
    store = convert(store, exp, v)
    out = dict(store)

    # Distances
    count = count_of(store, full(exp, COUNTS["distance"]))
    prefix = full(exp, "distanceMeasurements::")
    records = {}   # number -> how many records
    anchors = {}   # number -> anchor number -> (key, bytes)
    for tail, value in family(store, prefix):
        if not value:
            continue
        head = tail.split(b"::", 1)
        n = number(head[0]) if len(head) == 2 else None
        if n is None or n > count:
            continue
        records[n] = records.get(n, 0) + 1
        a = number(head[1])
        if a is not None:
            anchors.setdefault(n, {})[a] = (prefix + tail, value)
    labels = read_labels(store, exp, "distance", v)
    highest = max(records) if records else 0
    left_out = len(records) < highest
    distances, distance_labels, read, moved = [], [], [], []
    for n in sorted(records):
        c = records[n]
        measurement, raws = [], []
        for j in range(1, c + 1):
            key, value = anchors.get(n, {}).get(j, (None, bytes(ANCHOR_SIZE)))
            if key is not None:
                read.append(key)
            p = unpack(value, 3) if len(value) >= ANCHOR_SIZE else numpy.zeros(3, dtype=F4)
            p = (p * v).astype(F4)
            if not measurement:
                seg = cum = F4(0)
            else:
                seg = length(measurement[-1][0], p)
                cum = F4(measurement[-1][2] + seg)
            measurement.append((p, seg, cum))
            raws.append(value)
        if len(measurement) < 2:
            left_out = True
            continue
        distances.append(measurement)
        distance_labels.append(labels[n][2] if n in labels else None)
        to = len(distances)
        for j, value in enumerate(raws, 1):
            moved.append((full(exp, "distanceMeasurements::%d::%d" % (to, j)), value))
        if n in labels:
            moved.append((full(exp, "%s::%d" % (LABELS["distance"], to)), labels[n][1]))
    if left_out:
        read += [key for n, (key, _, _) in labels.items() if n <= highest]
        for key in read:
            out.pop(key, None)
        for key, value in moved:
            out[key] = value
        out[full(exp, COUNTS["distance"])] = struct.pack("<i", len(distances))

    # Angles
    count = count_of(store, full(exp, COUNTS["angle"]))
    prefix = full(exp, "angleMeasurements::")
    found = {}
    for tail, value in family(store, prefix):
        n = number(tail)
        if value and n is not None and n <= count:
            found[n] = (prefix + tail, value)
    labels = read_labels(store, exp, "angle", v)
    angles, angle_labels, read, moved = [], [], [], []
    closed_up = False

    def append(value, n):
        a = unpack(value, 10) if len(value) >= ANGLE_SIZE else numpy.zeros(10, dtype=F4)
        vertex, ref1, ref2 = ((a[3 * i: 3 * i + 3] * v).astype(F4) for i in range(3))
        angles.append((vertex, ref1, ref2, compute_angle(ref1, vertex, ref2)))
        angle_labels.append(labels[n][2] if n in labels else None)
        to = len(angles)
        moved.append((full(exp, "angleMeasurements::%d" % to), value))
        if n in labels:
            moved.append((full(exp, "%s::%d" % (LABELS["angle"], to)), labels[n][1]))

    previous = 0
    for n in sorted(found):
        if n - previous - 1 > LONGEST_ANGLE_GAP:
            closed_up = True
        else:
            for gap in range(previous + 1, n):
                append(bytes(ANGLE_SIZE), gap)
        previous = n
        read.append(found[n][0])
        append(found[n][1], n)
    if closed_up:
        read += [key for n, (key, _, _) in labels.items() if n <= previous]
        for key in read:
            out.pop(key, None)
        for key, value in moved:
            out[key] = value
        out[full(exp, COUNTS["angle"])] = struct.pack("<i", len(angles))
    return distances, angles, distance_labels, angle_labels, out


# ---------------------------------------------------------------------------
# Commands


def read_db(db_path):
    db = open_db(db_path)
    store = dict(db.iterator())
    db.close()
    return store


def words(vector):
    return " ".join(g(x) for x in vector)


def loaded(db_path, exp):
    distances, angles, distance_labels, angle_labels, _ = load(read_db(db_path), exp)
    for measurement in distances:
        print("distance " + "  ".join("%s %s %s" % (words(p), g(seg), g(cum)) for p, seg, cum in measurement))
    for vertex, ref1, ref2, angle in angles:
        print("angle %s %s %s %s" % (words(vertex), words(ref1), words(ref2), g(angle)))
    for place in distance_labels:
        print("dlabel " + ("default" if place is None else words(place)))
    for place in angle_labels:
        print("alabel " + ("default" if place is None else words(place)))
    return 0


def registry(key):
    return key.startswith(b"::dirs::") or key == b"currentExp"


def check(db_path, before_path, exp):
    with open(before_path) as f:
        before = {bytes.fromhex(k): bytes.fromhex(v) for k, v in json.load(f).items()}
    expected = load(before, exp)[4]
    stored = read_db(db_path)
    problems = []
    for key in sorted(set(stored) | set(expected)):
        if registry(key):
            continue
        name = key.decode("latin-1")
        if key not in stored:
            problems.append("missing %s = %s" % (name, expected[key].hex()))
        elif key not in expected:
            problems.append("unexpected %s = %s" % (name, stored[key].hex()))
        elif stored[key] != expected[key]:
            problems.append("%s holds %s, expected %s" % (name, stored[key].hex(), expected[key].hex()))
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


def close(a, b, ulps=4):
    a, b = F4(a), F4(b)
    if numpy.isnan(a) or numpy.isnan(b):
        return bool(numpy.isnan(a) and numpy.isnan(b))
    if numpy.isinf(a) or numpy.isinf(b):
        return bool(a == b)

    def ordered(x):
        bits = int(numpy.array(x, dtype=F4).view(numpy.int32))
        return -(bits & 0x7FFFFFFF) if bits < 0 else bits

    return abs(ordered(a) - ordered(b)) <= ulps


def expected_rows(exp_store, exp):
    """The rows a manager with labels must report after loading."""
    distances, angles, distance_labels, angle_labels, _ = load(exp_store, exp)
    rows = []
    for measurement in distances:
        rows.append(("distance", [x for p, seg, cum in measurement for x in list(p) + [seg, cum]]))
    for vertex, ref1, ref2, angle in angles:
        rows.append(("angle", list(vertex) + list(ref1) + list(ref2) + [angle]))
    for measurement, place in zip(distances, distance_labels):
        rows.append(("dlabel", list(place if place is not None else (measurement[-1][0] + LABEL_OFFSET).astype(F4))))
    for angle, place in zip(angles, angle_labels):
        rows.append(("alabel", list(place if place is not None else (angle[0] + LABEL_OFFSET).astype(F4))))
    return rows


def checkmany(manifest):
    """MANIFEST lines "FOLDER BEFORE EXP OUTCOME CASE": the store in FOLDER
    was loaded once from the snapshot BEFORE by a manager with labels, which
    reported OUTCOME (lines as "loaded" prints them, the labels' places
    always given)."""
    problems = []
    with open(manifest, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split(" ", 4) for line in f if line.strip()]
    for folder, before_path, exp, outcome, case in rows:
        with open(before_path) as f:
            before = {bytes.fromhex(k): bytes.fromhex(v) for k, v in json.load(f).items()}
        expected_store = load(before, exp)[4]
        stored = read_db(folder)
        for key in sorted(set(stored) | set(expected_store)):
            if registry(key):
                continue
            if stored.get(key) != expected_store.get(key):
                problems.append("%s: %s holds %s, expected %s" % (
                    case, key.decode("latin-1"), stored[key].hex() if key in stored else "nothing",
                    expected_store[key].hex() if key in expected_store else "nothing"))
        expected = expected_rows(before, exp)
        with open(outcome, encoding="utf-8") as f:
            actual = [(w[0], [float(x) for x in w[1:]]) for w in (line.split() for line in f) if w]
        if len(actual) != len(expected):
            problems.append("%s: %d rows loaded, expected %d" % (case, len(actual), len(expected)))
        for (kind, numbers), (want_kind, want) in zip(actual, expected):
            if kind != want_kind or len(numbers) != len(want) or not all(map(close, numbers, want)):
                problems.append("%s: %s %s, expected %s %s" % (case, kind, words(numbers), want_kind, words(want)))
    print("\n".join(problems) if problems else "ok")
    return 1 if problems else 0


def records(db_path, exp):
    prefix = (exp + "::").encode("utf-8")
    for key, value in sorted(read_db(db_path).items()):
        if key.startswith(prefix):
            print(key.decode("latin-1"), value.hex())
    return 0


def main():
    command, db_path = sys.argv[1], sys.argv[2]
    if command == "write":
        return write(db_path, sys.argv[3])
    if command == "snapshot":
        snapshot(db_path, sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
        return 0
    if command == "loaded":
        return loaded(db_path, sys.argv[3])
    if command == "check":
        return check(db_path, sys.argv[3], sys.argv[4])
    if command == "checkmany":
        return checkmany(db_path)
    if command == "records":
        return records(db_path, sys.argv[3])
    raise SystemExit("unknown command %r" % command)


if __name__ == "__main__":
    sys.exit(main())
