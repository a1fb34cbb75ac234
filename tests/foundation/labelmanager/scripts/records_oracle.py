#!/usr/bin/python3
"""Independent view of the label records: the metadata database is read and
written with LevelDB's Python binding, every value is packed and unpacked
with struct from the stored layouts (little-endian, no padding), keys are
formed with Python's "%f", and numpy's float32 arithmetic says where a load
must put the placed labels.

Texts are given and printed in hex (they may hold any bytes; "-" is the
empty text); numbers in listings are decimal text ("nan", "inf" and "-inf"
too), rounded to float32 as they are stored; numbers printed are the hex
of the float32 bits ("<f").

  records_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                 "voxelSize" = <3f
        define EXP STAMP TEXTHEX        "EXP::labels::" + STAMP + text (the
                                        label files' form), value <i n text
        definestamp EXP STAMP TEXTHEX   "EXP::labels::" + STAMP (the store's
                                        own form), the same value
        definekey EXP TAILHEX TEXTHEX   "EXP::labels::" + any tail
        older EXP TEXTHEX x y z         "EXP::labelInstances::" + the older
                                        key's numbers, value <3f <i n text
        scaled EXP TEXTHEX x y z s      "EXP::labelInstancesScaled::" + the
                                        instance key's numbers, value
                                        <3f <i n text <f
        raw KEYHEX VALUEHEX             any record
        delete KEYHEX                   no record
  records_oracle.py keys FILE
      per line "TEXTHEX XBITS YBITS ZBITS SBITS" of FILE, the instance key
      and the older key of that text, voxel position and scale in hex:
      "SCALEDHEX OLDERHEX"
  records_oracle.py value TEXTHEX x y z [s]
      the hex of the value stored for that placed label (older form
      without s)
  records_oracle.py records DB EXP
      every label record of experiment EXP in key order, key without
      "EXP::":
        labels KEYHEX TEXTHEX
        older KEYHEX XBITS YBITS ZBITS TEXTHEX keyok|keydiffers
        scaled KEYHEX XBITS YBITS ZBITS TEXTHEX SBITS keyok|keydiffers
        damaged KEYHEX VALUEHEX
      (keyok: the key is the one Python forms from the value)
  records_oracle.py snapshot DB OUT [BEFORE]
      every key and value (dbsnapshot.py); with BEFORE, what changed since
  records_oracle.py loaded DB EXP core|standalone
      what loading experiment EXP of the store as it is must give:
        available TEXTHEX               (a manager with a Core only)
        placed XBITS YBITS ZBITS TEXTHEX SBITS
        damaged KEYHEX
  records_oracle.py check DB BEFORE EXP
      compares the store with what one load of experiment EXP must leave of
      the snapshot BEFORE; "ok" or one line per difference (exit status 1)
  records_oracle.py checkmany MANIFEST
      per line "DB BEFORE EXP core|standalone OUTCOME WHAT..." the same
      check, and the manager's lists written to OUTCOME ("available" and
      "placed" lines as "loaded" prints them) against the model; "ok" or
      one line per difference (exit status 1)

The model of a load: the definitions are the "labels::" records of the
experiment in key order; the older records of defined texts become scaled
records with scale 0.0005 (unless that key would pass the store's 1,023
bytes: then the older record stays), the older records of other texts go;
the scaled records of defined texts are placed at stored position times
"voxelSize" ((1, 1, 1) when missing, short, zero, negative or not finite),
the others go. A value too short for its layout, or whose text length is
negative or longer than what follows, is damaged: skipped and kept. While
any definition is damaged nobody can say which texts are defined, so no
record of a text that is not defined is deleted then. An empty value is no
record at all. Everything else, other experiments included, stays as it
is. Records are deleted under the key they were found under.

"%f" is C's: Python's writes NaN as "nan" whatever its sign, C's printf
writes "-nan" for a NaN with the sign bit set; fixed6 follows C.
"""
import math
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store, snapshot  # noqa: E402
from storelisting import write_listing  # noqa: E402

numpy.seterr(all="ignore")

F4 = numpy.float32
DEFAULT_SCALE = struct.unpack("<f", struct.pack("<f", 0.0005))[0]
LONGEST_KEY = 1023
DEFINITIONS = b"labels::"
OLDER = b"labelInstances::"
SCALED = b"labelInstancesScaled::"


def unhex(word):
    return b"" if word == "-" else bytes.fromhex(word)


def hexword(data):
    return data.hex() or "-"


def f32(word):
    return struct.unpack("<f", struct.pack("<f", float(word)))[0]


def from_bits(word):
    return struct.unpack("<f", bytes.fromhex(word))[0]


def bits(value):
    return struct.pack("<f", value).hex()


