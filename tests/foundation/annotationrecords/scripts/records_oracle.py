#!/usr/bin/python3
"""Independent writer and reader of annotation records in a metadata
database (a LevelDB folder, opened with LevelDB's Python binding while the
engine has it closed). Keys are formed here the way the record layout says
("<experiment>::<key>", "<family>::<n>", project-wide keys as written) and
values are built and decoded with struct (little-endian, no padding).

  records_oracle.py fixture DB NAME
      writes the named fixture records (see FIXTURES and VOXEL_SIZES) into DB;
      "voxel:<case>" writes the project-wide "voxelSize" of that case
  records_oracle.py expect DB EXPECT
      EXPECT: one row per line, tab-separated words:
        point EXP ID X Y Z COLOUR   "EXP::countingPoints::ID" holds '<3fii'
        member EXP FAMILY ID X Y Z COLOUR   the same in "EXP::FAMILY::ID"
        rawint EXP KEY VALUE        "EXP::KEY" holds the four bytes '<i'
        vec3 EXP KEY X,Y,Z          EXP "-": a project-wide key
        vec3list EXP KEY X,Y,Z;...  int32 count, then 3 float32 each
        intlist EXP KEY A,B,...     int32 count, then int32 each
        intmap EXP KEY K:V,...      int32 count, pairs '<ii' ascending by key
        floatmap EXP KEY K:V,...    int32 count, pairs '<if' ascending by key
        padded EXP CHAR TOTAL VALUE "EXP::" + CHAR repeated up to TOTAL bytes
                                    holds '<i' VALUE
        absent EXP KEY              no record under "EXP::KEY" ("-": KEY)
        only                        no other record than those named above
                                    and the experiment registry
  records_oracle.py snapshot DB OUT
      every record, key and value in hex, in key order, one per line

Exit status 0 when everything matches; the differences are printed.
"""
import struct
import sys

import plyvel

NAN = float("nan")
INF = float("inf")


def point(x, y, z, colour, uid):
    return struct.pack("<3f2i", x, y, z, colour, uid)


def full_key(exp, key):
    return key.encode() if exp == "-" else ("%s::%s" % (exp, key)).encode()


def numbered(family, number):
    return "%s::%d" % (family, number)


FIXTURES = {
    # Two families whose names begin alike, an empty record, another
    # experiment, and a look-alike without an experiment part.
    "family": {
        full_key("default", numbered("countingPoints", 2)): point(1.0, 2.0, 3.0, 1, 2),
        full_key("default", numbered("countingPoints", 10)): point(4.0, 5.0, 6.0, 2, 10),
        full_key("default", numbered("countingPoints", 7)): b"",
        full_key("default", numbered("countingPointsExtra", 1)): point(9.0, 9.0, 9.0, 3, 1),
        full_key("default", numbered("points", 4)): point(7.0, 8.0, 9.0, 0, 4),
        full_key("default", numbered("pointsOld", 3)): point(6.0, 6.0, 6.0, 5, 3),
        full_key("exp2", numbered("countingPoints", 20)): point(-1.0, -2.0, -3.0, 4, 20),
        full_key("exp2", numbered("countingPoints", 21)): point(0.5, 0.25, 0.125, 6, 21),
        full_key("-", numbered("countingPoints", 99)): point(1.0, 1.0, 1.0, 1, 99),
        full_key("-", "voxelSize"): struct.pack("<3f", 2.0, 2.0, 4.0),
    },
    # Counters of every length around four bytes.
    "rawint": {
        full_key("default", "c0"): b"",
        full_key("default", "c1"): b"\x01",
        full_key("default", "c2"): b"\x01\x02",
        full_key("default", "c3"): b"\x01\x02\x03",
        full_key("default", "c4"): struct.pack("<i", -123456),
        full_key("default", "c5"): struct.pack("<i", 77) + b"\x09",
    },
    # One record of each shared value type.
    "values": {
        full_key("default", "v3"): struct.pack("<3f", 0.5, -1.0, 2.0),
        full_key("default", "pts"): struct.pack("<i", 2) + struct.pack("<6f", 1, 2, 3, 4, 5, 6),
        full_key("default", "ints"): struct.pack("<i", 3) + struct.pack("<3i", 5, -6, 7),
        full_key("default", "imap"): struct.pack("<i", 3) + struct.pack("<6i", -1, 10, 3, 30, 7, 70),
        full_key("default", "fmap"): struct.pack("<i", 2) + struct.pack("<ifif", -4, 1.25, 2, 0.5),
        full_key("default", "cp"): point(1.25, -2.5, 3.0, 4, 77),
        full_key("default", "emptylist"): struct.pack("<i", 0),
    },
}

