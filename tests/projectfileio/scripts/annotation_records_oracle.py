#!/usr/bin/python3
"""Independent writer and view of the annotation records of a project: the
records are built with struct from the stored layouts (counting points,
tracking series, traces, measurements, skeletons, labels, regions, cut
planes, multivariate data), and a closed project's "<N>.vxm" is read with
zipfile and LevelDB's Python binding, every value decoded with struct; the
positions of imported counting points come from a numpy model of the
coordinate frame's conversion, written from its rules, not from the engine.

  annotation_records_oracle.py fixtures EXP OUT
      writes the fixture records of experiment EXP to OUT, one record after
      another as int32 key length, key, int32 value length, value
  annotation_records_oracle.py deleted ARCHIVE EXP KEEP FIXTURES
      after every deletion of EXP: no record of a deleted family is left,
      "countUniqueID", "numberOfMeasurements" and "numberOfAngles" are the
      four raw bytes of 0, "mvdName" and "mvdCount" are gone, and every
      record of experiment KEEP in the FIXTURES file is stored unchanged
  annotation_records_oracle.py countlists ARCHIVE EXP SPEC
      SPEC (JSON): "lists" of [x, y, z] points, "frame" {"origin", "units",
      "voxel", "size"}, "existing" [[id, colour, x, y, z]...], "damaged"
      (the ids of records that do not hold a whole point) and "counter"
      (what the experiment held before), "stop" (the list index at which the
      import stops, or null). The counting points, "countUniqueID",
      "m_count" and "m_countmap" of EXP must be what importing the lists
      gives: new ids continue after the counter and every stored id, so no
      stored record is replaced
  annotation_records_oracle.py labels ARCHIVE EXP SPEC
      SPEC (JSON): "stamped" the texts of the labels under 20-character UTC
      stamps in key order, "others" {relative key: text}: the label records
      of EXP must be exactly these, with distinct stamps of today
  annotation_records_oracle.py skeleton ARCHIVE EXP SPEC
      SPEC (JSON): "frame" as above, "vertices" [[id, type, x, y, z,
      radius]...] and "edges" [[parent, child]...] of a graph handed over
      whole: the skeleton records of EXP must be exactly its vertices, each
      converted from the frame to the centre and voxels (numpy float32),
      unvisited, and its edges
  annotation_records_oracle.py record ARCHIVE KEY KIND [VALUE]
      KIND string (VALUE the text), rawint (VALUE the int, exactly four
      bytes), hex (VALUE the bytes in hex), missing
  annotation_records_oracle.py dump ARCHIVE OUT
      every record, key and value in hex, sorted, one per line

Exit status 0 when everything matches; the differences are printed.
"""
import datetime
import json
import re
import struct
import sys

import numpy

from store_records_oracle import fail_list, load, s

DELETED_FAMILIES = ["countingPoints::", "multiTracking::", "tracking::", "distanceMeasurements::",
                    "measurementsLabelPos::", "angleMeasurements::", "swcVertices::", "edge::",
                    "sectionMapping::", "multivariateData::"]


def rawint(value):
    return struct.pack("<i", value)


def counting_point(x, y, z, colour, uid):
    return struct.pack("<3f2i", x, y, z, colour, uid)


def trace(name, points):
    """points: [(frame, x, y, z)]; uint32 frame and three float32 each."""
    body = b"".join(struct.pack("<I3f", f, x, y, z) for f, x, y, z in points)
    return s(name) + struct.pack("<i", len(points)) + body


def series(colour, positions):
    """colour: three int32; then a map of int32 frame to three floats."""
    body = b"".join(struct.pack("<i3f", f, *p) for f, p in sorted(positions.items()))
    return struct.pack("<3i", *colour) + struct.pack("<i", len(positions)) + body


def vertex(vid, x, y, z, radius, flag, kind):
    return struct.pack("<q3dfBi", vid, x, y, z, radius, flag, kind)