def fixed6(value):
    if math.isnan(value) and math.copysign(1.0, value) < 0:
        return "-nan"
    return "%f" % value


def numbers(x, y, z):
    return ("%s_%s_%s" % (fixed6(x), fixed6(y), fixed6(z))).encode()


def instance_key(text, x, y, z, s):
    return SCALED + text + numbers(x, y, z) + b"_scale:" + fixed6(s).encode()


def older_key(text, x, y, z):
    return OLDER + text + numbers(x, y, z)


def text_value(text):
    return struct.pack("<i", len(text)) + text


def placed_value(text, x, y, z, s=None):
    value = struct.pack("<3f", x, y, z) + text_value(text)
    return value if s is None else value + struct.pack("<f", s)


def full(exp, key):
    return exp.encode("utf-8") + b"::" + key


# ---------------------------------------------------------------------------
# Writing fixtures


def put(db, w):
    kind = w[0]
    if kind == "voxelsize":
        db.put(b"voxelSize", struct.pack("<3f", *[f32(v) for v in w[1:4]]))
    elif kind in ("define", "definestamp", "definekey"):
        text = unhex(w[3])
        if kind == "define":
            tail = w[2].encode() + text
        elif kind == "definestamp":
            tail = w[2].encode()
        else:
            tail = unhex(w[2])
        db.put(full(w[1], DEFINITIONS + tail), text_value(text))
    elif kind == "older":
        text = unhex(w[2])
        x, y, z = [f32(v) for v in w[3:6]]
        db.put(full(w[1], older_key(text, x, y, z)), placed_value(text, x, y, z))
    elif kind == "scaled":
        text = unhex(w[2])
        x, y, z, s = [f32(v) for v in w[3:7]]
        db.put(full(w[1], instance_key(text, x, y, z, s)), placed_value(text, x, y, z, s))
    elif kind == "raw":
        db.put(bytes.fromhex(w[1]), bytes.fromhex(w[2]) if len(w) > 2 else b"")
    elif kind == "delete":
        db.delete(bytes.fromhex(w[1]))
    else:
        return False
    return True


# ---------------------------------------------------------------------------
# Decoding


def decode_text(value, at):
    """(text, end) of the length-prefixed text at AT, or None."""
    if len(value) < at + 4:
        return None
    (n,) = struct.unpack_from("<i", value, at)
    if n < 0 or at + 4 + n > len(value):
        return None
    return value[at + 4:at + 4 + n], at + 4 + n


def decode_definition(value):
    decoded = decode_text(value, 0)
    return None if decoded is None else decoded[0]


def decode_placed(value, scaled):
    """(x, y, z, text, s) (s None for the older form), or None."""
    if len(value) < 12:
        return None
    x, y, z = struct.unpack_from("<3f", value)
    decoded = decode_text(value, 12)
    if decoded is None:
        return None
    text, end = decoded
    if not scaled:
        return x, y, z, text, None
    if len(value) < end + 4:
        return None
    (s,) = struct.unpack_from("<f", value, end)
    return x, y, z, text, s


def family(store, exp, name):
    prefix = full(exp, name)
    return [(k, store[k]) for k in sorted(store) if k.startswith(prefix)]


def readable_placed(store, exp, prefix, damaged):
    """(key, value, (x, y, z, text, s)) of each placed record of the family
    PREFIX (OLDER or SCALED) in key order; the key of a damaged one goes to
    DAMAGED instead, and an empty value is no record at all."""
    for key, value in family(store, exp, prefix):
        if not value:
            continue
        decoded = decode_placed(value, prefix == SCALED)
        if decoded is None:
            damaged.append(key)
            continue
        yield key, value, decoded


def voxel_size(store):
    value = store.get(b"voxelSize")
    if value is None or len(value) < 12:
        return numpy.ones(3, dtype=F4)
    v = numpy.frombuffer(value[:12], dtype="<f4").astype(F4)
    if not numpy.all(numpy.isfinite(v)) or numpy.any(v <= 0):
        return numpy.ones(3, dtype=F4)
    return v


# ---------------------------------------------------------------------------
# The model of one load


