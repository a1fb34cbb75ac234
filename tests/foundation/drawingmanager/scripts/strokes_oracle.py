#!/usr/bin/python3
"""Independent view of the free-hand drawings' record and shared nodes: the
metadata database is opened with LevelDB's Python binding and every value
is packed and unpacked with struct from the stored layout (little-endian,
no padding): "drawings" is <i stroke count, then per stroke <i node count
and that many 50-byte nodes <3f3f3ffHii (position, normal, colour, size,
stroke id, command, brush mode).

A node on a command line is its 13 numbers joined by commas:
x,y,z,nx,ny,nz,r,g,b,size,id,command,mode. A node printed is
"x,y,z nx,ny,nz r,g,b size id command mode", numbers "%.9g" (a float32
reads back exactly).

  strokes_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB, as JSON (hex); with
      BEFORE, then what changed since ("same", or "changed" and a line per
      key: + added, - removed, ~ another value)
  strokes_oracle.py drawing DB EXP
      "EXP::drawings" decoded: "none" when there is no such record, else
      "strokes N" and one line per stroke, "stroke I: NODE; NODE; ...";
      a record shorter than its counts ends with "short at BYTE", one
      holding more with "(+K bytes)"
  strokes_oracle.py copies DB EXP
      the copies of damaged records, every key that begins with
      "EXP::drawings.damaged-": a line each, "KEY HEX" (the value as it is
      stored), in key order; "none" when there is none
  strokes_oracle.py drawingmany MANIFEST
      MANIFEST lists "NAME DB" a line; for each, "== NAME" and then what
      "drawing DB default" prints
  strokes_oracle.py records FILE
      FILE holds "drawings" values, each as <I length and its bytes; for
      each, "== I" and the value decoded as "drawing" prints it
  strokes_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        drawing EXP [count=N] STROKE ...   "EXP::drawings"; a STROKE is
                              its nodes joined by ";", "-" a stroke of no
                              nodes, and "n=K:" before the nodes writes K
                              as its node count; count=N writes N as the
                              stroke count (else the number of STROKEs)
        raw KEY [HEX]         any bytes under any key
        delete KEY
  strokes_oracle.py section OUT [count=N] [cut=B] SLOT=NODE ...
      writes to OUT a world-state DrawingPoints section: <i count (32, or
      N) and that many nodes (32 for a count outside 0 to 32), slot SLOT
      holding NODE and every other slot a node of zeros; cut=B keeps only
      the first B bytes
  strokes_oracle.py items FILE
  strokes_oracle.py sections FILE
      FILE holds update items (items: <I type, <i user id, payload) or
      world-state sections behind their item type (sections: <I type,
      payload), each as <I length and its bytes; one line per entry:
        526 uUSER NODE            (items: one node)
        526 N: SLOT:NODE; ...     (sections: N nodes, those not all zero)
      "(+K bytes)" when an entry holds more than its payload, "short"
      when it holds less
  strokes_oracle.py erase X,Y,Z SIZE STROKE ...
      numpy's float32 model of an erase node at X,Y,Z with radius SIZE
      over these strokes (as in the listing): "kept I J ..." the indices
      of the strokes without a point at a distance (float32 square root
      of the float32 sum x*x + y*y + z*z of the float32 differences)
      strictly below SIZE
"""
import os
import struct
import sys

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from dbsnapshot import snapshot  # noqa: E402
from storelisting import open_db, print_entries, put_raw_or_delete, write_listing  # noqa: E402

NODE = struct.Struct("<3f3f3ffHii")
INT = struct.Struct("<i")
DRAWING_POINTS_TYPE = 526
SLOTS = 32
F32 = numpy.float32
assert NODE.size == 50


def g9(value):
    return "%.9g" % value


def node_text(values):
    x, y, z, nx, ny, nz, r, g, b, size, stroke_id, command, mode = values
    return "%s %s %s %s %d %d %d" % (
        ",".join(g9(v) for v in (x, y, z)),
        ",".join(g9(v) for v in (nx, ny, nz)),
        ",".join(g9(v) for v in (r, g, b)),
        g9(size), stroke_id, command, mode)


def parse_node(text):
    words = text.split(",")
    if len(words) != 13:
        raise SystemExit("a node needs 13 numbers: %r" % text)
    numbers = [float(w) for w in words[:10]] + [int(w) for w in words[10:]]
    return NODE.pack(*numbers)


def parse_stroke(text):
    """(node count to write, packed nodes) of a listing STROKE."""
    count = None
    if text.startswith("n="):
        head, _, text = text.partition(":")
        count = int(head[2:])
    nodes = [] if text in ("", "-") else [parse_node(n) for n in text.split(";")]
    return (len(nodes) if count is None else count), b"".join(nodes)


