#!/usr/bin/python3
"""Independent view of the label files: the metadata database is opened with
LevelDB's Python binding, the definition records ("EXP::labels::" keys,
value <i length and the text's bytes) are packed and unpacked with struct,
and the files are plain bytes (no csv module: the files have no quoting,
and a text is whatever bytes it holds). TEXTHEX is a text in hex, "-" for
the empty text.

  files_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB, as JSON (hex); with
      BEFORE, then what changed since ("same", or "changed" and a line per
      key: + added, - removed, ~ another value)
  files_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        def EXP STAMP TEXTHEX     "EXP::labels::" + STAMP + text (the
                                  label files' form)
        made EXP STAMP TEXTHEX    "EXP::labels::" + STAMP (the form of the
                                  store's own CreateLabel)
        placed EXP TEXTHEX X Y Z S
                                  a placed label: "EXP::labelInstancesScaled::"
                                  + text + "%f_%f_%f_scale:%f", value <3f,
                                  <i length, text, <f (all float32)
        rawhex KEYHEX VALUEHEX    any bytes under any key
        raw KEY [HEX] | delete KEY
  files_oracle.py dump DB EXP FILE
      builds the export of EXP from the store (each readable definition in
      key order, its text and ",\\n") and compares FILE with it byte for
      byte; prints "ok D" (D: definitions left out as damaged: a value
      shorter than its length says, or than four bytes, or a negative
      length; an empty value is no definition at all) or where they differ
  files_oracle.py ingest DB EXP FILE BEFORE T0 T1
      models the import of FILE into EXP as it stood in the snapshot BEFORE
      (lines split at runs of CR and LF, fields at runs of commas, each
      field stripped of " \\t\\n\\v\\f\\r", a text already defined or
      refused as longer than the longest definable text left out) and
      checks the store now: every record of BEFORE unchanged, nothing else
      added but one definition per new text, under "EXP::labels::" + stamp
      + text with its <i length and bytes, key order the file's order, each
      stamp a "%Y-%m-%dT%H:%M:%SZ" UTC time that is the clock's (between T0
      and T1, epoch seconds taken around the import) or, when that is not
      later, one second after the latest stamp before it. Prints "ok N R"
      (N texts defined, R refused) and one "refused LENGTH" line per
      refusal, or one line per problem
  files_oracle.py texts DB EXP
      the text of each readable definition of EXP in key order, one a line,
      as Python's repr of the bytes
  files_oracle.py longest EXP
      the longest definable text in EXP: its definition key and the key of
      a placed label with the longest "%f" numbers a float32 gives (four
      times -FLT_MAX) both fit the store's 1,023 bytes
  files_oracle.py instance DB EXP TEXTHEX X Y Z S
      whether the placed label of that text at voxel position X Y Z with
      scale S (each rounded to float32) is stored under the key Python
      forms with "%f", with its value: "ok KEYLENGTH", or what is wrong
  files_oracle.py big OUT SIZE LIMIT
      writes one line of SIZE bytes (no line break) whose fields are short
      texts (with NUL bytes and invalid UTF-8), texts of LIMIT and LIMIT + 1
      bytes and, filling the rest, two texts of many megabytes
  files_oracle.py fuzz OUTDIR COUNT SEED LIMIT
      writes COUNT small random files OUTDIR/case_NNNN.csv (commas, CR, LF,
      blanks, NUL, invalid UTF-8, a few fields around LIMIT bytes) and
      OUTDIR/expect.txt, a line per case: "NAME R x<hex>,x<hex>,..." with
      R the refusals and the new texts in order, modelled for an import
      into an experiment that defines "Axon" (label files' form) and
      "soma" (CreateLabel's form)
"""
import calendar
import os
import random
import re
import struct
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import read_snapshot, read_store, snapshot  # noqa: E402
from storelisting import open_db, put_raw_or_delete, write_listing  # noqa: E402