def load(store, exp):
    """(store after, available texts, placed labels, damaged keys)."""
    out = dict(store)
    damaged = []
    available = []
    for key, value in family(store, exp, DEFINITIONS):
        if not value:
            continue
        text = decode_definition(value)
        if text is None:
            damaged.append(key)
        else:
            available.append(text)
    defined = set(available)
    # Which texts are defined is not known while a definition is damaged.
    may_delete = not damaged

    for key, value, (x, y, z, text, _) in readable_placed(store, exp, OLDER, damaged):
        if text in defined:
            scaled_key = full(exp, instance_key(text, x, y, z, DEFAULT_SCALE))
            if len(scaled_key) > LONGEST_KEY:
                continue
            out[scaled_key] = value[:12] + text_value(text) + struct.pack("<f", DEFAULT_SCALE)
        elif not may_delete:
            continue
        del out[key]

    v = voxel_size(store)
    placed = []
    for key, _, (x, y, z, text, s) in readable_placed(out, exp, SCALED, damaged):
        if text in defined:
            p = (numpy.array([x, y, z], dtype=F4) * v).astype(F4)
            placed.append((float(p[0]), float(p[1]), float(p[2]), text, s))
        elif may_delete:
            del out[key]
    return out, available, placed, damaged


def outcome_lines(available, placed, core):
    lines = ["available " + hexword(t) for t in available] if core else []
    for x, y, z, text, s in placed:
        lines.append("placed %s %s %s %s %s" % (bits(x), bits(y), bits(z), hexword(text), bits(s)))
    return lines


def name(key):
    return key.decode("latin-1").encode("unicode_escape").decode()


def store_differences(actual, expected):
    lines = []
    for key in sorted(set(actual) | set(expected)):
        if key not in actual:
            lines.append("missing " + name(key))
        elif key not in expected:
            lines.append("unexpected " + name(key))
        elif actual[key] != expected[key]:
            lines.append("value of %s: %s, expected %s" % (name(key), actual[key].hex(), expected[key].hex()))
    return lines


def check_one(db_path, before, exp, core=None, outcome=None):
    expected, available, placed, _ = load(read_snapshot(before), exp)
    lines = store_differences(read_store(db_path), expected)
    if outcome is not None:
        with open(outcome) as f:
            reported = [line.strip() for line in f if line.strip()]
        wanted = outcome_lines(available, placed, core)
        if reported != wanted:
            lines.append("lists: %s, expected %s" % (reported, wanted))
    return lines


# ---------------------------------------------------------------------------
# Commands


def cmd_keys(path):
    with open(path) as f:
        for line in f:
            w = line.split()
            if not w:
                continue
            text = unhex(w[0])
            x, y, z, s = [from_bits(b) for b in w[1:5]]
            print(instance_key(text, x, y, z, s).hex(), older_key(text, x, y, z).hex())


def cmd_records(db_path, exp):
    store = read_store(db_path)
    skip = len(full(exp, b""))
    for kind, prefix in (("labels", DEFINITIONS), ("older", OLDER), ("scaled", SCALED)):
        for key, value in family(store, exp, prefix):
            tail = key[skip:]
            if kind == "labels":
                text = decode_definition(value)
                print("labels %s %s" % (tail.hex(), hexword(text)) if text is not None else
                      "damaged %s %s" % (tail.hex(), value.hex()))
                continue
            decoded = decode_placed(value, kind == "scaled")
            if decoded is None:
                print("damaged %s %s" % (tail.hex(), value.hex()))
                continue
            x, y, z, text, s = decoded
            rebuilt = instance_key(text, x, y, z, s) if kind == "scaled" else older_key(text, x, y, z)
            words = [kind, tail.hex(), bits(x), bits(y), bits(z), hexword(text)]
            if s is not None:
                words.append(bits(s))
            words.append("keyok" if rebuilt == tail else "keydiffers")
            print(" ".join(words))


def main(argv):
    command = argv[1]
    if command == "write":
        write_listing(argv[2], argv[3], put, encoding="utf-8")
    elif command == "keys":
        cmd_keys(argv[2])
    elif command == "value":
        text = unhex(argv[2])
        numbers_ = [f32(v) for v in argv[3:]]
        print(placed_value(text, *numbers_).hex())
    elif command == "records":
        cmd_records(argv[2], argv[3])
    elif command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "loaded":
        _, available, placed, damaged = load(read_store(argv[2]), argv[3])
        for line in outcome_lines(available, placed, argv[4] == "core"):
            print(line)
        for key in damaged:
            print("damaged " + key.hex())
    elif command == "check":
        lines = check_one(argv[2], argv[3], argv[4])
        print("\n".join(lines) if lines else "ok")
        return 1 if lines else 0
    elif command == "checkmany":
        lines = []
        with open(argv[2]) as f:
            for entry in f:
                w = entry.split()
                if not w:
                    continue
                db_path, before, exp, core, outcome = w[:5]
                what = " ".join(w[5:])
                for line in check_one(db_path, before, exp, core == "core", outcome):
                    lines.append("%s: %s" % (what, line))
        print("\n".join(lines) if lines else "ok")
        return 1 if lines else 0
    else:
        raise SystemExit("unknown command: " + command)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
