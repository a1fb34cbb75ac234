#!/usr/bin/python3
"""Independent view of the onion tracking CSV files: Python's csv module
reads what the engine wrote and models what it reads, LevelDB's Python
binding (plyvel) reads and writes the store, struct packs and unpacks the
series records ("EXP::multiTracking::ID": colour as '<3i', point count '<i',
then per point '<i3f' frame and position in voxels, centre-relative), and
numpy's float32 arithmetic converts between those voxels and the four
coordinate frames (centre or corner, voxels or physical units) in the
engine's order of operations.

  files_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  files_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize X Y Z                 "voxelSize", '<3f'
        series EXP ID R G B [F:X:Y:Z]...
                                        "EXP::multiTracking::ID", points in
                                        the order given
        rawhex KEYHEX VALUEHEX | raw KEY [HEX] | delete KEY
  files_oracle.py export DB EXP FRAME FILE
      the engine's export of EXP against what Python builds from the store:
      the header "SERIES,COLOR,FRAME,X,Y,Z", one row per stored point in
      ascending id (as a number) and frame order, the colour's palette name
      or "Unknown", each coordinate "%f" of the float32 position (stored
      voxels times "voxelSize") in FRAME; every line ends with "\\n" alone.
      Records that do not decode, or whose key does not end in a number,
      are left out. Prints "ok ROWS" or what differs
  files_oracle.py ingest DB EXP FRAME FILE BEFORE
      models the import of FILE (csv.reader, no quoting; a line beginning
      with "SERIES" or of white space only skipped; six fields; ids and
      frames by their leading decimal digits, coordinates by their leading
      number as float32; an id's first line gives its colour; a later line
      for the same id and frame replaces the point) and checks the store
      against the snapshot BEFORE: every record outside EXP's family
      unchanged, the family exactly the model's series. Prints "ok SERIES
      POINTS", or "refused LINE" (a line without six fields) after checking
      that nothing changed, or what differs
  files_oracle.py same DB EXP BEFORE FRAME
      the family of EXP now against the snapshot BEFORE: the same ids,
      colours and frames, each position within what six decimals in FRAME
      allow once converted back to voxels. Prints "ok POINTS" or what differs
  files_oracle.py big OUT KIND
      writes a file whose second line is about 10 MB (KIND: x, id, commas,
      colour); prints "ok"
FRAME is "vx,vy,vz,sx,sy,sz,origin,units" (origin 0 centre, 1 corner;
units 0 voxels, 1 physical).
"""
import csv
import io
import os
import re
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from managerfiles import from_frame, line_end_problems, parse_frame, to_frame  # noqa: E402
from oraclecases import run, voxel_size  # noqa: E402
from storelisting import put_common  # noqa: E402

F = np.float32
HEAD = struct.Struct("<3ii")
POINT = struct.Struct("<i3f")
FAMILY = b"::multiTracking::"
BLANKS = " \t\n\v\f\r"
HEADER = ["SERIES", "COLOR", "FRAME", "X", "Y", "Z"]
# The palette's named colours; "Eraser" and "Unknown" have none.
PALETTE = [("Red", (240, 0, 15)), ("Orange", (255, 127, 0)), ("Yellow", (255, 240, 15)), ("Green", (0, 240, 15)),
           ("Cyan", (0, 255, 255)), ("Blue", (0, 0, 255)), ("Violet", (139, 0, 139))]
NAME_OF = {value: name for name, value in PALETTE}
VALUE_OF = dict(PALETTE)
LEADING_INT = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")
LEADING_FLOAT = re.compile(r"[ \t\n\v\f\r]*([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)")
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1


def encode(color, points):
    """A series record; points: (frame, float32 xyz) in the order given."""
    out = HEAD.pack(color[0], color[1], color[2], len(points))
    for frame, p in points:
        out += POINT.pack(frame, *(float(c) for c in p))
    return out


def decode(value):
    """(colour, {frame: float32 xyz}) of a record; None when it does not read."""
    if len(value) < HEAD.size:
        return None
    r, g, b, n = HEAD.unpack_from(value)
    if n < 0 or HEAD.size + n * POINT.size > len(value):
        return None
    points = {}
    for i in range(n):
        frame, x, y, z = POINT.unpack_from(value, HEAD.size + i * POINT.size)
        points[frame] = np.array([x, y, z], dtype=F)
    return (r, g, b), points


def family_of(records, exp):
    """{key: value} of EXP's series records."""
    prefix = exp.encode() + FAMILY
    return {k: v for k, v in records.items() if k.startswith(prefix)}


def series_of(records, exp):
    """{id: (colour, points)} of the records of EXP that read, as a load
    takes them: the id from the key's digits, a record that does not read
    left out."""
    prefix = exp.encode() + FAMILY
    out = {}
    for key, value in sorted(family_of(records, exp).items()):
        m = LEADING_INT.match(key[len(prefix):].decode("latin-1"))
        series = decode(value) if value else None
        if m is None or series is None or not INT_MIN <= int(m.group(1)) <= INT_MAX:
            continue
        out[int(m.group(1))] = series
    return out


def put(db, w):
    if w[0] != "series":
        return put_common(db, w)
    points = []
    for text in w[6:]:
        frame, x, y, z = text.split(":")
        points.append((int(frame), np.array([float(x), float(y), float(z)], dtype=F)))
    key = ("%s::multiTracking::%s" % (w[1], w[2])).encode()
    db.put(key, encode((int(w[3]), int(w[4]), int(w[5])), points))
    return True