def fixture_records(exp):
    k = lambda key: (exp + "::" + key).encode()
    records = [
        # Counting points: three whole ones, one cut short, one empty.
        (k("countingPoints::0"), counting_point(1, 2, 3, 0, 0)),
        (k("countingPoints::1"), counting_point(4, 5, 6, 1, 1)),
        (k("countingPoints::7"), counting_point(7, 8, 9, 2, 7)),
        (k("countingPoints::8"), counting_point(0, 0, 0, 0, 8)[:10]),
        (k("countingPoints::9"), b""),
        (k("countUniqueID"), rawint(8)),
        # Tracking series: two, and one whose count lies.
        (k("multiTracking::0"), series((240, 0, 15), {0: (1, 2, 3), 3: (4, 5, 6)})),
        (k("multiTracking::1"), series((0, 255, 0), {})),
        (k("multiTracking::2"), struct.pack("<3ii", 1, 2, 3, 50)),
        # Traces of 4 and 6 frames; one whose count exceeds its bytes, one
        # cut inside its name, and an empty one.
        (k("tracking::Green"), trace("Green", [(f, f, 2 * f, 3 * f) for f in (0, 1, 2, 5)])),
        (k("tracking::Red"), trace("Red", [(f, 1, 1, 1) for f in range(10, 16)])),
        (k("tracking::Blue"), s("Blue") + struct.pack("<i", 1000) + struct.pack("<I3f", 0, 0, 0, 0)),
        (k("tracking::Cyan"), s("Cyan")[:6]),
        (k("tracking::Violet"), b""),
        # Measurements: 2 angles and 3 distances.
        (k("numberOfAngles"), rawint(2)),
        (k("numberOfMeasurements"), rawint(3)),
        (k("distanceMeasurements::0"), struct.pack("<i", 0)),
        (k("angleMeasurements::0"), struct.pack("<i", 0)),
        (k("measurementsLabelPos::0"), struct.pack("<3f", 1, 2, 3)),
        # Skeleton: three vertices, one cut short; edges and a mapping.
        (k("swcVertices::1"), vertex(1, 0.5, 1.5, 2.5, 1.0, 0, 3)),
        (k("swcVertices::2"), vertex(2, 1.5, 1.5, 2.5, 1.0, 1, 3)),
        (k("swcVertices::3"), vertex(3, 2.5, 1.5, 2.5, 1.0, 0, 2)),
        (k("swcVertices::4"), vertex(4, 0, 0, 0, 0, 0, 0)[:12]),
        (k("edge::1"), struct.pack("<2q", 1, 2)),
        (k("sectionMapping::1"), struct.pack("<qi", 1, 0)),
        # Regions: a whole record and one short of its 28 bytes.
        (k("roiMeta::3"), struct.pack("<i6f", 3, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5)),
        (k("roiMeta::4"), struct.pack("<i4f", 4, 1, 2, 3, 4)),
        # Cut planes: two vec4.
        (k("cutPlaneList"), struct.pack("<i8f", 2, 0, 0, 1, -0.25, 1, 0, 0, 0.5)),
        # Multivariate data.
        (k("multivariateData::scan"), struct.pack("<i", 0) + s("scan") + struct.pack("<i", 0)),
        (k("mvdName"), s("scan")),
        (k("mvdCount"), rawint(12)),
        # Labels in the three key forms, the blank one made by no engine.
        (k("labels::2020-01-01T00:00:00Z"), s("old")),
        (k("labels::2020-01-01T00:00:01Zhello"), s("hello")),
        (k("labels:: blanky"), s("blanky")),
        (k("labels::imported"), s("foreign")),
    ]
    return records


def write_records(records, out):
    with open(out, "wb") as handle:
        for key, value in records:
            handle.write(struct.pack("<i", len(key)) + key + struct.pack("<i", len(value)) + value)


def read_records(path):
    data = open(path, "rb").read()
    records, at = [], 0
    while at < len(data):
        (n,) = struct.unpack_from("<i", data, at)
        key = data[at + 4:at + 4 + n]
        at += 4 + n
        (m,) = struct.unpack_from("<i", data, at)
        records.append((key, data[at + 4:at + 4 + m]))
        at += 4 + m
    return records


