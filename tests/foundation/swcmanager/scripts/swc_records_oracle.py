#!/usr/bin/python3
"""The skeleton's store records as another program writes and reads them:
LevelDB's Python binding on the closed database folder, keys formed here
("<experiment>::swcVertices::<id>", "::edge::<parent>-<child>",
"::sectionMapping::<vertex>-<section>") and values packed with struct.

  swc_records_oracle.py expect DB
      the records the engine's test wrote must be exactly these (see EXPECTED)
  swc_records_oracle.py fixture DB
      writes the records of FIXTURE, and prints the vertex ids as
      sorted(int) orders them, one line, blank-separated

Exit status 0 when everything matches; the differences are printed.
"""
import struct
import sys

import plyvel

VERTEX = "<qdddfbi"  # id, x, y, z, radius, visited, type: 41 bytes
EDGE = "<qq"
MAPPING = "<qi"

EXPECTED = {
    b"default::swcVertices::7": struct.pack(VERTEX, 7, 1.5, 2.0, 3.0, 0.5, 0, 2),
    b"default::swcVertices::-5": struct.pack(VERTEX, -5, -1.0, 0.0, 1e300, 0.125, 1, -1),
    b"default::edge::12-13": struct.pack(EDGE, 12, 13),
    b"default::edge::-3--4": struct.pack(EDGE, -3, -4),
    b"default::sectionMapping::42-3": struct.pack(MAPPING, 42, 3),
    b"default::sectionMapping::42--7": struct.pack(MAPPING, 42, -7),
}

FIXTURE_IDS = [10, 9, 100, -5, 0, 4294967296, -2**63, 2**63 - 1]


def vertex_value(vid):
    # visited 1 for odd ids; three ids carry bytes behind their record
    value = struct.pack(VERTEX, vid, vid * 0.5, -1.0, 2.0, 0.25, vid % 2, 3)
    return value + (b"tail" if vid in (9, 0, 2**63 - 1) else b"")


def expect(folder):
    db = plyvel.DB(folder)
    problems = []
    found = {k: v for k, v in db if any(k.startswith(p) for p in
                                         (b"default::swcVertices::", b"default::edge::", b"default::sectionMapping::"))}
    for key, value in EXPECTED.items():
        if key not in found:
            problems.append("missing %r" % key)
        elif found[key] != value:
            problems.append("%r holds %s, not %s" % (key, found[key].hex(), value.hex()))
    for key in found:
        if key not in EXPECTED:
            problems.append("unexpected %r" % key)
    db.close()
    return problems


def fixture(folder):
    db = plyvel.DB(folder)
    for vid in FIXTURE_IDS:
        db.put(b"default::swcVertices::%d" % vid, vertex_value(vid))
    db.put(b"default::swcVertices::55", b"")  # an empty value is skipped
    db.put(b"default::swcVertices", struct.pack(VERTEX, 1, 0, 0, 0, 0, 0, 0))  # not in the family
    db.put(b"other::swcVertices::1", struct.pack(VERTEX, 1, 0, 0, 0, 0, 0, 0))  # another experiment
    db.put(b"default::edge::5-6", struct.pack(EDGE, 5, 6))
    db.put(b"default::edge::6-5", struct.pack(EDGE, 6, 5) + b"\x00")
    db.put(b"default::edge::7-8", b"")
    db.put(b"default::sectionMapping::4-1", struct.pack(MAPPING, 4, 1))
    db.put(b"default::sectionMapping::4-2", struct.pack(MAPPING, 4, 2))
    db.put(b"default::vertex::3", struct.pack(VERTEX, 3, 9.0, 9.0, 9.0, 1.0, 0, 1))
    db.close()
    print(" ".join(str(v) for v in sorted(FIXTURE_IDS)))
    return []


def main():
    command, folder = sys.argv[1], sys.argv[2]
    problems = {"expect": expect, "fixture": fixture}[command](folder)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