def export(db_path, exp, frame, path):
    fr = parse_frame(frame)
    records = read_store(db_path)
    vs = voxel_size(records)
    expected = [HEADER]
    stored = series_of(records, exp)
    for sid in sorted(stored):
        color, points = stored[sid]
        name = NAME_OF.get(color, "Unknown")
        for f in sorted(points):
            p = to_frame(points[f] * vs, fr)
            expected.append([str(sid), name, str(f)] + ["%f" % float(c) for c in p])
    with open(path, "rb") as f:
        raw = f.read()
    problems = line_end_problems(raw)
    rows = list(csv.reader(io.StringIO(raw.decode("latin-1"), newline=""), quoting=csv.QUOTE_NONE))
    if len(rows) != len(expected):
        problems.append("%d rows, %d expected" % (len(rows), len(expected)))
    for i, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            problems.append("row %d: %r, expected %r" % (i, got, want))
    print("\n".join(problems[:10]) if problems else "ok %d" % (len(rows) - 1))


def model_import(path, fr):
    """({id: (colour, {frame: xyz})}, None) of the import, or (None, line)
    for a line without six fields."""
    with open(path, "rb") as f:
        text = f.read().decode("latin-1")
    if text.startswith("\xef\xbb\xbf"):
        text = text[3:]
    csv.field_size_limit(1 << 30)
    reader = csv.reader(io.StringIO(text, newline=""), quoting=csv.QUOTE_NONE)
    imported = {}
    for row in reader:
        line = ",".join(row)
        if line.startswith("SERIES") or line.strip(BLANKS) == "":
            continue
        if len(row) != 6:
            return None, reader.line_num
        sid = int(LEADING_INT.match(row[0]).group(1))
        frame = int(LEADING_INT.match(row[2]).group(1))
        xyz = np.array([float(LEADING_FLOAT.match(c).group(1)) for c in row[3:6]], dtype=F)
        if sid not in imported:
            imported[sid] = (VALUE_OF.get(row[1], (0, 0, 0)), {})
        imported[sid][1][frame] = from_frame(xyz, fr)
    return imported, None


def compare_outside(before, after, exp):
    """Problems with the records outside EXP's family."""
    problems = []
    prefix = exp.encode() + FAMILY
    for key in sorted(set(before) | set(after)):
        if key.startswith(prefix):
            continue
        if before.get(key) != after.get(key):
            problems.append("the record %r was %s" % (key[:80], "added" if key not in before else
                                                       "removed" if key not in after else "changed"))
    return problems


def ingest(db_path, exp, frame, path, before_path):
    fr = parse_frame(frame)
    before = read_snapshot(before_path)
    after = read_store(db_path)
    imported, refused = model_import(path, fr)
    if refused is not None:
        problems = compare_outside(before, after, exp)
        if family_of(before, exp) != family_of(after, exp):
            problems.append("the family changed after a refused file")
        print("\n".join(problems) if problems else "refused %d" % refused)
        return
    problems = compare_outside(before, after, exp)
    want = {("%s::multiTracking::%d" % (exp, sid)).encode(): encode(color, sorted(points.items()))
            for sid, (color, points) in imported.items()}
    got = family_of(after, exp)
    for key in sorted(set(want) | set(got)):
        if key not in got:
            problems.append("%r is missing" % key)
        elif key not in want:
            problems.append("%r should not be there" % key)
        elif got[key] != want[key]:
            problems.append("%r holds %s, the model %s" % (key, got[key].hex(), want[key].hex()))
    points = sum(len(p) for _, p in imported.values())
    print("\n".join(problems[:10]) if problems else "ok %d %d" % (len(imported), points))


def same(db_path, exp, before_path, frame):
    fr = parse_frame(frame)
    before = series_of(read_snapshot(before_path), exp)
    after = series_of(read_store(db_path), exp)
    problems = []
    if sorted(before) != sorted(after):
        problems.append("ids %r, before %r" % (sorted(after), sorted(before)))
    # Half a unit of the sixth decimal in the frame's units, in voxels, and
    # the float32 steps of the conversions on either side.
    per_unit = 1.0 / fr["vs"].astype(float) if fr["units"] == 1 else np.ones(3)
    count = 0
    for sid in sorted(set(before) & set(after)):
        (c0, p0), (c1, p1) = before[sid], after[sid]
        if c0 != c1:
            problems.append("series %d: colour %r, before %r" % (sid, c1, c0))
        if sorted(p0) != sorted(p1):
            problems.append("series %d: frames %r, before %r" % (sid, sorted(p1), sorted(p0)))
            continue
        for f in p0:
            a, b = p0[f].astype(float), p1[f].astype(float)
            scale = np.abs(a) + (fr["size"].astype(float) if fr["origin"] == 1 else 0.0)
            allowed = 0.5e-6 * per_unit + 2 * scale * float(np.finfo(F).eps)
            if np.any(np.abs(a - b) > allowed):
                problems.append("series %d frame %d: %r, before %r" % (sid, f, b.tolist(), a.tolist()))
            count += 1
    print("\n".join(problems[:10]) if problems else "ok %d" % count)


def big(out, kind):
    long = 10 * 1024 * 1024
    fields = ["7", "Red", "1", "1.5", "2.5", "3.5"]
    if kind == "x":
        fields[3] = "1" + "0" * long
    elif kind == "id":
        fields[0] = "9" * long
    elif kind == "colour":
        fields[1] = "R" * long
    line = ",".join(fields) if kind != "commas" else "7,Red,1" + "," * long
    with open(out, "w", newline="") as f:
        f.write("SERIES,COLOR,FRAME,X,Y,Z\n" + line + "\n3,Blue,2,1,2,3\n")
    print("ok")


def main(argv):
    run(argv, {
        "export": lambda a: export(*a[:4]),
        "ingest": lambda a: ingest(*a[:5]),
        "same": lambda a: same(*a[:4]),
        "big": lambda a: big(*a[:2]),
    }, put=put)


if __name__ == "__main__":
    main(sys.argv)