INT = struct.Struct("<i")
VEC3 = struct.Struct("<3f")
FLOAT = struct.Struct("<f")
BLANKS = b" \t\n\v\f\r"
STAMP = re.compile(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ")
STORE_KEY_LIMIT = 1023
FLT_MAX = struct.unpack("<f", bytes.fromhex("ffff7f7f"))[0]


def text_of(hexed):
    return b"" if hexed == "-" else bytes.fromhex(hexed)


def f32(text):
    return FLOAT.unpack(FLOAT.pack(float(text)))[0]


def prefix_of(exp):
    return exp.encode() + b"::labels::"


def decode(value):
    """The text of a definition value; None when damaged, False when empty."""
    if len(value) == 0:
        return False
    if len(value) < 4:
        return None
    (n,) = INT.unpack_from(value)
    if n < 0 or 4 + n > len(value):
        return None
    return value[4:4 + n]


def definition(text):
    return INT.pack(len(text)) + text


def instance_key(exp, text, x, y, z, s):
    tail = "%f_%f_%f_scale:%f" % (x, y, z, s)
    return exp.encode() + b"::labelInstancesScaled::" + text + tail.encode()


def longest(exp):
    worst = len("%f" % -FLT_MAX)
    placed = len(instance_key(exp, b"", 0, 0, 0, 0)) - len("%f_%f_%f_scale:%f" % (0, 0, 0, 0)) + 4 * worst + 9
    defined = len(prefix_of(exp)) + 20
    return max(0, STORE_KEY_LIMIT - max(placed, defined))


def put(db, w):
    if w[0] == "def":
        text = text_of(w[3])
        db.put(prefix_of(w[1]) + w[2].encode() + text, definition(text))
    elif w[0] == "made":
        db.put(prefix_of(w[1]) + w[2].encode(), definition(text_of(w[3])))
    elif w[0] == "placed":
        text = text_of(w[2])
        x, y, z, s = (f32(v) for v in w[3:7])
        db.put(instance_key(w[1], text, x, y, z, s), VEC3.pack(x, y, z) + definition(text) + FLOAT.pack(s))
    elif w[0] == "rawhex":
        db.put(bytes.fromhex(w[1]), bytes.fromhex(w[2]) if len(w) > 2 else b"")
    else:
        return put_raw_or_delete(db, w)
    return True


def definitions(records, exp):
    """(key, text or None for damaged) of EXP's definitions in key order."""
    prefix = prefix_of(exp)
    out = []
    for key in sorted(k for k in records if k.startswith(prefix)):
        text = decode(records[key])
        if text is not False:
            out.append((key, text))
    return out


def dump(db_path, exp, path):
    defs = definitions(read_store(db_path), exp)
    expected = b"".join(text + b",\n" for _, text in defs if text is not None)
    damaged = sum(1 for _, text in defs if text is None)
    with open(path, "rb") as f:
        written = f.read()
    if written == expected:
        print("ok %d" % damaged)
        return
    at = next((i for i in range(min(len(written), len(expected))) if written[i] != expected[i]),
              min(len(written), len(expected)))
    print("differs at byte %d of %d written, %d expected: written %r, expected %r"
          % (at, len(written), len(expected), written[max(0, at - 20):at + 40], expected[max(0, at - 20):at + 40]))


def model_import(data, known, limit):
    """The texts an import of DATA defines, in order, and those refused."""
    known = set(known)
    new = []
    refused = []
    for line in re.split(rb"[\r\n]+", data):
        for field in re.split(rb",+", line):
            if not field:
                continue
            text = field.strip(BLANKS)
            if text in known:
                continue
            if len(text) > limit:
                refused.append(text)
                continue
            new.append(text)
            known.add(text)
    return new, refused


def stamp_time(stamp):
    return calendar.timegm(time.strptime(stamp.decode(), "%Y-%m-%dT%H:%M:%SZ"))


def ingest(db_path, exp, path, before_path, t0, t1):
    before = read_snapshot(before_path)
    after = read_store(db_path)
    with open(path, "rb") as f:
        data = f.read()
    prefix = prefix_of(exp)
    known = [text for _, text in definitions(before, exp) if text is not None]
    new, refused = model_import(data, known, longest(exp))
    problems = []
    for key, value in before.items():
        if after.get(key) != value:
            problems.append("the record %r was %s" % (key[:80], "removed" if key not in after else "changed"))
    added = sorted(k for k in after if k not in before)
    for key in added:
        if not key.startswith(prefix):
            problems.append("a record outside the definitions was added: %r" % key[:80])
    added = [k for k in added if k.startswith(prefix)]
    if len(added) != len(new):
        problems.append("%d definitions were added, the model says %d" % (len(added), len(new)))
    latest = None
    for key in before:
        stamp = key[len(prefix):len(prefix) + 20]
        if key.startswith(prefix) and STAMP.fullmatch(stamp):
            latest = max(latest or 0, stamp_time(stamp))
    for i, (key, text) in enumerate(zip(added, new)):
        stamp = key[len(prefix):len(prefix) + 20]
        if key != prefix + stamp + text:
            problems.append("definition %d: key %r, the model's text is %r" % (i, key[:80], text[:40]))
            continue
        if not STAMP.fullmatch(stamp):
            problems.append("definition %d: %r is no time stamp" % (i, stamp))
            continue
        if after[key] != definition(text):
            problems.append("definition %d: value %r" % (i, after[key][:60]))
        stamped = stamp_time(stamp)
        low = t0 if latest is None else max(t0, latest + 1)
        high = t1 if latest is None else max(t1, latest + 1)
        if not low <= stamped <= high:
            problems.append("definition %d: stamp %s, expected %d to %d" % (i, stamp.decode(), low, high))
        latest = stamped
    if problems:
        print("\n".join(problems))
        return
    print("ok %d %d" % (len(new), len(refused)))
    for text in refused:
        print("refused %d" % len(text))


def texts(db_path, exp):
    for _, text in definitions(read_store(db_path), exp):
        print(repr(text) if text is not None else "damaged")


def instance(db_path, exp, text, x, y, z, s):
    key = instance_key(exp, text, x, y, z, s)
    db = open_db(db_path)
    value = db.get(key)
    db.close()
    if value is None:
        print("missing %d" % len(key))
    elif value != VEC3.pack(x, y, z) + definition(text) + FLOAT.pack(s):
        print("value %r" % value[:40])
    else:
        print("ok %d" % len(key))


def big(out, size, limit):
    head = [b"Nucleus", b"  Axon\t", b"a\x00b", b"\xff\xfe\x80", b"caf\xc3\xa9", b"z" * limit, b"y" * (limit + 1),
            b"Nucleus"]
    tail = [b"Dendrite", b"x" * (limit + 7), b"\x00"]
    fixed = sum(len(t) + 1 for t in head + tail)
    first = (size - fixed - 2) * 2 // 5
    second = size - fixed - 2 - first
    fields = head + [b"L" * first, b"M" * second] + tail
    data = b",".join(fields) + b","
    assert len(data) == size, (len(data), size)
    with open(out, "wb") as f:
        f.write(data)
    print("ok")


def fuzz(outdir, count, seed, limit):
    rng = random.Random(seed)
    alphabet = [b"a", b"b", b"A", b",", b",", b",", b"\r", b"\n", b"\r\n", b" ", b"\t", b"\v", b"\f", b"\x00",
                b"\xff", b"\xc3", b"\xa9", b"Axon", b"soma", b"axon"]
    lines = []
    for n in range(count):
        name = "case_%04d.csv" % n
        parts = [rng.choice(alphabet) for _ in range(rng.randrange(0, 60))]
        if rng.random() < 0.1:
            parts.insert(rng.randrange(0, len(parts) + 1), b"," + b"q" * (limit + rng.randrange(-1, 3)) + b",")
        data = b"".join(parts)
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        new, refused = model_import(data, [b"Axon", b"soma"], limit)
        lines.append("%s %d %s" % (name, len(refused), ",".join("x" + t.hex() for t in new)))
    with open(os.path.join(outdir, "expect.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    print("ok")


def main(argv):
    command = argv[1]
    if command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "write":
        write_listing(argv[2], argv[3], put)
    elif command == "dump":
        dump(argv[2], argv[3], argv[4])
    elif command == "ingest":
        ingest(argv[2], argv[3], argv[4], argv[5], int(argv[6]), int(argv[7]))
    elif command == "texts":
        texts(argv[2], argv[3])
    elif command == "longest":
        print(longest(argv[2]))
    elif command == "instance":
        instance(argv[2], argv[3], text_of(argv[4]), *(f32(v) for v in argv[5:9]))
    elif command == "big":
        big(argv[2], int(argv[3]), int(argv[4]))
    elif command == "fuzz":
        fuzz(argv[2], int(argv[3]), int(argv[4]), int(argv[5]))
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
