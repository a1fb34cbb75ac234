#!/usr/bin/python3
"""Independent view of the point trace files: Python's csv and json modules
read what the engine wrote and model what it reads, LevelDB's Python
binding (plyvel) reads and writes the store, struct packs and unpacks the
trace records ("EXP::tracking::NAME": '<i' name length, the name, '<i'
point count, then per point '<I3f' frame and position in voxels,
centre-relative), and numpy's float32 arithmetic converts between those
voxels and the four coordinate frames in the engine's order of operations
(support/scripts/managerfiles.py).

  files_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  files_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        trace EXP NAME [F:X:Y:Z]...     "EXP::tracking::NAME" holding NAME
                                        and the points in the order given
                                        (F unsigned, positions in voxels)
        and what every record oracle takes (storelisting.put_common):
        voxelsize X Y Z, raw KEY [HEX], rawhex KEYHEX [HEX], delete KEY
  files_oracle.py export DB EXP FRAME FILE KIND
      the engine's export (KIND csv or json) of the traces that a load of
      EXP holds, against what Python builds from the store: records in key
      order, those that read and name one of the seven traces, positions
      the float32 product of the stored voxels and "voxelSize", in FRAME.
      CSV: the header "series,frame,x,y,z", then one row per point trace by
      trace in colour order (Red ... Violet) and frame by frame, each
      coordinate "%f", every line ending in "\\n" alone. JSON: one member
      "traceList" holding the seven traces alphabetically, each point's
      members "frame", "x", "y", "z" in that order, the frame a JSON
      integer, the coordinates the float32 values exactly; without any
      point the text is that of an indent-3 styled writer. Prints "ok
      POINTS" or what differs
  files_oracle.py ingest DB EXP FRAME FILE BEFORE KIND
      models the import of FILE (KIND csv or json) in FRAME and checks the
      store against the snapshot BEFORE: every record outside EXP's
      "tracking::" family unchanged, the family exactly the records of the
      model. CSV (csv.reader, no quoting): the first line is a header; lines
      of white space only, and lines whose series is none of the seven, are
      skipped; a frame is the leading decimal integer (-2^31 to 2^32 - 1,
      taken modulo 2^32), a coordinate the leading number as float32 when
      it is finite; every trace gets its record. JSON: the traces named in
      "traceList" get their records, a missing member counts as 0.
      Prints "ok TRACES POINTS", or "refused LINE" (CSV) or "refused"
      (JSON) after checking that nothing changed, or what differs
  files_oracle.py same DB EXP BEFORE FRAME KIND
      the traces of EXP now against those of the snapshot BEFORE: the same
      names and frames, each position within what a round trip through
      FRAME allows (for KIND csv also half a unit of the sixth decimal in
      the frame's units). Prints "ok POINTS" or what differs
FRAME is "vx,vy,vz,sx,sy,sz,origin,units" (origin 0 centre, 1 corner;
units 0 voxels, 1 physical).
"""
import csv
import io
import json
import os
import re
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from managerfiles import (LEADING_FLOAT, LEADING_INT, csv_problems, family_of, from_frame,  # noqa: E402
                          parse_frame, print_import_check, to_frame, voxel_points)
from oraclecases import run, voxel_size  # noqa: E402
from storelisting import pack_points, put_common, unpack_points  # noqa: E402

F = np.float32
LENGTH = struct.Struct("<i")
POINT = struct.Struct("<I3f")
FAMILY = b"::tracking::"
NAMES = ["Red", "Orange", "Yellow", "Green", "Cyan", "Blue", "Violet"]
HEADER = ["series", "frame", "x", "y", "z"]
NOT_FINITE = re.compile(r"[ \t\n\v\f\r]*[+-]?(inf|nan)", re.IGNORECASE)


def encode(name, points):
    """A trace record; points: (frame, float32 xyz) in the order given."""
    raw = name.encode("latin-1")
    return LENGTH.pack(len(raw)) + raw + LENGTH.pack(len(points)) + pack_points(points, POINT)


def decode(value):
    """(name, {frame: float32 xyz}) of a record; None when it does not read."""
    if len(value) < 4:
        return None
    (n,) = LENGTH.unpack_from(value)
    if n < 0 or 4 + n + 4 > len(value):
        return None
    name = value[4:4 + n].decode("latin-1")
    (count,) = LENGTH.unpack_from(value, 4 + n)
    at = 8 + n
    if count < 0 or at + count * POINT.size > len(value):
        return None
    return name, unpack_points(value, at, count, POINT)[0]


