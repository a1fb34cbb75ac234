#!/usr/bin/python3
"""Independent view of the measurement labels: the metadata database is
opened with LevelDB's Python binding, every value is packed and unpacked with
struct from the stored layouts (little-endian, no padding), and where a label
stands is worked out with numpy from the model matrix the engine reports.

  labels_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB (dbsnapshot.py); with
      BEFORE, then what changed since
  labels_oracle.py labels DB EXP
      one line per label position record of experiment EXP, in number order:
        distance N x y z      "EXP::measurementsLabelPos::N" (<3f)
        angle N x y z         "EXP::angleMeasurementsLabelPos::N"
        damaged KIND N nbytes a record that is not 12 bytes long
  labels_oracle.py keys DB EXP
      every key of experiment EXP, one a line, in store order
  labels_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                "voxelSize" = <3f
        distance EXP N A x y z         "EXP::distanceMeasurements::N::A" = <5f
                                       (segment and cumulative length 0)
        angle EXP N vx vy vz ax ay az bx by bz
                                       "EXP::angleMeasurements::N" = <10f
                                       (vertex, ref1, ref2, angle 0)
        count EXP distance|angle N     "EXP::numberOfMeasurements" or
                                       "EXP::numberOfAngles" = <i
        label EXP distance|angle N x y z
                                       the label position record = <3f
  labels_oracle.py map M16 w x y z [inverse]
      M16: the model matrix as 16 comma-separated numbers, column by column;
      prints M x (x, y, z, w), or inverse(M) x (x, y, z, w) with "inverse",
      as three numbers; with "divide sx sy sz" after it, divided by them
"""
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db, write_listing  # noqa: E402

VEC3 = struct.Struct("<3f")
ANCHOR = struct.Struct("<5f")
ANGLE = struct.Struct("<10f")
LABEL_FAMILIES = (("distance", "measurementsLabelPos"), ("angle", "angleMeasurementsLabelPos"))
COUNTS = {"distance": "numberOfMeasurements", "angle": "numberOfAngles"}


def g(value):
    return "%.9g" % value


def labels(db_path, exp):
    db = open_db(db_path)
    for kind, family in LABEL_FAMILIES:
        prefix = ("%s::%s::" % (exp, family)).encode()
        found = []
        for key, value in db.iterator(prefix=prefix):
            number = int(key[len(prefix):].decode())
            found.append((number, value))
        for number, value in sorted(found):
            if len(value) == VEC3.size:
                print(kind, number, " ".join(g(c) for c in VEC3.unpack(value)))
            else:
                print("damaged", kind, number, len(value))
    db.close()


def keys(db_path, exp):
    db = open_db(db_path)
    for key in db.iterator(prefix=(exp + "::").encode(), include_value=False):
        print(key.decode("latin-1"))
    db.close()


def put(db, parts):
    kind = parts[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", VEC3.pack(*(float(v) for v in parts[1:4])))
    elif kind == "distance":
        exp, n, a = parts[1], int(parts[2]), int(parts[3])
        x, y, z = (float(v) for v in parts[4:7])
        db.put(("%s::distanceMeasurements::%d::%d" % (exp, n, a)).encode(), ANCHOR.pack(x, y, z, 0.0, 0.0))
    elif kind == "angle":
        exp, n = parts[1], int(parts[2])
        values = [float(v) for v in parts[3:12]] + [0.0]
        db.put(("%s::angleMeasurements::%d" % (exp, n)).encode(), ANGLE.pack(*values))
    elif kind == "count":
        db.put(("%s::%s" % (parts[1], COUNTS[parts[2]])).encode(), struct.pack("<i", int(parts[3])))
    elif kind == "label":
        family = dict(LABEL_FAMILIES)[parts[2]]
        db.put(("%s::%s::%d" % (parts[1], family, int(parts[3]))).encode(),
               VEC3.pack(*(float(v) for v in parts[4:7])))
    else:
        return False
    return True


def write(db_path, listing):
    write_listing(db_path, listing, put)


def map_point(args):
    matrix = numpy.array([float(v) for v in args[0].split(",")], dtype=numpy.float64).reshape(4, 4).T
    w = float(args[1])
    point = numpy.array([float(args[2]), float(args[3]), float(args[4]), w])
    rest = args[5:]
    if rest and rest[0] == "inverse":
        matrix = numpy.linalg.inv(matrix)
        rest = rest[1:]
    result = (matrix @ point)[:3]
    if rest and rest[0] == "divide":
        result = result / numpy.array([float(v) for v in rest[1:4]])
    print(" ".join(g(c) for c in result))


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "snapshot":
        snapshot(*args)
    elif command == "labels":
        labels(*args)
    elif command == "keys":
        keys(*args)
    elif command == "write":
        write(*args)
    elif command == "map":
        map_point(args)
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main()
