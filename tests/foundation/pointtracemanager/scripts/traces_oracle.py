#!/usr/bin/python3
"""Independent view of the point trace records: the metadata database is
opened with LevelDB's Python binding, every trace is packed and unpacked
with struct ('<i' name length, the name's bytes, '<i' point count, then per
point '<I3f' frame and position; little-endian, no padding), the positions
a load leaves are worked out with numpy in float32, and the position at a
frame is numpy.interp's.

Points are written "F:x,y,z" (frame as an unsigned 32-bit number,
position; "%.9g" reads a float32 back exactly). A name or key word
"hex:HEX" stands for any bytes (a space, a NUL, nothing at all).

  traces_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB as JSON (hex); with
      BEFORE, then what changed since (dbsnapshot.py)
  traces_oracle.py keys DB EXP
      every key of EXP without "EXP::", one a line, store order
  traces_oracle.py state DB EXP
      every record of the families "tracking::" and "traces::" of
      experiment EXP in store order, the key without "EXP::": "KEY NAME n
      F:x,y,z ..." (NAME as a word, "hex:HEX" unless it is printable
      without spaces); "KEY damaged NBYTES" for a value that does not hold
      what its lengths say, "KEY empty" for an empty one; then "voxelSize
      x y z" when the project-wide record exists
  traces_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                "voxelSize" = <3f
        trace EXP KEY NAME [len=L] [n=N] [cut=K] [extra=HEX] F:x,y,z ...
            a trace under "EXP::KEY": its name (or L as its length), the
            number of points (or N), the points in the order given; K bytes
            dropped at the end, HEX bytes added after it
        raw KEY [HEX]                  any bytes under any key
        delete KEY
  traces_oracle.py interp < JSON
      JSON {"points": [[frame, x, y, z], ...], "frames": [...]}: for each
      frame {"at": [flag, x, y, z, tolerance], "lower": [flag, x, y, z],
      "upper": [flag, x, y, z]}. "at": numpy.interp of each coordinate over
      the stored frames (the end points held outside them), the flag true
      where that position is a stored point (at a stored frame and outside
      the stored range); the tolerance is what float32 arithmetic may
      differ by (a few ulps of the two neighbours' magnitudes), 0 where a
      stored point is due. "lower": the last point before the frame, the
      first point when all are after it, nothing at the first stored frame.
      "upper": the first point after the frame. Nothing is [false, 0, 0,
      0] (and a trace without points has nothing anywhere).
  traces_oracle.py checkmany MANIFEST
      each line "DB BEFORE EXP OUTCOME WHAT...": BEFORE the store as
      dbsnapshot.py wrote it before one load of experiment EXP by a fresh
      manager, DB the store after it, OUTCOME what the manager showed:
        trace ID NAME n F:x,y,z ...   the seven traces in id order
        named KEYHEX    one per error line about a damaged record
        warned KEYHEX   one per warning about a record naming no trace
        log HEX         any other line of the load's log
      Models the load and prints "ok", or "FAIL WHAT: ..." lines. The
      model: the older "traces::" records that read are moved one by one in
      key order to "tracking::" + their stored name, positions divided by
      the voxel size (as float32 division or as a product with the float32
      reciprocal: either rounding is taken), and their own key deleted; one
      that does not read is named and stays. Then every "tracking::" record
      in key order: one that does not read is named and skipped; one whose
      name is none of "Red" ... "Violet" (exact bytes) is warned about and
      skipped; the others replace the trace of that name, positions times
      the voxel size. A repeated frame keeps its last position; bytes after
      the points are ignored; an empty value is no record.
"""
import json
import os
import re
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from oraclecases import (family, log_failures, parse_point, point_words, print_state, run, same_number,  # noqa: E402
                         same_points, store_failures, voxel_size, word_lines)
from storelisting import key_word, pack_points, put_common, record_options, unpack_points  # noqa: E402

