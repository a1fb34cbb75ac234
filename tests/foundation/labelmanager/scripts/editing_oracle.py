#!/usr/bin/python3
"""Independent view of the label records and the labels the session is
told about: the metadata database is opened with LevelDB's Python binding,
values are packed and unpacked with struct (little-endian, no padding),
record keys are formed here with "%f" from the float32 values, and the
nearest label of a placed project is found with numpy.

  editing_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB, as JSON (hex); with
      BEFORE, then what changed since ("same", or "changed" and a line per
      key: + added, - removed, ~ another value)
  editing_oracle.py state DB EXP
      every label record of experiment EXP in store order, the key without
      "EXP::", one a line:
        labels::TAIL TEXT                          (<i n, n bytes)
        labelInstancesScaled::... x y z s CHECK TEXT
                                                   (<3f, <i n, n bytes, <f)
        labelInstances::... x y z CHECK TEXT       (older: <3f, <i n, bytes)
      CHECK is "key-ok" when the key is the one formed here from the value
      ("%f" of each number widened to double), else "key-differs"; numbers
      are "%.9g" (a float32 reads back exactly); a value of another length
      prints "KEY damaged NBYTES"
  editing_oracle.py keys DB EXP
      every key of experiment EXP without "EXP::", one a line, store order
  editing_oracle.py key EXP TEXT X Y Z S
      the full key of a placed label, formed here
  editing_oracle.py write DB LISTING
      stores what LISTING lists, one record a line (TEXT is the rest of the
      line, spaces included):
        voxelsize x y z                 "voxelSize" = <3f
        define EXP TAIL TEXT            "EXP::labels::TAIL" = the text
        placed EXP x y z s TEXT         the placed record under its key
        older EXP x y z TEXT            the older placed record
        raw KEY [HEX]                   any bytes under any key
        delete KEY
  editing_oracle.py items FILE
  editing_oracle.py sections FILE
      FILE holds update items (items: <I type, payload: these lists carry no user id) or
      world-state sections behind a type word (sections: <I type,
      payload), each as <I length and its bytes; one line per entry:
        TYPE N: TEXT x,y,z s; TEXT x,y,z s; ...
      numbers "%g"; "(+K bytes)" when an entry holds more than its list,
      "short" when it holds less
  editing_oracle.py encode OUT TEXT x,y,z s [TEXT x,y,z s ...]
      writes the stream form of that label list (<i count, then each
      record) to OUT
  editing_oracle.py nearest FILE
      FILE lines: "placement px py pz ax ay az angle scale voxelscale"
      (room = p + R(axis, angle) (scale voxelscale q)), then "label x y z"
      and "query x y z" lines in project and room units; for each query,
      in float64, the index of the nearest label strictly nearer than 0.04
      (the earlier on a tie) or -1; "ambiguous" when a distance lies within
      1e-5 of 0.04 or of the best one, where float32 rounding may decide;
      then "summary found F none N ambiguous A"
"""
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db, print_entries, print_keys, put_raw_or_delete  # noqa: E402

VEC3 = struct.Struct("<3f")
FLOAT = struct.Struct("<f")
INT = struct.Struct("<i")
REACH = 0.04
MARGIN = 1e-5


def f32(value):
    """The float32 nearest to value, widened back to a Python float."""
    return FLOAT.unpack(FLOAT.pack(float(value)))[0]


def g9(value):
    return "%.9g" % value


def g(value):
    return "%g" % value


def placed_key(text, x, y, z, s):
    return "labelInstancesScaled::%s%f_%f_%f_scale:%f" % (text, f32(x), f32(y), f32(z), f32(s))


def older_key(text, x, y, z):
    return "labelInstances::%s%f_%f_%f" % (text, f32(x), f32(y), f32(z))


def placed_value(text, x, y, z, s):
    raw = text.encode("latin-1")
    return VEC3.pack(x, y, z) + INT.pack(len(raw)) + raw + FLOAT.pack(s)


def decode_label(body, at):
    """(text, (x, y, z), scale, next offset) of the record at `at`."""
    x, y, z = VEC3.unpack_from(body, at)
    at += VEC3.size
    (n,) = INT.unpack_from(body, at)
    at += INT.size
    if n < 0 or at + n > len(body):
        raise struct.error("text past the end")
    text = body[at:at + n].decode("latin-1")
    at += n
    (s,) = FLOAT.unpack_from(body, at)
    return text, (x, y, z), s, at + FLOAT.size


def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode("latin-1")
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):].decode("latin-1")
        if name.startswith("labels::"):
            (n,) = INT.unpack_from(value) if len(value) >= 4 else (-1,)
            if n < 0 or len(value) != 4 + n:
                print(name, "damaged", len(value))
            else:
                print(name, value[4:].decode("latin-1"))
        elif name.startswith("labelInstancesScaled::"):
            try:
                text, (x, y, z), s, used = decode_label(value, 0)
            except struct.error:
                used = -1
            if used != len(value):
                print(name, "damaged", len(value))
                continue
            check = "key-ok" if placed_key(text, x, y, z, s) == name else "key-differs"
            print(name, g9(x), g9(y), g9(z), g9(s), check, text)
        elif name.startswith("labelInstances::"):
            ok = len(value) >= 16
            if ok:
                x, y, z = VEC3.unpack_from(value)
                (n,) = INT.unpack_from(value, 12)
                ok = n >= 0 and len(value) == 16 + n
            if not ok:
                print(name, "damaged", len(value))
                continue
            text = value[16:].decode("latin-1")
            check = "key-ok" if older_key(text, x, y, z) == name else "key-differs"
            print(name, g9(x), g9(y), g9(z), check, text)
    voxel = db.get(b"voxelSize")
    if voxel is not None and len(voxel) == VEC3.size:
        print("voxelSize", " ".join(g9(v) for v in VEC3.unpack(voxel)))
    db.close()


