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
from oraclecases import g9, log_failures, run, same_number, voxel_size, word_lines  # noqa: E402
from storelisting import open_db  # noqa: E402

F32 = numpy.float32
INT = struct.Struct("<i")
POINT = struct.Struct("<I3f")
VEC3 = struct.Struct("<3f")
NAMES = [b"Red", b"Orange", b"Yellow", b"Green", b"Cyan", b"Blue", b"Violet"]
CURRENT = b"tracking::"
OLDER = b"traces::"
MAX_KEY = 1023
PRINTABLE = re.compile(rb"[!-~]+")


def word_bytes(word):
    return bytes.fromhex(word[4:]) if word.startswith("hex:") else word.encode()


def name_word(name):
    if PRINTABLE.fullmatch(name) and not name.startswith(b"hex:"):
        return name.decode()
    return "hex:" + name.hex()


def parse_point(word):
    frame, xyz = word.split(":", 1)
    return int(frame), [float(v) for v in xyz.split(",")]


def point_words(points):
    return ["%d:%s" % (f, ",".join(g9(float(c)) for c in p)) for f, p in points]


# ---- Records ---------------------------------------------------------------

def pack_trace(name, points, count=None, length=None):
    data = INT.pack(len(name) if length is None else length) + name
    data += INT.pack(len(points) if count is None else count)
    for frame, p in points:
        data += POINT.pack(frame, *p)
    return data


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
    points = {}
    for _ in range(n):
        frame, x, y, z = POINT.unpack_from(value, at)
        points[frame] = numpy.array([x, y, z], dtype=F32)
        at += POINT.size
    return name, points


def canonical(name, points):
    return pack_trace(name, [(f, [float(c) for c in points[f]]) for f in sorted(points)])


def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        rest = key[len(prefix):]
        if not (rest.startswith(CURRENT) or rest.startswith(OLDER)):
            continue
        words = [rest.decode("latin-1")]
        trace = unpack_trace(value) if value else None
        if not value:
            words.append("empty")
        elif trace is None:
            words += ["damaged", str(len(value))]
        else:
            name, points = trace
            words += [name_word(name), str(len(points))] + point_words(sorted(points.items()))
        print(" ".join(words))
    voxel = db.get(b"voxelSize")
    if voxel is not None and len(voxel) == VEC3.size:
        print("voxelSize", " ".join(g9(v) for v in VEC3.unpack(voxel)))
    db.close()


def put(db, words):
    kind = words[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", VEC3.pack(*[float(v) for v in words[1:4]]))
    elif kind == "trace":
        key = words[1].encode() + b"::" + word_bytes(words[2])
        name = word_bytes(words[3])
        count, length, cut, extra, points = None, None, 0, b"", []
        for word in words[4:]:
            if word.startswith("n="):
                count = int(word[2:])
            elif word.startswith("len="):
                length = int(word[4:])
            elif word.startswith("cut="):
                cut = int(word[4:])
            elif word.startswith("extra="):
                extra = bytes.fromhex(word[6:])
            else:
                points.append(parse_point(word))
        value = pack_trace(name, points, count, length)
        db.put(key, (value[:len(value) - cut] if cut else value) + extra)
    elif kind == "raw":
        db.put(word_bytes(words[1]), bytes.fromhex(words[2] if len(words) > 2 else ""))
    elif kind == "delete":
        db.delete(word_bytes(words[1]))
    else:
        return False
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

def family(store, prefix):
    return sorted((k, v) for k, v in store.items() if k.startswith(prefix))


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
        return "%s %s" % (name_word(self.name), " ".join(point_words(sorted((f, a) for f, (a, _) in self.points.items()))))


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


def same_points(model, words):
    if len(words) != len(model):
        return False
    for (frame, p), word in zip(sorted(model.items()), words):
        f, xyz = parse_point(word)
        if f != frame or len(xyz) != 3 or not all(same_number(a, b) for a, b in zip(p, xyz)):
            return False
    return True


def check_case(db_path, before_path, exp, outcome_path, what):
    failures = []
    store, named, warned = model_load(read_snapshot(before_path), exp)
    after = read_store(db_path)
    for key in sorted(set(store) | set(after)):
        model, got = store.get(key), after.get(key)
        if isinstance(model, Moved):
            if got is None or not model.matches(got):
                failures.append("key %r: model moved %s, store %s" % (key, model.text(),
                                                                        None if got is None else got.hex()))
        elif model != got:
            failures.append("key %r: model %s, store %s" % (
                key, None if model is None else model.hex(), None if got is None else got.hex()))
    lines = word_lines(outcome_path)
    shown = [w for w in lines if w[0] == "trace"]
    traces = loaded_traces(after, exp)
    if [int(w[1]) for w in shown] != list(range(len(NAMES))):
        failures.append("traces %s shown, model 0..6" % [w[1] for w in shown])
    else:
        for words, tid in zip(shown, range(len(NAMES))):
            points = traces[tid]
            n = len(points)
            ok = (len(words) == 4 + n and word_bytes(words[2]) == NAMES[tid] and int(words[3]) == n and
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
