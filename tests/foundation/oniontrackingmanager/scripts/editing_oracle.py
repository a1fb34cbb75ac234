#!/usr/bin/python3
"""Independent view of the onion tracking records that the editing
operations leave: the metadata database is opened with LevelDB's Python
binding, values are packed and unpacked with struct (little-endian, no
padding: '<4i' colour and point count, then n x '<i3f' frame and position),
the series encoding of the session is built here and hashed with hashlib,
and the positions of an added series are converted with numpy in float32.

  editing_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  editing_oracle.py state DB EXP
      every "multiTracking::" and "onion_series::" record of experiment EXP
      in store order, the key without "EXP::", one a line:
        KEY r g b n: f x y z; f x y z; ...
      numbers "%.9g" (a float32 reads back exactly); a value that is not
      16 + 16n bytes prints "KEY damaged NBYTES"; then "voxelSize x y z"
      when the project-wide record exists
  editing_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                   "voxelSize" = <3f
        series EXP ID r g b [f x y z ...] "EXP::multiTracking::ID"
        raw KEY [HEX]                     any bytes under any key
        delete KEY
  editing_oracle.py hash FILE [FILE ...]
      each FILE lines "ID r g b [f x y z ...]" (positions as held in
      memory): a line per FILE, the SHA-256 hex digest of the series
      encoding (<i count, then per series in ascending id order <i id, <4i
      colour and count, the points in ascending frame order)
  editing_oracle.py added SX SY SZ VX VY VZ ID f x y z [f x y z ...]
      a series added from positions given in voxels from the volume's
      corner, for a volume of SX x SY x SZ voxels of size VX x VY x VZ:
      "stored" and its record's state line under ID (centre origin, voxel
      units: p - size / 2 in float32, colour 0 0 255), then "loaded" and
      the points a load holds in memory (stored times the voxel size)
"""
import hashlib
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from oraclecases import g9, run, word_lines  # noqa: E402
from storelisting import open_db, put_common  # noqa: E402

HEAD = struct.Struct("<4i")
POINT = struct.Struct("<i3f")
INT = struct.Struct("<i")
VEC3 = struct.Struct("<3f")
FAMILIES = (b"multiTracking::", b"onion_series::")


def pack_series(r, g, b, points):
    """A record's bytes: points as (frame, x, y, z) in ascending frame order."""
    out = HEAD.pack(r, g, b, len(points))
    for frame, x, y, z in sorted(points, key=lambda p: p[0]):
        out += POINT.pack(frame, x, y, z)
    return out


def points_text(points):
    return "; ".join("%d %s %s %s" % (f, g9(x), g9(y), g9(z)) for f, x, y, z in points)


def record_line(name, value):
    if len(value) < HEAD.size:
        return "%s damaged %d" % (name, len(value))
    r, g, b, n = HEAD.unpack_from(value)
    if n < 0 or len(value) != HEAD.size + POINT.size * n:
        return "%s damaged %d" % (name, len(value))
    points = [POINT.unpack_from(value, HEAD.size + POINT.size * i) for i in range(n)]
    return "%s %d %d %d %d: %s" % (name, r, g, b, n, points_text(points))


def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):]
        if name.startswith(FAMILIES):
            print(record_line(name.decode("latin-1"), value))
    size = db.get(b"voxelSize")
    if size is not None:
        print("voxelSize", " ".join(g9(v) for v in VEC3.unpack(size)))
    db.close()


def parse_points(words):
    """(frame, x, y, z) of every group of four words."""
    if len(words) % 4:
        raise SystemExit("points come in fours: %r" % words)
    return [(int(words[i]), float(words[i + 1]), float(words[i + 2]), float(words[i + 3]))
            for i in range(0, len(words), 4)]


def put(db, words):
    if words[0] != "series":
        return put_common(db, words)
    key = ("%s::multiTracking::%s" % (words[1], words[2])).encode()
    db.put(key, pack_series(int(words[3]), int(words[4]), int(words[5]), parse_points(words[6:])))
    return True


def series_hash(path):
    series = {}
    for words in word_lines(path):
        series[int(words[0])] = (int(words[1]), int(words[2]), int(words[3]), parse_points(words[4:]))
    data = INT.pack(len(series))
    for sid in sorted(series):
        r, g, b, points = series[sid]
        data += INT.pack(sid) + pack_series(r, g, b, points)
    print(hashlib.sha256(data).hexdigest())


def added(words):
    import numpy  # only here: every other command runs many times a test

    size = numpy.array([float(w) for w in words[0:3]], dtype=numpy.float32)
    voxel = numpy.array([float(w) for w in words[3:6]], dtype=numpy.float32)
    sid = int(words[6])
    points = parse_points(words[7:])
    half = size * numpy.float32(0.5)
    stored, loaded = [], []
    for frame, x, y, z in sorted(points, key=lambda p: p[0]):
        at = numpy.array([x, y, z], dtype=numpy.float32) - half
        stored.append((frame,) + tuple(float(v) for v in at))
        loaded.append((frame,) + tuple(float(v) for v in at * voxel))
    print("stored", record_line("multiTracking::%d" % sid, pack_series(0, 0, 255, stored)))
    print("loaded", points_text(loaded))


def main(argv):
    def hashes(paths):
        for path in paths:
            series_hash(path)

    run(argv, {"state": lambda a: state(a[0], a[1]), "hash": hashes, "added": added}, put=put)


if __name__ == "__main__":
    main(sys.argv)
