#!/usr/bin/python3
"""Independent view of the measurements' records and shared items: the
metadata database is opened with LevelDB's Python binding, every value is
packed and unpacked with struct from the stored layouts (little-endian, no
padding), and lengths and angles are worked out with numpy in float32.

  measuring_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB, as JSON (hex); with
      BEFORE, then what changed since ("same", or "changed" and a line per
      key: + added, - removed, ~ another value)
  measuring_oracle.py state DB EXP
      every record of experiment EXP that a measurement owns, in store
      order, the key without "EXP::", one a line:
        distanceMeasurements::N::A x y z seg cum      (<5f)
        measurements::N::A x y z seg cum              (older, <5f)
        angleMeasurements::N vx vy vz ax ay az bx by bz angle   (<10f)
        angles::N ...                                 (older, <10f)
        measurementsLabelPos::N x y z                 (<3f)
        angleMeasurementsLabelPos::N x y z
        numberOfMeasurements N | numberOfAngles N     (<i)
      a value of another length prints as "KEY damaged NBYTES"; numbers
      are "%.9g" (a float32 reads back exactly); then "voxelSize x y z"
      when the project-wide record exists
  measuring_oracle.py keys DB EXP
      every key of experiment EXP without "EXP::", one a line, store order
  measuring_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                  "voxelSize" = <3f
        anchor EXP N A x y z [seg cum]   "EXP::distanceMeasurements::N::A"
        older EXP N A x y z [seg cum]    "EXP::measurements::N::A"
        angle EXP N vx vy vz ax ay az bx by bz [angle]
                                         "EXP::angleMeasurements::N"
        olderangle EXP N ... [angle]     "EXP::angles::N"
        label EXP distance|angle N x y z the label position record (<3f)
        count EXP distance|angle N       "EXP::numberOfMeasurements" or
                                         "EXP::numberOfAngles" (<i)
        raw KEY [HEX]                    any bytes under any key
        delete KEY
      missing lengths and angles are stored as 0
  measuring_oracle.py items FILE
  measuring_oracle.py sections FILE
      FILE holds update items (items: <I type, payload: these lists carry no user id) or
      world-state sections behind their item type (sections: <I type,
      payload), each as <I length and its bytes; one line per entry:
        513 N: vx,vy,vz ax,ay,az bx,by,bz angle; ...
        514 N: x,y,z,seg,cum x,y,z,seg,cum; ...; ...
      numbers "%g"; "(+K bytes)" when an entry holds more than its payload,
      "short" when it holds less
  measuring_oracle.py anchors VX VY VZ x,y,z x,y,z ...
      the records a distance through these points (project coordinates)
      stores, from numpy float32: one line "x y z seg cum" per anchor, the
      position divided by the voxel size, segment the float32 length from
      the previous point, cumulative their float32 running sum
  measuring_oracle.py angle VX VY VZ ax,ay,az vx,vy,vz bx,by,bz
      "memory A" (the angle of the undivided points) and "stored x y z ...
      A" (the points divided by the voxel size and the angle of those)
  measuring_oracle.py anglecheck FILE ULPS
      FILE holds records of <10f (ref1, vertex, ref2, the engine's angle);
      compares each with numpy's float32 arccos of the dot product of the
      normalised arms (each arm times the reciprocal of its length, sums
      left to right, all in float32), clipped to [-1, 1], times the float32
      57.295784. Near 0 and 180 degrees arccos magnifies the last bit of the
      cosine many times, so the arms must be normalised the same way.
      Prints "checked N worst W" and one "FAIL i ..." line per record more
      than ULPS units in the last place away (NaN must meet NaN)
"""
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db, print_entries, print_keys, put_raw_or_delete, write_listing  # noqa: E402

F32 = numpy.float32
VEC3 = struct.Struct("<3f")
ANCHOR = struct.Struct("<5f")
ANGLE = struct.Struct("<10f")
INT = struct.Struct("<i")
DEGREES = F32(57.295784)

# Record family -> value layout; the counts are exact keys.
FAMILIES = (
    ("distanceMeasurements::", ANCHOR),
    ("measurements::", ANCHOR),
    ("angleMeasurements::", ANGLE),
    ("angles::", ANGLE),
    ("measurementsLabelPos::", VEC3),
    ("angleMeasurementsLabelPos::", VEC3),
)
COUNTS = {"distance": "numberOfMeasurements", "angle": "numberOfAngles"}


def g9(value):
    return "%.9g" % value


def g(value):
    return "%g" % value


def layout_of(name):
    for family, layout in FAMILIES:
        if name.startswith(family):
            return layout
    if name in COUNTS.values():
        return INT
    return None


def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):].decode("latin-1")
        layout = layout_of(name)
        if layout is None:
            continue
        if len(value) != layout.size:
            print(name, "damaged", len(value))
        elif layout is INT:
            print(name, INT.unpack(value)[0])
        else:
            print(name, " ".join(g9(v) for v in layout.unpack(value)))
    voxel = db.get(b"voxelSize")
    if voxel is not None and len(voxel) == VEC3.size:
        print("voxelSize", " ".join(g9(v) for v in VEC3.unpack(voxel)))
    db.close()


def floats(words, count):
    values = [float(v) for v in words]
    return values + [0.0] * (count - len(values))