def write(db_path, listing):
    db = open_db(db_path)
    with open(listing, encoding="latin-1") as f:
        for line in f:
            line = line.rstrip("\n")
            words = line.split()
            if not words:
                continue
            kind = words[0]
            if kind == "voxelsize":
                db.put(b"voxelSize", VEC3.pack(*(float(v) for v in words[1:4])))
            elif kind == "define":
                _, exp, tail, text = line.split(" ", 3)
                raw = text.encode("latin-1")
                db.put(("%s::labels::%s" % (exp, tail)).encode("latin-1"), INT.pack(len(raw)) + raw)
            elif kind == "placed":
                _, exp, x, y, z, s, text = line.split(" ", 6)
                x, y, z, s = (float(v) for v in (x, y, z, s))
                db.put(("%s::%s" % (exp, placed_key(text, x, y, z, s))).encode("latin-1"),
                       placed_value(text, x, y, z, s))
            elif kind == "older":
                _, exp, x, y, z, text = line.split(" ", 5)
                x, y, z = (float(v) for v in (x, y, z))
                raw = text.encode("latin-1")
                db.put(("%s::%s" % (exp, older_key(text, x, y, z))).encode("latin-1"),
                       VEC3.pack(x, y, z) + INT.pack(len(raw)) + raw)
            elif not put_raw_or_delete(db, words):
                raise SystemExit("unknown listing line: %r" % line)
    db.close()


def decode_list(kind, body):
    """("N: TEXT x,y,z s; ...", bytes used) of a label list."""
    (n,) = INT.unpack_from(body)
    at = 4
    labels = []
    for _ in range(n):
        text, (x, y, z), s, at = decode_label(body, at)
        labels.append("%s %s,%s,%s %s" % (text, g(x), g(y), g(z), g(s)))
    return "%d:" % n + "".join((" " if i == 0 else "; ") + label for i, label in enumerate(labels)), at


def encode(out, args):
    if len(args) % 3 != 0:
        raise SystemExit("encode takes TEXT x,y,z s triples")
    data = INT.pack(len(args) // 3)
    for i in range(0, len(args), 3):
        x, y, z = (float(c) for c in args[i + 1].split(","))
        data += placed_value(args[i], x, y, z, float(args[i + 2]))
    with open(out, "wb") as f:
        f.write(data)


def rotation(axis, angle):
    """Rodrigues' rotation about the normalised axis (right-handed)."""
    k = numpy.asarray(axis, dtype=numpy.float64)
    k = k / numpy.linalg.norm(k)
    cross = numpy.array([[0, -k[2], k[1]], [k[2], 0, -k[0]], [-k[1], k[0], 0]])
    return numpy.eye(3) + numpy.sin(angle) * cross + (1 - numpy.cos(angle)) * cross @ cross


def nearest(path):
    labels, queries = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "placement":
                v = [float(w) for w in words[1:]]
                position, axis, angle, scale, voxel = numpy.array(v[0:3]), v[3:6], v[6], v[7], v[8]
            elif words[0] == "label":
                labels.append([float(w) for w in words[1:4]])
            elif words[0] == "query":
                queries.append([float(w) for w in words[1:4]])
    room = position + (rotation(axis, angle) @ (scale * voxel * numpy.array(labels)).T).T
    found = none = ambiguous = 0
    for q in queries:
        d = numpy.linalg.norm(room - numpy.array(q), axis=1)
        best = -1
        for i, di in enumerate(d):
            if di < REACH and (best < 0 or di < d[best]):
                best = i
        near_reach = numpy.any(numpy.abs(d - REACH) < MARGIN)
        rival = best >= 0 and numpy.any((numpy.abs(d - d[best]) < MARGIN) & (numpy.arange(len(d)) != best))
        if near_reach or rival:
            print("ambiguous")
            ambiguous += 1
        else:
            print(best)
            if best >= 0:
                found += 1
            else:
                none += 1
    print("summary found %d none %d ambiguous %d" % (found, none, ambiguous))


def main(argv):
    command = argv[1]
    if command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "state":
        state(argv[2], argv[3])
    elif command == "keys":
        print_keys(argv[2], argv[3], encoding="latin-1")
    elif command == "key":
        print("%s::%s" % (argv[2], placed_key(argv[3], *(float(v) for v in argv[4:8]))))
    elif command == "write":
        write(argv[2], argv[3])
    elif command in ("items", "sections"):
        print_entries(argv[2], False, decode_list)
    elif command == "encode":
        encode(argv[2], argv[3:])
    elif command == "nearest":
        nearest(argv[2])
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
