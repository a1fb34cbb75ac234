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
INT_MIN, INT_MAX = -2 ** 31, 2 ** 31 - 1


def encode(color, points):
    """A series record; points: (frame, float32 xyz) in the order given."""
    return HEAD.pack(color[0], color[1], color[2], len(points)) + pack_points(points, POINT)


def decode(value):
    """(colour, {frame: float32 xyz}) of a record; None when it does not read."""
    if len(value) < HEAD.size:
        return None
    r, g, b, n = HEAD.unpack_from(value)
    if n < 0 or HEAD.size + n * POINT.size > len(value):
        return None
    return (r, g, b), unpack_points(value, HEAD.size, n, POINT)[0]


def series_of(records, exp):
    """{id: (colour, points)} of the records of EXP that read, as a load
    takes them: the id from the key's digits, a record that does not read
    left out."""
    prefix = exp.encode() + FAMILY
    out = {}
    for key, value in sorted(family_of(records, prefix).items()):
        m = LEADING_INT.match(key[len(prefix):].decode("latin-1"))
        series = decode(value) if value else None
        if m is None or series is None or not INT_MIN <= int(m.group(1)) <= INT_MAX:
            continue
        out[int(m.group(1))] = series
    return out


def put(db, w):
    if w[0] != "series":
        return put_common(db, w)
    key = ("%s::multiTracking::%s" % (w[1], w[2])).encode()
    db.put(key, encode((int(w[3]), int(w[4]), int(w[5])), voxel_points(w[6:])))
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
        problems = csv_problems(f.read(), expected)
    print("\n".join(problems[:10]) if problems else "ok %d" % (len(expected) - 1))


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


def ingest(db_path, exp, frame, path, before_path):
    imported, refused = model_import(path, parse_frame(frame))
    want, ok = {}, None
    if refused is None:
        want = {("%s::multiTracking::%d" % (exp, sid)).encode(): encode(color, sorted(points.items()))
                for sid, (color, points) in imported.items()}
        ok = "ok %d %d" % (len(imported), sum(len(p) for _, p in imported.values()))
    print_import_check(read_snapshot(before_path), read_store(db_path), exp.encode() + FAMILY, want, refused, ok)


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
