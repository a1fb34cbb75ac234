#!/usr/bin/python3
"""Damaged counting records: the fixtures are built here with struct from the
stored layouts, and the stores the engine leaves behind are read with
LevelDB's Python binding and compared with a model of what loading a
damaged store and inserting one point must leave.

  damage_records.py values OUT
      writes one line per fixture value, "NAME KEYHEX VALUEHEX" (KEYHEX "-"
      for a world-state section): "base" (the records of every store),
      "damage:<kind>" (the whole value of the record that a case cuts short)
      and the hostile and NaN values named below
  damage_records.py check MANIFEST
      MANIFEST lines "FOLDER KIND LENGTH": the store in FOLDER held the base
      records with the KIND record cut to LENGTH bytes, was loaded, and had
      one point inserted at physical (1, 1, 1) in colour 4. It must hold
      exactly what the model says (registry keys aside).

Exit status 0 when everything matches; the differences are printed.
"""
import re
import struct
import sys

import plyvel

NAN = float("nan")
VOXEL = (2.0, 2.0, 4.0)


def key(name):
    return ("default::" + name).encode()


def point(x, y, z, colour, uid):
    return struct.pack("<3f2i", x, y, z, colour, uid)


def vec3_list(points):
    return struct.pack("<i", len(points)) + b"".join(struct.pack("<3f", *p) for p in points)


def int_map(pairs):
    return struct.pack("<i", len(pairs)) + b"".join(struct.pack("<ii", k, v) for k, v in sorted(pairs.items()))


BASE = {
    b"voxelSize": struct.pack("<3f", *VOXEL),
    key("countingPoints::3"): point(1.0, 2.0, 3.0, 1, 3),
    key("countingPoints::5"): point(4.0, 5.0, 6.0, 2, 5),
    # Behind the stored ids, as after an import.
    key("countUniqueID"): struct.pack("<i", 6),
    key("lastTempPoints"): vec3_list([(0.5, 1.5, 2.5), (-1.0, -2.0, -3.0)]),
    # The older form, physical units.
    key("points::7"): point(10.0, 20.0, 30.0, 0, 7),
}

DAMAGE = {
    "point": (key("countingPoints::40"), point(7.0, 8.0, 9.0, 3, 40)),
    "lastTempPoints": (key("lastTempPoints"), vec3_list([(1.0, 1.0, 1.0), (2.0, 2.0, 2.0), (3.0, 3.0, 3.0)])),
    "countUniqueID": (key("countUniqueID"), struct.pack("<i", 6)),
    "older": (key("points::41"), point(2.0, 4.0, 8.0, 5, 41)),
}

HUGE = struct.pack("<i", 2**31 - 1)

OTHERS = {
    "section7": (b"-", struct.pack("<i", 2) + point(1.5, 2.5, 3.5, 2, 100) + point(4.0, 5.0, 6.0, 6, 101)),
    "section8": (b"-", int_map({0: 5, 2: 9, 6: 1})),
    # A count of 2^31 - 1 in 24 bytes: one element and a part.
    "section7_huge": (b"-", HUGE + point(1.0, 1.0, 1.0, 1, 1)),
    "section8_huge": (b"-", HUGE + struct.pack("<5i", 1, 2, 3, 4, 5)),
    "lastTemp_huge": (key("lastTempPoints"), HUGE + struct.pack("<5f", 1, 2, 3, 4, 5)),
    # NaN positions, in the store's voxel units.
    "nan:a": (key("countingPoints::50"), point(NAN, 0.0, 0.0, 1, 50)),
    "nan:b": (key("countingPoints::51"), point(NAN, NAN, NAN, 2, 51)),
    "nan:temp": (key("lastTempPoints"), vec3_list([(NAN, 0.0, 0.0), (0.0, NAN, 0.0)])),
}


def values(out_path):
    lines = ["base %s %s\n" % (k.hex(), v.hex()) for k, v in BASE.items()]
    lines += ["damage:%s %s %s\n" % (kind, k.hex(), v.hex()) for kind, (k, v) in DAMAGE.items()]
    lines += ["%s %s %s\n" % (name, "-" if k == b"-" else k.hex(), v.hex()) for name, (k, v) in OTHERS.items()]
    with open(out_path, "w", encoding="ascii") as f:
        f.writelines(lines)
    return 0


def model(kind, length):
    """What the store must hold after loading and one insertion."""
    store = dict(BASE)
    damaged_key, whole = DAMAGE[kind]
    store[damaged_key] = whole[:length]

    # The older records: every whole one converted into voxel units; the
    # family goes when none was damaged, else only the converted ones.
    older = {k: v for k, v in store.items() if k.startswith(key("points::"))}
    damaged_older = [k for k, v in older.items() if 0 < len(v) < 20]
    for k, v in older.items():
        if len(v) >= 20:
            x, y, z, colour, uid = struct.unpack("<3f2i", v[:20])
            store[key("countingPoints::%d" % uid)] = point(x / VOXEL[0], y / VOXEL[1], z / VOXEL[2], colour, uid)
    for k, v in older.items():
        if not damaged_older or len(v) >= 20:
            del store[k]

    # The next id: the counter when it has four bytes, else -1; then past
    # every stored id, a damaged record's being the number in its key.
    counter = store.get(key("countUniqueID"), b"")
    next_id = struct.unpack("<i", counter[:4])[0] if len(counter) >= 4 else -1
    for k, v in store.items():
        match = re.fullmatch(rb"default::countingPoints::(-?\d+)", k)
        if not match or not v:
            continue
        uid = struct.unpack("<3f2i", v[:20])[4] if len(v) >= 20 else int(match.group(1))
        next_id = max(next_id, uid + 1)

    store[key("countingPoints::%d" % next_id)] = point(1.0 / VOXEL[0], 1.0 / VOXEL[1], 1.0 / VOXEL[2], 4, next_id)
    store[key("countUniqueID")] = struct.pack("<i", next_id + 1)
    return store


def registry(k):
    return k.startswith(b"::dirs::") or k == b"currentExp"


def check(manifest_path):
    problems = []
    with open(manifest_path, encoding="utf-8") as f:
        rows = [line.split() for line in f if line.strip()]
    for folder, kind, length in rows:
        case = "%s cut to %s bytes" % (kind, length)
        db = plyvel.DB(folder, create_if_missing=False)
        stored = {k: v for k, v in db.iterator() if not registry(k)}
        db.close()
        expected = model(kind, int(length))
        for k in sorted(set(stored) | set(expected)):
            if k not in stored:
                problems.append("%s: missing %r = %s" % (case, k, expected[k].hex()))
            elif k not in expected:
                problems.append("%s: unexpected %r = %s" % (case, k, stored[k].hex()))
            elif stored[k] != expected[k]:
                problems.append("%s: %r holds %s, expected %s" % (case, k, stored[k].hex(), expected[k].hex()))
    for line in problems:
        print(line)
    print("checked %d stores" % len(rows))
    return 1 if problems else 0


def main():
    if sys.argv[1] == "values":
        return values(sys.argv[2])
    if sys.argv[1] == "check":
        return check(sys.argv[2])
    raise SystemExit("unknown command %r" % sys.argv[1])


if __name__ == "__main__":
    sys.exit(main())