def stored_traces(records, exp):
    """{name: {frame: voxels}} of EXP as a load takes them: key order, a
    record that does not read or names none of the seven left out."""
    out = {}
    for key, value in sorted(family_of(records, exp.encode() + FAMILY).items()):
        trace = decode(value) if value else None
        if trace is not None and trace[0] in NAMES:
            out[trace[0]] = trace[1]
    return out


def put(db, w):
    if w[0] != "trace":
        return put_common(db, w)
    db.put(("%s::tracking::%s" % (w[1], w[2])).encode(), encode(w[2], voxel_points(w[3:])))
    return True


def memory_points(db_path, exp, fr):
    """[(name, frame, xyz in FRAME)] in colour and frame order."""
    records = read_store(db_path)
    vs = voxel_size(records)
    stored = stored_traces(records, exp)
    rows = []
    for name in NAMES:
        points = stored.get(name, {})
        for f in sorted(points):
            rows.append((name, f, to_frame(points[f] * vs, fr)))
    return rows


def check_csv(raw, rows):
    return csv_problems(raw, [HEADER] + [[name, str(f)] + ["%f" % float(c) for c in p] for name, f, p in rows])


def reject_constant(name):
    raise ValueError("%s is not JSON" % name)


def check_json(raw, rows):
    problems = []
    doc = json.loads(raw.decode("utf-8"), object_pairs_hook=lambda pairs: pairs, parse_constant=reject_constant)
    if not isinstance(doc, list) or [k for k, _ in doc] != ["traceList"]:
        return ["the root's members are %r" % ([k for k, _ in doc] if isinstance(doc, list) else doc)]
    traces = doc[0][1]
    names = [k for k, _ in traces]
    if names != sorted(NAMES):
        problems.append("the traces are %r, expected %r" % (names, sorted(NAMES)))
    for name, points in traces:
        want = [(f, p) for n, f, p in rows if n == name]
        if not isinstance(points, list) or len(points) != len(want):
            problems.append("%s: %r, expected %d points" % (name, points, len(want)))
            continue
        for i, (point, (f, p)) in enumerate(zip(points, want)):
            keys = [k for k, _ in point]
            values = dict(point)
            if keys != ["frame", "x", "y", "z"]:
                problems.append("%s point %d has the members %r" % (name, i, keys))
            elif type(values["frame"]) is not int or values["frame"] != f:
                problems.append("%s point %d: frame %r, expected %d" % (name, i, values["frame"], f))
            elif any(type(values[a]) is not float or values[a] != float(c) for a, c in zip("xyz", p)):
                problems.append("%s point %d: %r, expected %r" % (name, i, [values[a] for a in "xyz"],
                                                                  [float(c) for c in p]))
    if not rows:
        styled = json.dumps({"traceList": {n: [] for n in NAMES}}, indent=3, separators=(",", " : "),
                            sort_keys=True) + "\n"
        if raw.decode("utf-8") != styled:
            problems.append("the text %r, a styled writer's %r" % (raw.decode("utf-8"), styled))
    return problems


def export(db_path, exp, frame, path, kind):
    rows = memory_points(db_path, exp, parse_frame(frame))
    with open(path, "rb") as f:
        raw = f.read()
    problems = check_csv(raw, rows) if kind == "csv" else check_json(raw, rows)
    print("\n".join(problems[:10]) if problems else "ok %d" % len(rows))


def leading_float(field):
    """The float32 the engine reads from a CSV field; None when it refuses."""
    if NOT_FINITE.match(field):
        return None
    m = LEADING_FLOAT.match(field)
    if m is None:
        return None
    with np.errstate(over="ignore"):
        value = F(float(m.group(1)))
    return value if np.isfinite(value) else None


def model_csv(text, fr):
    """({name: {frame: voxels}}, None), or (None, line) for a refusal."""
    reader = csv.reader(io.StringIO(text, newline=""), quoting=csv.QUOTE_NONE)
    traces = {name: {} for name in NAMES}
    for row in reader:
        if reader.line_num == 1 or ",".join(row).strip(" \t\v\f") == "":
            continue
        if row[0] not in NAMES:
            continue
        if len(row) < 5:
            return None, reader.line_num
        m = LEADING_INT.match(row[1])
        if m is None or not -2 ** 31 <= int(m.group(1)) < 2 ** 32:
            return None, reader.line_num
        xyz = [leading_float(c) for c in row[2:5]]
        if any(c is None for c in xyz):
            return None, reader.line_num
        traces[row[0]][int(m.group(1)) % 2 ** 32] = from_frame(np.array(xyz, dtype=F), fr)
    return traces, None


