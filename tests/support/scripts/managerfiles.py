"""What the oracles of the managers' files share: the coordinate frame a file
is written or read in, as the tests hand it over (support/fileframe.h):
"vx,vy,vz,sx,sy,sz,origin,units" (origin 0 centre, 1 corner; units 0
voxels, 1 physical), the engine's float32 conversions between it and the
positions in memory and in the store, the leading number a CSV field is
read by, points of a listing in voxels, an exported CSV file against the
rows it must hold, and the store after an import against the model's
records of one family."""
import csv
import io
import re

import numpy as np

F = np.float32
# What the engine reads from a field: white space of the classic locale,
# then a whole number, or a decimal number with an exponent.
LEADING_INT = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")
LEADING_FLOAT = re.compile(r"[ \t\n\v\f\r]*([+-]?([0-9]+\.?[0-9]*|\.[0-9]+)([eE][+-]?[0-9]+)?)")


def parse_frame(text):
    v = [float(x) for x in text.split(",")]
    return {"vs": np.array(v[0:3], dtype=F), "size": np.array(v[3:6], dtype=F),
            "origin": int(v[6]), "units": int(v[7])}


def to_frame(p, fr):
    """A position in memory (centre, physical units) in the frame."""
    half = fr["size"] * F(0.5)
    if fr["units"] == 0:
        q = p / fr["vs"]
        return half + q if fr["origin"] == 1 else q
    return p + half * fr["vs"] if fr["origin"] == 1 else p


def from_frame(p, fr):
    """A position of the frame in stored voxels (centre)."""
    half = fr["size"] * F(0.5)
    if fr["units"] == 1:
        q = p / fr["vs"]
        return q - half if fr["origin"] == 1 else q
    return p - half if fr["origin"] == 1 else p


def line_end_problems(data):
    """What is wrong with the line ends of an exported file's bytes: each
    line ends with a line feed alone, the last one too."""
    problems = []
    if b"\r" in data:
        problems.append("a carriage return in the file")
    if not data.endswith(b"\n"):
        problems.append("the file does not end with a line feed")
    return problems


def csv_problems(raw, expected):
    """What is wrong with an exported CSV file's bytes RAW against the rows
    EXPECTED (lists of fields, the header first): its line ends, then its
    rows as csv.reader (no quoting) reads them."""
    problems = line_end_problems(raw)
    rows = list(csv.reader(io.StringIO(raw.decode("latin-1"), newline=""), quoting=csv.QUOTE_NONE))
    if len(rows) != len(expected):
        problems.append("%d rows, %d expected" % (len(rows), len(expected)))
    for i, (got, want) in enumerate(zip(rows, expected)):
        if got != want:
            problems.append("row %d: %r, expected %r" % (i, got, want))
    return problems


def voxel_points(words):
    """(frame, float32 xyz) of each listing word "F:X:Y:Z"."""
    points = []
    for text in words:
        frame, x, y, z = text.split(":")
        points.append((int(frame), np.array([float(x), float(y), float(z)], dtype=F)))
    return points


def family_of(records, prefix):
    """{key: value} of the RECORDS under PREFIX."""
    return {k: v for k, v in records.items() if k.startswith(prefix)}


def print_import_check(before, after, prefix, want, refused, ok):
    """Prints what differs between the store AFTER an import and the
    snapshot BEFORE (dicts of bytes to bytes): any record outside the
    family PREFIX, and then, for a refused file (REFUSED not None), any
    change in the family, otherwise the family against WANT (key to the
    model's bytes). Prints "refused REFUSED" or OK when nothing differs."""
    problems = []
    for key in sorted(set(before) | set(after)):
        if not key.startswith(prefix) and before.get(key) != after.get(key):
            problems.append("the record %r was %s" % (key[:80], "added" if key not in before else
                                                       "removed" if key not in after else "changed"))
    if refused is not None:
        if family_of(before, prefix) != family_of(after, prefix):
            problems.append("the family changed after a refused file")
        print("\n".join(problems) if problems else ("refused %s" % refused).strip())
        return
    got = family_of(after, prefix)
    for key in sorted(set(want) | set(got)):
        if key not in got:
            problems.append("%r is missing" % key)
        elif key not in want:
            problems.append("%r should not be there" % key)
        elif got[key] != want[key]:
            problems.append("%r holds %s, the model %s" % (key, got[key].hex(), want[key].hex()))
    print("\n".join(problems[:10]) if problems else ok)
