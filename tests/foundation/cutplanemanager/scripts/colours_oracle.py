#!/usr/bin/python3
"""Independent view of a project's cut-plane colours: the metadata database
is opened with LevelDB's Python binding, the record "EXP::cutPlanesColorList"
is packed and unpacked with struct ('<i' count n, then n times '<4f' red,
green, blue, alpha on the 0..255 scale; little-endian, no padding), and what
a load and the deletion of planes leave is worked out here from the ten
default colours written out below.

Colours are written "r,g,b,a" ("%.9g" reads a float32 back exactly).

  colours_oracle.py defaults
      the ten default colours, one a line
  colours_oracle.py moves INDEX...
      the list after MoveColorToEnd of each INDEX in turn, from the
      defaults: one colour a line
  colours_oracle.py snapshot DB OUT [BEFORE] | keys DB EXP
      as every record oracle takes them (oraclecases.py): the closed
      store's snapshot and what changed since BEFORE, an experiment's keys
  colours_oracle.py state DB EXP
      "cutPlanesColorList N r,g,b,a ..." for the experiment's record,
      "cutPlanesColorList damaged NBYTES" for one that does not hold what
      its count says (more bytes are allowed and ignored), nothing without
      one
  colours_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        colours EXP [n=N] [cut=K] [extra=HEX] r,g,b,a ...
            the list under "EXP::cutPlanesColorList": the count (or N), the
            colours in the order given; K bytes dropped at the end, HEX
            bytes added after it
        raw KEY [HEX]                 any bytes under any key
        delete KEY
  colours_oracle.py checkmany MANIFEST
      each line "DB BEFORE EXP OUTCOME WHAT...": BEFORE the store as
      dbsnapshot.py wrote it before one load of experiment EXP, DB the store
      after it, OUTCOME what the manager showed:
        colours r,g,b,a ...   the manager's list after the load
        named KEYHEX          one per error line about a damaged record
        log HEX               any other line of the load's log
      Models the load and prints "ok", or "FAIL WHAT: ..." lines. The
      model: no record, or a record of count 0, leaves the ten defaults and
      logs nothing; a record that does not read (shorter than four bytes, a
      negative count, fewer bytes than its count needs) leaves the defaults
      and is named once; otherwise the list is the stored colours, with the
      defaults at the indexes 0 to 9 that the record does not reach. The
      load writes nothing.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from oraclecases import g9, log_failures, run, same_number, store_failures, word_lines  # noqa: E402
from storelisting import open_db, put_common, record_options  # noqa: E402

COUNT = struct.Struct("<i")
COLOUR = struct.Struct("<4f")
RECORD = b"cutPlanesColorList"

# Plane i is drawn in colour i; red, green, blue, alpha on 0..255.
DEFAULTS = [
    (255, 51, 51, 255),
    (0, 102, 0, 255),
    (255, 153, 51, 255),
    (255, 0, 255, 255),
    (255, 255, 51, 255),
    (0, 255, 0, 255),
    (0, 0, 255, 255),
    (255, 153, 204, 255),
    (0, 255, 255, 255),
    (127, 0, 255, 255),
]


def colour_word(colour):
    return ",".join(g9(float(c)) for c in colour)


def parse_colour(word):
    return tuple(float(c) for c in word.split(","))


def pack(colours, count=None):
    data = COUNT.pack(len(colours) if count is None else count)
    for colour in colours:
        data += COLOUR.pack(*colour)
    return data


def unpack(value):
    """The stored colours, or None when the value does not hold what its
    count says."""
    if len(value) < COUNT.size:
        return None
    (n,) = COUNT.unpack_from(value)
    if n < 0 or len(value) - COUNT.size < n * COLOUR.size:
        return None
    return [COLOUR.unpack_from(value, COUNT.size + i * COLOUR.size) for i in range(n)]


def record_key(exp):
    return exp.encode() + b"::" + RECORD


def move_to_end(colours, index):
    """The colour goes to index 9, the last one a project stores."""
    if 0 <= index <= 9 and index < len(colours):
        colours.insert(9, colours.pop(index))


def state(db_path, exp):
    db = open_db(db_path)
    value = db.get(record_key(exp))
    db.close()
    if value is None:
        return
    colours = unpack(value)
    if colours is None:
        print(RECORD.decode(), "damaged", len(value))
    else:
        print(" ".join([RECORD.decode(), str(len(colours))] + [colour_word(c) for c in colours]))


def put(db, words):
    if words[0] != "colours":
        return put_common(db, words)
    count, shaped, rest = record_options(words[2:])
    db.put(record_key(words[1]), shaped(pack([parse_colour(word) for word in rest], count)))
    return True


def model_load(store, exp):
    """The list a load leaves and the keys it must name."""
    key = record_key(exp)
    value = store.get(key)
    if value is None:
        return list(DEFAULTS), []
    stored = unpack(value)
    if stored is None:
        return list(DEFAULTS), [key]
    if not stored:
        return list(DEFAULTS), []
    return stored + DEFAULTS[len(stored):], []


def check_case(db_path, before_path, exp, outcome_path, what):
    before = read_snapshot(before_path)
    colours, named = model_load(before, exp)
    failures = store_failures(before, read_store(db_path))
    lines = word_lines(outcome_path)
    shown = [w[1:] for w in lines if w[0] == "colours"]
    if len(shown) != 1 or len(shown[0]) != len(colours) or not all(
            len(parse_colour(word)) == 4 and all(same_number(a, b) for a, b in zip(parse_colour(word), colour))
            for word, colour in zip(shown[0], colours)):
        failures.append("shown %s, model %s" % (shown, " ".join(colour_word(c) for c in colours)))
    return failures + log_failures(lines, named)


def main(argv):
    def defaults(_):
        for colour in DEFAULTS:
            print(colour_word(colour))

    def moves(indexes):
        colours = list(DEFAULTS)
        for index in indexes:
            move_to_end(colours, int(index))
        for colour in colours:
            print(colour_word(colour))

    run(argv, {"defaults": defaults, "moves": moves, "state": lambda a: state(a[0], a[1])}, put=put,
        check_case=check_case)


if __name__ == "__main__":
    main(sys.argv)