def put(db, parts):
    kind = parts[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", VEC3.pack(*floats(parts[1:4], 3)))
    elif kind in ("anchor", "older"):
        family = "distanceMeasurements" if kind == "anchor" else "measurements"
        key = "%s::%s::%d::%d" % (parts[1], family, int(parts[2]), int(parts[3]))
        db.put(key.encode(), ANCHOR.pack(*floats(parts[4:9], 5)))
    elif kind in ("angle", "olderangle"):
        family = "angleMeasurements" if kind == "angle" else "angles"
        key = "%s::%s::%d" % (parts[1], family, int(parts[2]))
        db.put(key.encode(), ANGLE.pack(*floats(parts[3:13], 10)))
    elif kind == "label":
        family = "measurementsLabelPos" if parts[2] == "distance" else "angleMeasurementsLabelPos"
        key = "%s::%s::%d" % (parts[1], family, int(parts[3]))
        db.put(key.encode(), VEC3.pack(*floats(parts[4:7], 3)))
    elif kind == "count":
        db.put(("%s::%s" % (parts[1], COUNTS[parts[2]])).encode(), INT.pack(int(parts[3])))
    else:
        return put_raw_or_delete(db, parts)
    return True


def write(db_path, listing):
    write_listing(db_path, listing, put)


def decode_payload(kind, body):
    (n,) = INT.unpack_from(body)
    at = 4
    entries = []
    if kind == 513:
        for _ in range(n):
            v = ANGLE.unpack_from(body, at)
            at += ANGLE.size
            entries.append("%s %s %s %s" % (",".join(g(c) for c in v[0:3]), ",".join(g(c) for c in v[3:6]),
                                            ",".join(g(c) for c in v[6:9]), g(v[9])))
    elif kind == 514:
        for _ in range(n):
            (m,) = INT.unpack_from(body, at)
            at += 4
            anchors = []
            for _ in range(m):
                anchors.append(",".join(g(c) for c in ANCHOR.unpack_from(body, at)))
                at += ANCHOR.size
            entries.append(" ".join(anchors))
    else:
        return "?", len(body)
    return "%d: %s" % (n, "; ".join(entries)), at


def point(text):
    return numpy.array([float(c) for c in text.split(",")], dtype=F32)


def anchors(voxel, points):
    voxel = numpy.array(voxel, dtype=F32)
    cumulative = F32(0)
    previous = None
    for p in points:
        segment = F32(0) if previous is None else F32(numpy.sqrt(numpy.sum((p - previous) ** 2, dtype=F32)))
        cumulative = F32(cumulative + segment)
        stored = p / voxel
        print(" ".join(g9(v) for v in list(stored) + [segment, cumulative]))
        previous = p


def dot3(a, b):
    """(x·x + y·y) + z·z in float32, left to right, over the last axis."""
    a = numpy.asarray(a, dtype=F32)
    b = numpy.asarray(b, dtype=F32)
    return ((a[..., 0] * b[..., 0] + a[..., 1] * b[..., 1]) + a[..., 2] * b[..., 2]).astype(F32)


def normalised(v):
    """v times the float32 reciprocal of its float32 length."""
    return (v * (F32(1) / numpy.sqrt(dot3(v, v)))[..., None]).astype(F32)


def angle_of(ref1, vertex, ref2):
    with numpy.errstate(invalid="ignore", divide="ignore"):
        u = normalised(numpy.asarray(ref1 - vertex, dtype=F32))
        v = normalised(numpy.asarray(ref2 - vertex, dtype=F32))
        cosine = numpy.clip(dot3(u, v), F32(-1), F32(1))
        return F32(numpy.arccos(cosine, dtype=F32) * DEGREES)


def angle(voxel, ref1, vertex, ref2):
    voxel = numpy.array(voxel, dtype=F32)
    print("memory", g9(angle_of(ref1, vertex, ref2)))
    a, v, b = ref1 / voxel, vertex / voxel, ref2 / voxel
    print("stored", " ".join(g9(c) for c in list(v) + list(a) + list(b) + [angle_of(a, v, b)]))


def ulps(a, b):
    """Units in the last place between two float32 values (ordered ints)."""
    def ordered(x):
        i = numpy.array([x], dtype=F32).view(numpy.int32)[0].item()
        return i if i >= 0 else -(i & 0x7FFFFFFF)
    return abs(ordered(a) - ordered(b))


def anglecheck(path, limit):
    data = numpy.fromfile(path, dtype="<f4").reshape(-1, 10)
    ref1, vertex, ref2, engine = data[:, 0:3], data[:, 3:6], data[:, 6:9], data[:, 9]
    with numpy.errstate(invalid="ignore", divide="ignore"):
        u = normalised(ref1 - vertex)
        v = normalised(ref2 - vertex)
        cosine = numpy.clip(dot3(u, v), F32(-1), F32(1))
        expected = (numpy.arccos(cosine).astype(F32) * DEGREES).astype(F32)
    worst = 0
    for i in range(len(data)):
        e, x = engine[i], expected[i]
        if numpy.isnan(e) or numpy.isnan(x):
            if not (numpy.isnan(e) and numpy.isnan(x)):
                print("FAIL %d engine %s numpy %s" % (i, g9(e), g9(x)))
            continue
        d = ulps(e, x)
        worst = max(worst, d)
        if d > limit:
            print("FAIL %d engine %s numpy %s (%d ulp)" % (i, g9(e), g9(x), d))
    print("checked %d worst %d" % (len(data), worst))


def main(argv):
    command = argv[1]
    if command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "state":
        state(argv[2], argv[3])
    elif command == "keys":
        print_keys(argv[2], argv[3])
    elif command == "write":
        write(argv[2], argv[3])
    elif command in ("items", "sections"):
        print_entries(argv[2], False, decode_payload)
    elif command == "anchors":
        anchors([float(v) for v in argv[2:5]], [point(p) for p in argv[5:]])
    elif command == "angle":
        angle([float(v) for v in argv[2:5]], point(argv[5]), point(argv[6]), point(argv[7]))
    elif command == "anglecheck":
        anglecheck(argv[2], int(argv[3]))
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
