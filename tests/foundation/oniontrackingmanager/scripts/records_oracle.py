#!/usr/bin/python3
"""Independent view of the onion tracking records: the metadata database is
opened with LevelDB's Python binding, every series is packed and unpacked
with struct ('<4i' colour and point count, then per point '<i3f' frame and
position; little-endian, no padding), and the positions a load leaves are
worked out with numpy in float32.

Points are written "F:x,y,z" (frame, position; "%.9g" reads a float32 back
exactly). A key word "hex:HEX" stands for any bytes (a space, a NUL).

  records_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  records_oracle.py state DB EXP
      every record of the families "multiTracking::" and "onion_series::"
      of experiment EXP in store order, the key without "EXP::": "KEY r g b
      n F:x,y,z ..."; "KEY damaged NBYTES" for a value that does not hold
      what its count says, "KEY empty" for an empty one; then "voxelSize x
      y z" when the project-wide record exists
  records_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z               "voxelSize" = <3f
        series EXP KEY r g b [n=N] [cut=K] [extra=HEX] F:x,y,z ...
            a series under "EXP::KEY": the colour, the number of points
            (or N), the points in the order given; K bytes dropped at the
            end, HEX bytes added after it
        raw KEY [HEX]                 any bytes under any key
        delete KEY
  records_oracle.py encode LISTING
      LISTING holds series, one a line "ID r g b F:x,y,z ..."; prints the
      world-state encoding of the whole map (int32 count, then per series in
      ascending id order its int32 id and the series as in a record, points
      in ascending frame order) as hex, then hashlib.sha256 of it as hex
  records_oracle.py decode FILE
      FILE holds such an encoding: one line per series "ID r g b n F:x,y,z
      ...", then "(+K bytes)" when bytes are left over; "short" when it
      ends early
  records_oracle.py checkmany MANIFEST
      each line "DB BEFORE EXP OUTCOME WHAT...": BEFORE the store as
      dbsnapshot.py wrote it before one load of experiment EXP, DB the store
      after it, OUTCOME what the manager showed:
        series ID r g b n F:x,y,z ... HANDLE DIRTY
            in id order; HANDLE "handle" (a handle of grab radius 0 in the
            layer "Default" that GetSeriesID maps back to ID), "none" or
            anything else for a fault; DIRTY "dirty" or "clean"
        layer N        objects in the layer after the scene's sweep
        current N      the current series id
        named KEYHEX   one per error line, the key it names
        log HEX        any other line of the load's log
      Models the load and prints "ok", or "FAIL WHAT: ..." lines. The
      model: the older records "onion_series::" that read are moved, one by
      one in key order, to "multiTracking::" and the last ':'-piece of their
      key, positions times the float32 reciprocal of the voxel size, and
      their own key deleted; one that does not read is named and stays.
      Then every "multiTracking::" record in key order: one that does not
      read, or whose last piece is not a number as C's stoi reads one (white
      space, a sign, digits; within the int range), is named and skipped;
      the others become the series of that id (a later key replaces an
      earlier one of the same id), positions times the voxel size, dirty,
      with a handle when they hold a point. An empty value is no record.
      The current id is the smallest positive id not in use.
"""
import hashlib
import os
import re
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from oraclecases import (family, log_failures, parse_point, point_words, print_state, run, same_points,  # noqa: E402
                         store_failures, voxel_size, word_lines)
from storelisting import key_word, pack_points, put_common, record_options, unpack_points  # noqa: E402

F32 = numpy.float32
HEAD = struct.Struct("<4i")
POINT = struct.Struct("<i3f")
INT = struct.Struct("<i")
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1
CURRENT = b"multiTracking::"
OLDER = b"onion_series::"
# What C's stoi reads: white space of the classic locale, a sign, digits.
STOI = re.compile(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)")


# ---- Records ---------------------------------------------------------------

def pack_series(colour, points, count=None):
    return HEAD.pack(*colour, len(points) if count is None else count) + pack_points(points, POINT)


def unpack_series(value, at=0):
    """(colour, {frame: xyz}, bytes used), or None when the value ends before
    its count is read through; a repeated frame keeps its last point."""
    if len(value) - at < HEAD.size:
        return None
    r, g, b, n = HEAD.unpack_from(value, at)
    at += HEAD.size
    if n < 0 or len(value) - at < n * POINT.size:
        return None
    points, at = unpack_points(value, at, n, POINT)
    return (r, g, b), points, at


def canonical(colour, points):
    return pack_series(colour, sorted(points.items()))


def series_words(value):
    """"r g b n F:x,y,z ..." of a record, None when it does not read."""
    series = unpack_series(value)
    if series is None:
        return None
    colour, points, _ = series
    return [str(c) for c in colour] + [str(len(points))] + point_words(sorted(points.items()))