def deleted(archive, exp, keep, fixtures):
    stored = load(archive)
    problems = []
    for family in DELETED_FAMILIES:
        left = [k for k in stored if k.startswith((exp + "::" + family).encode())]
        if left:
            problems.append("%s: left %r" % (family, left))
    for key in ("countUniqueID", "numberOfMeasurements", "numberOfAngles"):
        got = stored.get((exp + "::" + key).encode())
        if got != rawint(0):
            problems.append("%s: %r, expected the four bytes of 0" % (key, got))
    for key in ("mvdName", "mvdCount"):
        if (exp + "::" + key).encode() in stored:
            problems.append("%s: still stored" % key)
    for key, value in read_records(fixtures):
        if key.startswith((keep + "::").encode()) and stored.get(key) != value:
            problems.append("%r of the other experiment: %r, expected %r" % (key, stored.get(key), value))
    return fail_list(problems)


def to_custom(point, frame_origin, frame_units, voxel, size, origin, units):
    """A point given in (origin, units) expressed in the frame (frame_origin,
    frame_units), in single precision, by the frame's three rules."""
    p = numpy.asarray(point, dtype=numpy.float32)
    s_ = numpy.asarray(voxel, dtype=numpy.float32)
    h = numpy.asarray(size, dtype=numpy.float32) * numpy.float32(0.5)
    center, bottom_left, voxels, physical = 0, 1, 0, 1
    if frame_units == physical and units == voxels:
        q = p.copy()
        if frame_origin == bottom_left and origin == center:
            q = q + h
        if frame_origin == center and origin == bottom_left:
            q = q - h
        return q * s_
    if frame_units == voxels and units == physical:
        q = p / s_
        if frame_origin == bottom_left and origin == center:
            return h + q
        if frame_origin == center and origin == bottom_left:
            return q - h
        return q
    if origin == frame_origin:
        return p
    k = s_ if frame_units == physical else numpy.ones(3, dtype=numpy.float32)
    if frame_origin == bottom_left and origin == center:
        return p + h * k
    if frame_origin == center and origin == bottom_left:
        return p - h * k
    return p


def from_custom(point, frame, origin, units):
    """A point of the frame expressed in (origin, units)."""
    return to_custom(point, origin, units, frame["voxel"], frame["size"], frame["origin"], frame["units"])


def countlists(archive, exp, spec_path):
    stored = load(archive)
    spec = json.load(open(spec_path))
    frame = spec["frame"]
    problems = []
    expected = {}
    highest = -1
    for uid, colour, x, y, z in spec["existing"]:
        expected[uid] = counting_point(x, y, z, colour, uid)
        highest = max(highest, uid)
    for uid in spec["damaged"]:
        highest = max(highest, uid)
    first = max(spec["counter"], highest + 1, 0)
    uid, counts = first, {}
    for i, points in enumerate(spec["lists"]):
        if not points:
            continue
        if spec["stop"] is not None and i >= spec["stop"]:
            break
        for p in points:
            q = from_custom(p, frame, 0, 0)
            expected[uid] = struct.pack("<3f2i", float(q[0]), float(q[1]), float(q[2]), i, uid)
            uid += 1
            counts[i] = counts.get(i, 0) + 1
    prefix = (exp + "::countingPoints::").encode()
    got = {int(k[len(prefix):]): v for k, v in stored.items() if k.startswith(prefix)}
    if sorted(got) != sorted(list(expected) + spec["damaged"]):
        problems.append("ids %r, expected %r" % (sorted(got), sorted(list(expected) + spec["damaged"])))
    for i in sorted(set(got) & set(expected)):
        if got[i] != expected[i]:
            problems.append("point %d: %r, expected %r" % (i, struct.unpack("<3f2i", got[i]) if len(got[i]) == 20
                                                          else got[i], struct.unpack("<3f2i", expected[i])))
    checks = [("countUniqueID", rawint(uid)), ("m_count", rawint(uid - first)),
              ("m_countmap", struct.pack("<i", len(counts)) +
               b"".join(struct.pack("<2i", k, v) for k, v in sorted(counts.items())))]
    for key, want in checks:
        value = stored.get((exp + "::" + key).encode())
        if value != want:
            problems.append("%s: %r, expected %r" % (key, value, want))
    return fail_list(problems)