def json_float(element, key):
    value = element.get(key)
    if value is None:
        return F(0)
    if type(value) not in (int, float):
        return None
    with np.errstate(over="ignore"):
        narrowed = F(float(value))
    return narrowed if np.isfinite(narrowed) else None


def model_json(text, fr):
    """({name: {frame: voxels}}, None), or (None, "") for a refusal."""
    try:
        doc = json.loads(text, parse_constant=reject_constant)
    except (ValueError, RecursionError):
        return None, ""
    if not isinstance(doc, dict) or not isinstance(doc.get("traceList"), dict):
        return None, ""
    traces = {}
    for name in sorted(doc["traceList"]):
        if name not in NAMES:
            continue
        elements = doc["traceList"][name]
        if elements is None:
            elements = []
        if not isinstance(elements, list):
            return None, ""
        points = {}
        for element in elements:
            if not isinstance(element, dict):
                return None, ""
            frame = element.get("frame")
            if frame is None:
                frame = 0
            if type(frame) is float and frame.is_integer():
                frame = int(frame)
            if type(frame) is not int or not 0 <= frame < 2 ** 32:
                return None, ""
            xyz = [json_float(element, key) for key in "xyz"]
            if any(c is None for c in xyz):
                return None, ""
            points[frame] = from_frame(np.array(xyz, dtype=F), fr)
        traces[name] = points
    return traces, None


def ingest(db_path, exp, frame, path, before_path, kind):
    fr = parse_frame(frame)
    with open(path, "rb") as f:
        text = f.read().decode("utf-8" if kind == "json" else "latin-1")
    for bom in ("\ufeff", "\xef\xbb\xbf"):
        if text.startswith(bom):
            text = text[len(bom):]
    traces, refused = model_csv(text, fr) if kind == "csv" else model_json(text, fr)
    want, ok = {}, None
    if traces is not None:
        want = {("%s::tracking::%s" % (exp, name)).encode(): encode(name, sorted(points.items()))
                for name, points in traces.items()}
        ok = "ok %d %d" % (len(traces), sum(len(p) for p in traces.values()))
    print_import_check(read_snapshot(before_path), read_store(db_path), exp.encode() + FAMILY, want, refused, ok)


def same(db_path, exp, before_path, frame, kind):
    fr = parse_frame(frame)
    before = stored_traces(read_snapshot(before_path), exp)
    after = stored_traces(read_store(db_path), exp)
    problems = []
    # Every trace is written back, empty ones included.
    before = {name: before.get(name, {}) for name in NAMES}
    if sorted(after) != sorted(before):
        problems.append("traces %r, before %r" % (sorted(after), sorted(before)))
    # The float32 steps of the conversions out and back, each within half a
    # step of the largest magnitude on the way (the corner frames add half
    # the volume), and for CSV half a unit of the sixth decimal in voxels.
    decimals = 0.5e-6 / fr["vs"].astype(float) if fr["units"] == 1 else np.full(3, 0.5e-6)
    count = 0
    for name in sorted(set(before) & set(after)):
        p0, p1 = before[name], after[name]
        if sorted(p0) != sorted(p1):
            problems.append("%s: frames %r, before %r" % (name, sorted(p1), sorted(p0)))
            continue
        for f in p0:
            a, b = p0[f].astype(float), p1[f].astype(float)
            scale = np.abs(a) + (fr["size"].astype(float) * 0.5 if fr["origin"] == 1 else 0.0)
            allowed = 2 * scale * float(np.finfo(F).eps) + (decimals if kind == "csv" else 0.0)
            if np.any(np.abs(a - b) > allowed):
                problems.append("%s frame %d: %r, before %r" % (name, f, b.tolist(), a.tolist()))
            count += 1
    print("\n".join(problems[:10]) if problems else "ok %d" % count)


def main(argv):
    run(argv, {
        "export": lambda a: export(*a[:5]),
        "ingest": lambda a: ingest(*a[:6]),
        "same": lambda a: same(*a[:5]),
    }, put=put)


if __name__ == "__main__":
    main(sys.argv)