F32 = numpy.float32
INT = struct.Struct("<i")
POINT = struct.Struct("<I3f")
NAMES = [b"Red", b"Orange", b"Yellow", b"Green", b"Cyan", b"Blue", b"Violet"]
CURRENT = b"tracking::"
OLDER = b"traces::"
MAX_KEY = 1023
PRINTABLE = re.compile(rb"[!-~]+")


def name_word(name):
    if PRINTABLE.fullmatch(name) and not name.startswith(b"hex:"):
        return name.decode()
    return "hex:" + name.hex()


# ---- Records ---------------------------------------------------------------

def pack_trace(name, points, count=None, length=None):
    return (INT.pack(len(name) if length is None else length) + name +
            INT.pack(len(points) if count is None else count) + pack_points(points, POINT))


def unpack_trace(value):
    """(name, {frame: xyz}), or None when the value ends before its lengths
    are read through; a repeated frame keeps its last point."""
    if len(value) < INT.size:
        return None
    (length,) = INT.unpack_from(value)
    at = INT.size
    if length < 0 or len(value) - at < length + INT.size:
        return None
    name = value[at:at + length]
    at += length
    (n,) = INT.unpack_from(value, at)
    at += INT.size
    if n < 0 or len(value) - at < n * POINT.size:
        return None
    return name, unpack_points(value, at, n, POINT)[0]


def canonical(name, points):
    return pack_trace(name, sorted(points.items()))


def trace_words(value):
    """"NAME n F:x,y,z ..." of a record, None when it does not read."""
    trace = unpack_trace(value)
    if trace is None:
        return None
    name, points = trace
    return [name_word(name), str(len(points))] + point_words(sorted(points.items()))


def state(db_path, exp):
    print_state(db_path, exp, (CURRENT, OLDER), trace_words)


def put(db, words):
    if words[0] != "trace":
        return put_common(db, words)
    key = words[1].encode() + b"::" + key_word(words[2])
    count, shaped, rest = record_options(words[4:])
    length, points = None, []
    for word in rest:
        if word.startswith("len="):
            length = int(word[4:])
        else:
            points.append(parse_point(word))
    db.put(key, shaped(pack_trace(key_word(words[3]), points, count, length)))
    return True


# ---- The position at a frame -----------------------------------------------

EPS32 = float(numpy.finfo(numpy.float32).eps)


def interp(request):
    points = sorted((int(p[0]), [float(v) for v in p[1:4]]) for p in request["points"])
    frames = [int(f) for f in request["frames"]]
    none = [False, 0.0, 0.0, 0.0]
    if not points:
        return [{"at": none + [0.0], "lower": none, "upper": none} for _ in frames]
    xp = numpy.array([f for f, _ in points], dtype=numpy.float64)
    fp = numpy.array([p for _, p in points], dtype=numpy.float64)
    stored = set(f for f, _ in points)
    first, last = points[0][0], points[-1][0]
    queries = numpy.array(frames, dtype=numpy.float64)
    xyz = numpy.stack([numpy.interp(queries, xp, fp[:, c]) for c in range(3)], axis=1)
    out = []
    for i, frame in enumerate(frames):
        flag = frame in stored or frame < first or frame > last
        at = int(numpy.searchsorted(xp, frame, side="right"))
        neighbours = fp[max(at - 1, 0):min(at + 1, len(points))]
        tolerance = 0.0 if flag else 8 * EPS32 * float(numpy.abs(neighbours).max())
        before = [p for f, p in points if f < frame]
        later = [p for f, p in points if f > frame]
        if frame < first:
            lower = [True] + points[0][1]
        elif before and frame not in stored:
            lower = [True] + before[-1]
        else:
            # At a stored frame: the point before it, if any.
            lower = [True] + before[-1] if before else none
        upper = [True] + later[0] if later else none
        out.append({"at": [flag] + [float(v) for v in xyz[i]] + [tolerance], "lower": lower, "upper": upper})
    return out


# ---- The load ---------------------------------------------------------------