def state(db_path, exp):
    print_state(db_path, exp, (CURRENT, OLDER), series_words)


def put(db, words):
    if words[0] != "series":
        return put_common(db, words)
    key = words[1].encode() + b"::" + key_word(words[2])
    colour = [int(v) for v in words[3:6]]
    count, shaped, rest = record_options(words[6:])
    db.put(key, shaped(pack_series(colour, [parse_point(word) for word in rest], count)))
    return True


# ---- The world-state encoding ---------------------------------------------

def encode(listing):
    series = {}
    for words in word_lines(listing):
        series[int(words[0])] = ([int(v) for v in words[1:4]], dict(parse_point(w) for w in words[4:]))
    data = INT.pack(len(series))
    for sid in sorted(series):
        colour, points = series[sid]
        data += INT.pack(sid) + pack_series(colour, sorted(points.items()))
    print(data.hex())
    print(hashlib.sha256(data).hexdigest())


def decode(path):
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < INT.size:
        print("short")
        return
    (count,) = INT.unpack_from(data)
    at = INT.size
    for _ in range(max(count, 0)):
        if len(data) - at < INT.size:
            print("short")
            return
        (sid,) = INT.unpack_from(data, at)
        series = unpack_series(data, at + INT.size)
        if series is None:
            print("short")
            return
        colour, points, at = series
        print(" ".join([str(sid)] + [str(c) for c in colour] + [str(len(points))] +
                       point_words(sorted(points.items()))))
    if at != len(data):
        print("(+%d bytes)" % (len(data) - at))


# ---- The load ---------------------------------------------------------------

def last_piece(key):
    return key.split(b":")[-1]


def stoi(text):
    match = STOI.match(text)
    if match is None:
        return None
    value = int(match.group(1))
    return value if INT_MIN <= value <= INT_MAX else None


def model_load(before, exp):
    """The store after one load, the series {id: (colour, points)}, and the
    keys the load must name, in the order it meets them."""
    with numpy.errstate(all="ignore"):
        return _model_load(dict(before), exp)


def _model_load(store, exp):
    voxel = voxel_size(store)
    reciprocal = (F32(1) / voxel).astype(F32)
    named = []
    scope = exp.encode() + b"::"
    for key, value in family(store, scope + OLDER):
        if not value:
            continue
        series = unpack_series(value)
        if series is None:
            named.append(key)
            continue
        colour, points, _ = series
        moved = {f: (p * reciprocal).astype(F32) for f, p in points.items()}
        store[scope + CURRENT + last_piece(key)] = canonical(colour, moved)
        del store[key]
    loaded = {}
    for key, value in family(store, scope + CURRENT):
        if not value:
            continue
        series = unpack_series(value)
        sid = stoi(last_piece(key)) if series is not None else None
        if sid is None:
            named.append(key)
            continue
        colour, points, _ = series
        loaded[sid] = (colour, {f: (p * voxel).astype(F32) for f, p in points.items()})
    return store, loaded, named


def check_case(db_path, before_path, exp, outcome_path, what):
    store, loaded, named = model_load(read_snapshot(before_path), exp)
    failures = store_failures(store, read_store(db_path))
    lines = word_lines(outcome_path)
    shown = [w for w in lines if w[0] == "series"]
    if [int(w[1]) for w in shown] != sorted(loaded):
        failures.append("series %s shown, model %s" % ([w[1] for w in shown], sorted(loaded)))
    else:
        for words, sid in zip(shown, sorted(loaded)):
            colour, points = loaded[sid]
            n = len(points)
            ok = (len(words) == 6 + n + 2 and [int(v) for v in words[2:5]] == list(colour) and
                  int(words[5]) == n and same_points(points, words[6:6 + n]) and
                  words[-2] == ("handle" if points else "none") and words[-1] == "dirty")
            if not ok:
                failures.append("shown %s, model %d %s %s" % (
                    " ".join(words), sid, list(colour), " ".join(point_words(sorted(points.items())))))
    with_points = sum(1 for _, points in loaded.values() if points)
    expected = {"layer": [str(with_points)], "current": [str(next(i for i in range(1, INT_MAX) if i not in loaded))]}
    for kind, values in expected.items():
        got = [w[1] for w in lines if w[0] == kind]
        if got != values:
            failures.append("%s %s, model %s" % (kind, got, values))
    return failures + log_failures(lines, named)


def main(argv):
    run(argv, {
        "state": lambda a: state(a[0], a[1]),
        "encode": lambda a: encode(a[0]),
        "decode": lambda a: decode(a[0]),
    }, put=put, check_case=check_case)


if __name__ == "__main__":
    main(sys.argv)