STAMP = re.compile(r"^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$")


def labels(archive, exp, spec_path):
    stored = load(archive)
    spec = json.load(open(spec_path))
    prefix = (exp + "::labels::").encode()
    mine = sorted((k, v) for k, v in stored.items() if k.startswith(prefix))
    problems = []
    others = {("labels::" + k).encode(): s(v) for k, v in spec["others"].items()}
    stamped = []
    today = datetime.datetime.now(datetime.timezone.utc)
    for key, value in mine:
        relative = key[len(exp) + 2:]
        if relative in others:
            if value != others.pop(relative):
                problems.append("%r: %r" % (key, value))
            continue
        stamp = key[len(prefix):].decode()
        if not STAMP.match(stamp):
            problems.append("%r: not a stamp key" % key)
            continue
        when = datetime.datetime.strptime(stamp, "%Y-%m-%dT%H:%M:%SZ").replace(tzinfo=datetime.timezone.utc)
        if abs((when - today).total_seconds()) > 3600:
            problems.append("%r: stamp not of now" % key)
        (n,) = struct.unpack_from("<i", value, 0)
        if len(value) != 4 + n:
            problems.append("%r: %d bytes for a string of %d" % (key, len(value), n))
        stamped.append(value[4:4 + n].decode())
    if stamped != spec["stamped"]:
        problems.append("stamped labels %r, expected %r" % (stamped, spec["stamped"]))
    if others:
        problems.append("missing %r" % sorted(others))
    return fail_list(problems)


def skeleton(archive, exp, spec_path):
    stored = load(archive)
    spec = json.load(open(spec_path))
    frame = spec["frame"]
    voxel = numpy.asarray(frame["voxel"], dtype=numpy.float32)
    mean = numpy.float32(numpy.float32(numpy.float32(voxel[0] + voxel[1]) + voxel[2]) * numpy.float32(0.33333334))
    prefix = (exp + "::").encode()
    expected = {}
    for vid, kind, x, y, z, radius in spec["vertices"]:
        p = from_custom(numpy.array([x, y, z], dtype=numpy.float32), frame, 0, 0)
        r = numpy.float32(radius)
        if frame["units"] == 1:
            r = numpy.float32(r / mean)
        expected[prefix + b"swcVertices::%d" % vid] = vertex(vid, float(p[0]), float(p[1]), float(p[2]), r, 0, kind)
    for parent, child in spec["edges"]:
        expected[prefix + b"edge::%d-%d" % (parent, child)] = struct.pack("<qq", parent, child)
    got = {k: v for k, v in stored.items()
           if k.startswith(prefix + b"swcVertices::") or k.startswith(prefix + b"edge::")}
    problems = ["%r: %r, expected %r" % (k, got.get(k), expected.get(k))
                for k in sorted(set(got) | set(expected)) if got.get(k) != expected.get(k)]
    return fail_list(problems)


def record(archive, key, kind, value=None):
    stored = load(archive)
    got = stored.get(key.encode())
    want = {"string": lambda: s(value), "rawint": lambda: rawint(int(value)), "hex": lambda: bytes.fromhex(value),
            "missing": lambda: None}[kind]()
    return fail_list([] if got == want else ["%s: %r, expected %r" % (key, got, want)])


def dump(archive, out):
    stored = load(archive)
    with open(out, "w") as handle:
        for key in sorted(stored):
            handle.write("%s %s\n" % (key.hex(), stored[key].hex()))
    return 0


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "fixtures":
        write_records(fixture_records(args[0]), args[1])
        return 0
    if command == "deleted":
        return deleted(*args)
    if command == "countlists":
        return countlists(*args)
    if command == "labels":
        return labels(*args)
    if command == "skeleton":
        return skeleton(*args)
    if command == "record":
        return record(*args)
    if command == "dump":
        return dump(*args)
    print("unknown command " + command)
    return 1


if __name__ == "__main__":
    sys.exit(main())