class Moved:
    """A record the conversion writes: its name and, per frame, the two
    float32 roundings of the position in voxel units."""

    def __init__(self, name, points, voxel):
        with numpy.errstate(all="ignore"):
            reciprocal = (F32(1) / voxel).astype(F32)
            self.name = name
            self.points = {f: ((p / voxel).astype(F32), (p * reciprocal).astype(F32)) for f, p in points.items()}

    def matches(self, value):
        trace = unpack_trace(value) if value else None
        if trace is None or trace[0] != self.name or sorted(trace[1]) != sorted(self.points):
            return False
        if canonical(*trace) != value:
            return False
        for frame, p in trace[1].items():
            a, b = self.points[frame]
            if not all(same_number(p[c], a[c]) or same_number(p[c], b[c]) for c in range(3)):
                return False
        return True

    def text(self):
        return "moved %s %s" % (name_word(self.name),
                                " ".join(point_words(sorted((f, a) for f, (a, _) in self.points.items()))))


def model_load(before, exp):
    """The store after one load (a Moved for each record the conversion
    writes) and the keys the load must name and warn about, in the order it
    meets them."""
    store = dict(before)
    voxel = voxel_size(store)
    named, warned = [], []
    scope = exp.encode() + b"::"
    for key, value in family(store, scope + OLDER):
        if not value:
            continue
        trace = unpack_trace(value)
        if trace is None:
            named.append(key)
            continue
        name, points = trace
        new_key = scope + CURRENT + name
        if len(new_key) > MAX_KEY:
            continue
        store[new_key] = Moved(name, points, voxel)
        del store[key]
    for key, value in family(store, scope + CURRENT):
        if isinstance(value, Moved):
            name = value.name
        elif not value:
            continue
        else:
            trace = unpack_trace(value)
            if trace is None:
                named.append(key)
                continue
            name = trace[0]
        if name not in NAMES:
            warned.append(key)
    return store, named, warned


def loaded_traces(after, exp):
    """The seven traces a fresh manager holds after the load, from the store
    the load left: {id: {frame: xyz}} in physical units."""
    voxel = voxel_size(after)
    traces = {i: {} for i in range(len(NAMES))}
    scope = exp.encode() + b"::"
    for key, value in family(after, scope + CURRENT):
        trace = unpack_trace(value) if value else None
        if trace is None or trace[0] not in NAMES:
            continue
        with numpy.errstate(all="ignore"):
            traces[NAMES.index(trace[0])] = {f: (p * voxel).astype(F32) for f, p in trace[1].items()}
    return traces


def check_case(db_path, before_path, exp, outcome_path, what):
    store, named, warned = model_load(read_snapshot(before_path), exp)
    after = read_store(db_path)
    failures = store_failures(store, after)
    lines = word_lines(outcome_path)
    shown = [w for w in lines if w[0] == "trace"]
    traces = loaded_traces(after, exp)
    if [int(w[1]) for w in shown] != list(range(len(NAMES))):
        failures.append("traces %s shown, model 0..6" % [w[1] for w in shown])
    else:
        for words, tid in zip(shown, range(len(NAMES))):
            points = traces[tid]
            n = len(points)
            ok = (len(words) == 4 + n and key_word(words[2]) == NAMES[tid] and int(words[3]) == n and
                  same_points(points, words[4:]))
            if not ok:
                failures.append("shown %s, model %d %s %s" % (" ".join(words), tid, NAMES[tid].decode(),
                                                                " ".join(point_words(sorted(points.items())))))
    failures += log_failures(lines, named)
    got_warned = [bytes.fromhex(w[1]) for w in lines if w[0] == "warned"]
    if got_warned != warned:
        failures.append("warned %r, model %r" % (got_warned, warned))
    return failures


if __name__ == "__main__":
    run(sys.argv, {"state": lambda a: state(a[0], a[1]),
                   "interp": lambda a: print(json.dumps(interp(json.load(sys.stdin))))},
        put=put, check_case=check_case)