def encode_drawing(words):
    count = None
    if words and words[0].startswith("count="):
        count = int(words[0][6:])
        words = words[1:]
    strokes = [parse_stroke(w) for w in words]
    out = INT.pack(len(strokes) if count is None else count)
    for nodes, body in strokes:
        out += INT.pack(nodes) + body
    return out


def decode_drawing(value):
    lines = []
    at = 0
    try:
        (count,) = INT.unpack_from(value, at)
        at += INT.size
        lines.append("strokes %d" % count)
        for i in range(count):
            (nodes,) = INT.unpack_from(value, at)
            at += INT.size
            texts = []
            for _ in range(nodes):
                texts.append(node_text(NODE.unpack_from(value, at)))
                at += NODE.size
            lines.append("stroke %d: %s" % (i, "; ".join(texts)))
    except struct.error:
        lines.append("short at %d" % at)
        return lines
    if at != len(value):
        lines.append("(+%d bytes)" % (len(value) - at))
    return lines


def print_drawing(db_path, exp):
    db = open_db(db_path)
    value = db.get((exp + "::drawings").encode())
    db.close()
    if value is None:
        print("none")
        return
    for line in decode_drawing(value):
        print(line)


def print_copies(db_path, exp):
    db = open_db(db_path)
    copies = list(db.iterator(prefix=(exp + "::drawings.damaged-").encode()))
    db.close()
    if not copies:
        print("none")
    for key, value in copies:
        print(key.decode(), value.hex())


def drawing_many(manifest):
    with open(manifest) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            print("==", words[0])
            print_drawing(words[1], "default")


def print_records(path):
    with open(path, "rb") as f:
        data = f.read()
    at = 0
    index = 0
    while at < len(data):
        (length,) = struct.unpack_from("<I", data, at)
        print("==", index)
        for line in decode_drawing(data[at + 4:at + 4 + length]):
            print(line)
        at += 4 + length
        index += 1


def put(db, words):
    if words[0] == "drawing":
        db.put((words[1] + "::drawings").encode(), encode_drawing(words[2:]))
        return True
    return put_raw_or_delete(db, words)


def write_section(out, words):
    count = SLOTS
    cut = None
    nodes = {}
    for word in words:
        if word.startswith("count="):
            count = int(word[6:])
        elif word.startswith("cut="):
            cut = int(word[4:])
        else:
            slot, _, node = word.partition("=")
            nodes[int(slot)] = parse_node(node)
    zero = NODE.pack(*([0.0] * 10 + [0, 0, 0]))
    written = count if 0 <= count <= SLOTS else SLOTS
    data = INT.pack(count) + b"".join(nodes.get(i, zero) for i in range(written))
    if cut is not None:
        data = data[:cut]
    with open(out, "wb") as f:
        f.write(data)


def decode_item(kind, payload):
    if kind != DRAWING_POINTS_TYPE:
        raise SystemExit("unknown item type %d" % kind)
    return node_text(NODE.unpack_from(payload)), NODE.size


def decode_section(kind, payload):
    if kind != DRAWING_POINTS_TYPE:
        raise SystemExit("unknown section type %d" % kind)
    (count,) = INT.unpack_from(payload)
    at = INT.size
    texts = []
    for slot in range(count):
        values = NODE.unpack_from(payload, at)
        at += NODE.size
        if any(v != 0 for v in values):
            texts.append("%d:%s" % (slot, node_text(values)))
    return "%d: %s" % (count, "; ".join(texts)), at


def erase(centre, size, strokes):
    c = numpy.array([float(v) for v in centre.split(",")], dtype=F32)
    radius = F32(float(size))
    kept = []
    for i, text in enumerate(strokes):
        _, body = parse_stroke(text)
        hit = False
        for at in range(0, len(body), NODE.size):
            p = numpy.array(NODE.unpack_from(body, at)[0:3], dtype=F32)
            d = p - c
            distance = numpy.sqrt(F32(F32(d[0] * d[0]) + F32(d[1] * d[1])) + F32(d[2] * d[2]), dtype=F32)
            if distance < radius:
                hit = True
        if not hit:
            kept.append(str(i))
    print("kept", " ".join(kept))


def main(argv):
    command = argv[1]
    if command == "snapshot":
        snapshot(argv[2], argv[3], argv[4] if len(argv) > 4 else None)
    elif command == "drawing":
        print_drawing(argv[2], argv[3])
    elif command == "copies":
        print_copies(argv[2], argv[3])
    elif command == "drawingmany":
        drawing_many(argv[2])
    elif command == "records":
        print_records(argv[2])
    elif command == "write":
        write_listing(argv[2], argv[3], put)
    elif command == "section":
        write_section(argv[2], argv[3:])
    elif command == "items":
        print_entries(argv[2], True, decode_item)
    elif command == "sections":
        print_entries(argv[2], False, decode_section)
    elif command == "erase":
        erase(argv[2], argv[3], argv[4:])
    else:
        raise SystemExit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)