VOXEL_SIZES = {
    "good": struct.pack("<3f", 2.0, 2.0, 4.0),
    "zero": struct.pack("<3f", 0.0, 1.0, 1.0),
    "negative": struct.pack("<3f", 1.0, -2.0, 1.0),
    "nan": struct.pack("<3f", 1.0, 1.0, NAN),
    "inf": struct.pack("<3f", INF, 1.0, 1.0),
    "ninf": struct.pack("<3f", 1.0, -INF, 1.0),
    "short": struct.pack("<3f", 2.0, 2.0, 4.0)[:11],
    "empty": b"",
}


def floats(text):
    return [float(v) for v in text.split(",")] if text else []


def pairs(text):
    return [tuple(item.split(":")) for item in text.split(",")] if text else []


def expected_row(words):
    kind = words[0]
    if kind == "point":
        exp, uid, x, y, z, colour = words[1], int(words[2]), *map(float, words[3:6]), int(words[6])
        return full_key(exp, numbered("countingPoints", uid)), point(x, y, z, colour, uid)
    if kind == "member":
        exp, family, uid, x, y, z, colour = words[1], words[2], int(words[3]), *map(float, words[4:7]), int(words[7])
        return full_key(exp, numbered(family, uid)), point(x, y, z, colour, uid)
    exp, key = words[1], words[2]
    if kind == "rawint":
        return full_key(exp, key), struct.pack("<i", int(words[3]))
    if kind == "vec3":
        return full_key(exp, key), struct.pack("<3f", *floats(words[3]))
    if kind == "vec3list":
        items = [floats(p) for p in words[3].split(";")] if len(words) > 3 and words[3] else []
        return full_key(exp, key), struct.pack("<i", len(items)) + b"".join(struct.pack("<3f", *p) for p in items)
    if kind == "intlist":
        items = [int(v) for v in words[3].split(",")] if len(words) > 3 and words[3] else []
        return full_key(exp, key), struct.pack("<i", len(items)) + b"".join(struct.pack("<i", v) for v in items)
    if kind in ("intmap", "floatmap"):
        items = sorted((int(k), v) for k, v in pairs(words[3] if len(words) > 3 else ""))
        form = "<ii" if kind == "intmap" else "<if"
        cast = int if kind == "intmap" else float
        return full_key(exp, key), struct.pack("<i", len(items)) + b"".join(
            struct.pack(form, k, cast(v)) for k, v in items)
    if kind == "padded":
        char, total, value = words[2], int(words[3]), int(words[4])
        prefix = exp + "::"
        return (prefix + char * (total - len(prefix))).encode(), struct.pack("<i", value)
    if kind == "absent":
        return full_key(exp, key), None
    raise SystemExit("unknown row kind %r" % kind)


def registry(key):
    return key.startswith(b"::dirs::") or key == b"currentExp"


def expect(db_path, expect_path):
    db = plyvel.DB(db_path, create_if_missing=False)
    stored = dict(db.iterator())
    db.close()
    problems = []
    named = set()
    only = False
    with open(expect_path, encoding="utf-8") as f:
        for line in f:
            words = line.rstrip("\n").split("\t")
            if words == [""]:
                continue
            if words[0] == "only":
                only = True
                continue
            key, value = expected_row(words)
            named.add(key)
            shown = key if len(key) < 80 else key[:40] + b"...(%d bytes)" % len(key)
            if value is None:
                if key in stored:
                    problems.append("%r should be absent, holds %s" % (shown, stored[key].hex()))
            elif key not in stored:
                problems.append("missing %r" % shown)
            elif stored[key] != value:
                problems.append("%r: stored %s, expected %s" % (shown, stored[key].hex(), value.hex()))
    if only:
        for key in sorted(stored):
            if key not in named and not registry(key):
                problems.append("unexpected %r = %s" % (key[:80], stored[key].hex()))
    for line in problems:
        print(line)
    return 1 if problems else 0


def fixture(db_path, name):
    if name.startswith("voxel:"):
        records = {b"voxelSize": VOXEL_SIZES[name[len("voxel:"):]]}
    else:
        records = FIXTURES[name]
    db = plyvel.DB(db_path, create_if_missing=False)
    for key, value in records.items():
        db.put(key, value)
    db.close()
    return 0


def snapshot(db_path, out_path):
    db = plyvel.DB(db_path, create_if_missing=False)
    lines = ["%s %s\n" % (key.hex(), value.hex()) for key, value in db.iterator()]
    db.close()
    with open(out_path, "w", encoding="ascii") as f:
        f.writelines(lines)
    return 0


def main():
    command = sys.argv[1]
    if command == "fixture":
        return fixture(sys.argv[2], sys.argv[3])
    if command == "expect":
        return expect(sys.argv[2], sys.argv[3])
    if command == "snapshot":
        return snapshot(sys.argv[2], sys.argv[3])
    raise SystemExit("unknown command %r" % command)


if __name__ == "__main__":
    sys.exit(main())
