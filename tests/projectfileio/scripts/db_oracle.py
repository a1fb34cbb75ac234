"""Reads a metadata database that the engine wrote and closed, and checks
every key and value byte for byte against encodings built here with struct
(little-endian, no padding): the independent view of the stored format."""
import json
import struct
import sys

import plyvel


def s(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack("<i", len(data)) + data


def vec(fmt, *values):
    return struct.pack("<" + fmt * len(values), *values)


EXPECTED = {
    b"::dirs::default": s("default"),
    b"::dirs::exp1": s("exp1"),
    b"currentExp": s("exp1"),
    b"exp1::counter": struct.pack("<i", -123456),
    b"exp1::name": s("h\u00e9llo"),
    b"exp1::offset": vec("f", 1.0, 2.0, 3.0),
    b"bool": b"\x01",
    b"uint16": struct.pack("<H", 65000),
    b"float": struct.pack("<f", 1.5),
    b"int64": struct.pack("<q", -(1 << 40)),
    b"uint64": struct.pack("<Q", (1 << 63) + 5),
    b"double": struct.pack("<d", 0.1),
    b"string": s("text"),
    b"emptystring": s(""),
    b"vec3": vec("f", 0.5, -1.0, 2.0),
    b"vec4": vec("f", 1.0, 2.0, 3.0, 4.0),
    b"ivec2": vec("i", -1, 2),
    b"ivec3": vec("i", 3, -4, 5),
    b"ivec4": vec("i", 6, 7, -8, 9),
    b"box": vec("f", -1.0, -1.0, -1.0, 2.0, 3.0, 4.0),
    # Column by column: element (column c, row r) = 4c + r + 0.5.
    b"mat4": vec("f", *[c * 4 + r + 0.5 for c in range(4) for r in range(4)]),
    b"intlist": struct.pack("<i", 3) + vec("i", 5, -6, 7),
    b"stringlist": struct.pack("<i", 3) + s("a") + s("") + s("bc"),
    b"map": struct.pack("<i", 3) + b"".join(struct.pack("<ii", k, v) for k, v in sorted({7: 70, -1: 10, 3: 30}.items())),
    b"json": s(json.dumps({"b": [1, 2], "a": "x y"}, separators=(",", ":"), sort_keys=True) + "\n"),
    b"countingpoint": vec("f", 1.25, -2.5, 3.0) + vec("i", 4, 77),
    b"roi": struct.pack("<i", 3) + vec("f", 0.0, 0.0, 0.0, 1.0, 2.0, 3.0),
    b"vertex": struct.pack("<qdddfBi", 9, 1.0, 2.0, 3.0, 0.5, 1, -2),
    b"edge": struct.pack("<qq", 9, 10),
    b"mapping": struct.pack("<qi", 11, 12),
}

SIZES = {b"exp1::counter": 4, b"countingpoint": 20, b"roi": 28, b"vertex": 41, b"edge": 16,
         b"mapping": 12, b"mat4": 64, b"box": 24}


def main():
    db = plyvel.DB(sys.argv[1], create_if_missing=False)
    stored = dict(db.iterator())
    keys = [key for key, _ in db.iterator()]
    db.close()
    problems = []
    if keys != sorted(keys):
        problems.append("keys are not in byte order")
    for key in sorted(set(stored) | set(EXPECTED)):
        if key not in stored:
            problems.append(f"missing {key!r}")
        elif key not in EXPECTED:
            problems.append(f"unexpected {key!r} = {stored[key].hex()}")
        elif stored[key] != EXPECTED[key]:
            problems.append(f"{key!r}: stored {stored[key].hex()}, expected {EXPECTED[key].hex()}")
    for key, size in SIZES.items():
        if len(EXPECTED[key]) != size:
            problems.append(f"{key!r}: the expectation has {len(EXPECTED[key])} bytes, not {size}")
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
