"""Writes and checks the stored channel colours of a project's metadata
database (closed by the engine), with LevelDB through plyvel and the values
built here with struct: a list of int32 is its little-endian uint32 count
followed by the int32 entries. Keys are "<experiment>::<key>"; the colour
ids of shader preset n are under "colorSwitch::" with its first n
characters removed, older projects hold them under "colorMatrix" cut the
same way.

"write DB EXP" stores the fixture: old lists for presets 0 (3, 5), 1
(empty) and 2 (1, 2, 4), a list of preset 1 of six entries with two that are
no colour (6, 12, -1, 4, 2, 8), and a truncated value under another
experiment's preset 0.
"check DB EXP SINGLE" checks what the conversion of old lists leaves: no
old key, the preset 0 and 2 lists moved (their first entry white, 7, for a
single-channel project), the preset 1 list untouched."""
import struct
import sys

import plyvel


def ints(*values):
    return struct.pack("<I", len(values)) + struct.pack("<%di" % len(values), *values)


def key(experiment, word):
    return (experiment + "::" + word).encode()


def write(path, experiment):
    db = plyvel.DB(path, create_if_missing=False)
    db.put(key(experiment, "colorMatrix"), ints(3, 5))
    db.put(key(experiment, "olorMatrix"), ints())
    db.put(key(experiment, "lorMatrix"), ints(1, 2, 4))
    db.put(key(experiment, "olorSwitch::"), ints(6, 12, -1, 4, 2, 8))
    db.put(key("other", "colorSwitch::"), struct.pack("<I", 3) + struct.pack("<i", 1))
    db.close()


def check(path, experiment, single):
    db = plyvel.DB(path, create_if_missing=False)
    problems = []
    for word in ("colorMatrix", "olorMatrix", "lorMatrix"):
        if db.get(key(experiment, word)) is not None:
            problems.append("old key %s is still stored" % word)
    expected = {
        "colorSwitch::": ints(7 if single else 3, 5),
        "olorSwitch::": ints(6, 12, -1, 4, 2, 8),
        "lorSwitch::": ints(7 if single else 1, 2, 4),
    }
    for word, value in expected.items():
        stored = db.get(key(experiment, word))
        if stored != value:
            problems.append("%s holds %r, expected %r" % (word, stored, value))
    db.close()
    if problems:
        sys.exit("\n".join(problems))


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "write":
        write(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 5 and sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3], sys.argv[4] == "1")
    else:
        sys.exit("usage: channel_store.py write DB EXP | check DB EXP SINGLE")


if __name__ == "__main__":
    main()
