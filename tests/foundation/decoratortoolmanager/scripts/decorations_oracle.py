#!/usr/bin/python3
"""Independent view of the arrow and box decorations: the metadata database
is opened with LevelDB's Python binding, every record is packed and
unpacked with struct from its stored layout (little-endian, no padding),
and picking, loading and the drawn frame are worked out with numpy in
float32.

Layouts: arrow '<4f4f2f4i4i3fi' (88 bytes: a, b, threshold_along, color,
alternativeColor, length, aRadius, bRadius, id), box '<4f4f4i4ifi' (72
bytes: min, max, color, alternativeColor, edgeRadius, id), counters '<i'.

  decorations_oracle.py snapshot DB OUT [BEFORE]
      every key and value of the closed database DB as JSON (hex); with
      BEFORE, then what changed since (dbsnapshot.py)
  decorations_oracle.py state DB EXP
      every decoration record of experiment EXP in store order, the key
      without "EXP::", one a line: "KEY" and the record's 22 (arrow) or 18
      (box) numbers, or the counter's value; "%.9g" floats; a value of
      another size is "KEY damaged NBYTES"; then "voxelSize x y z" when
      the project-wide record exists
  decorations_oracle.py keys DB EXP
      every key of EXP without "EXP::", one a line, store order
  decorations_oracle.py write DB LISTING
      stores what LISTING lists, one record a line:
        voxelsize x y z                     "voxelSize" = <3f
        arrow EXP KEY ax ay az aw bx by bz bw radius r g b a id [length]
            an arrow record under "EXP::KEY": threshold (0, 1), white
            alternative colour, tip radius 0.001, length as given (0
            without one)
        box EXP KEY x0 y0 z0 w0 x1 y1 z1 w1 edge r g b a id
        counter EXP NAME N                  "EXP::NAME" = <i
        raw KEY [HEX]                       any bytes under any key
        delete KEY
  decorations_oracle.py items FILE
  decorations_oracle.py sections FILE
      FILE holds update items (<I type, payload: these lists carry no user id) or world-state
      sections behind their item type (<I type, payload), each as <I length
      and its bytes; one line per entry:
        508 N: 22 numbers; 22 numbers; ...
        509 N: 18 numbers; ...
      numbers "%.9g"; "(+K bytes)" when an entry holds more than its
      payload, "short" when it holds less
  decorations_oracle.py pack REQUEST
      REQUEST (JSON): a list of {"kind": "arrows"|"boxes", "records": [[22 or
      18 numbers], ...], "count": N (default the number of records), "cut":
      K (bytes dropped at the end, default 0)}; prints each as the hex of a
      world-state section: int32 count, then the records
  decorations_oracle.py distance x,y,z x,y,z
      the float32 distance of two points
  decorations_oracle.py pick REQUEST
      REQUEST (JSON): {"arrows": [[ax,ay,az, bx,by,bz, bRadius], ...], "boxes":
      [[x0,y0,z0, x1,y1,z1], ...], "points": [[x,y,z], ...]}. An arrow's
      length is the float32 distance of its ends, its accepted range 0 to
      1. One line per point: "arrows=i,j boxes=k" (the indices picked, "-"
      for none), and " near" when a decision lies within rounding of its
      bound (t within 1e-5 of 0 or 1, d within 1e-5 of bRadius relatively,
      a coordinate within 1e-6 of a box face)
  decorations_oracle.py frame REQUEST
      REQUEST (JSON): {"scale": s, "shown": bool, "arrows": [{"a": [3], "b":
      [3], "aRadius": f, "bRadius": f, "colour": [4], "alt": [4],
      "selected": bool}, ...], "boxes": [{"min": [3], "max": [3], "edge": f,
      "colour": [4], "alt": [4], "selected": bool}, ...]}. Prints {"vertices":
      [[x,y,z,size,r,g,b,a], ...], "cylinders": [...], "lines": [...]}: per
      arrow the tip, the head's base twice and the tail closed as one
      cylinder strip, then per box its sixteen corners in four line strips;
      colours keep their low eight bits
  decorations_oracle.py checkmany MANIFEST
      each line "DB BEFORE EXP OUTCOME WHAT...": BEFORE the store as
      dbsnapshot.py wrote it before a load, DB the store after it, OUTCOME
      what the manager held ("arrow" 22 numbers, "box" 18 numbers a line in
      list order, then "counters arrowCount boxCount nextArrowId
      nextBoxId"). Models the load (older records moved to the current
      families in voxel units, damaged ones left, every record read in key
      order, positions times the voxel size, lengths recomputed, next ids
      above the largest loaded id) and prints "ok", or "FAIL WHAT: ..." lines
  decorations_oracle.py pixels SIZE EYE TARGET UP FOVY NEAR FAR MODEL P1 ...
  decorations_oracle.py png RAW SIZE OUT
      as framepictures.py of the test support
"""
import json
import os
import struct
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
import framepictures  # noqa: E402
from dbsnapshot import read_snapshot, read_store  # noqa: E402
from oraclecases import g9, run, same_number, store_failures, voxel_size, word_lines  # noqa: E402
from storelisting import open_db, print_entries, put_common  # noqa: E402

F32 = numpy.float32
ARROW = struct.Struct("<4f4f2f4i4i3fi")
BOX = struct.Struct("<4f4f4i4ifi")
INT = struct.Struct("<i")
VEC3 = struct.Struct("<3f")
INT_MAX = 2 ** 31 - 1
HEAD_ALONG = F32(0.33)
HEAD_WIDTH = F32(1.75)
TIP_RADIUS = 0.001
WHITE = [255, 255, 255, 255]
COUNTERS = ("m_arrow_count", "m_box_count", "m_next_arrow_id", "m_next_box_id")
FAMILIES = (("arrowDecorations::", ARROW), ("boxDecorations::", BOX), ("arrows::", ARROW), ("boxes::", BOX))


def numbers(values):
    return " ".join(g9(v) for v in values)


def layout_of(name):
    for family, layout in FAMILIES:
        if name.startswith(family):
            return layout
    if name in COUNTERS:
        return INT
    return None


# ---- The store ---------------------------------------------------------

def state(db_path, exp):
    db = open_db(db_path)
    prefix = (exp + "::").encode()
    for key, value in db.iterator(prefix=prefix):
        name = key[len(prefix):].decode("latin-1")
        layout = layout_of(name)
        if layout is None:
            continue
        if len(value) != layout.size:
            print(name, "damaged", len(value))
        else:
            print(name, numbers(layout.unpack(value)))
    voxel = db.get(b"voxelSize")
    if voxel is not None and len(voxel) == VEC3.size:
        print("voxelSize", numbers(VEC3.unpack(voxel)))
    db.close()


def xyz_distance(a, b):
    """|b - a| of the x, y, z parts: ((x·x + y·y) + z·z) in float32."""
    d = numpy.asarray(b[:3], dtype=F32) - numpy.asarray(a[:3], dtype=F32)
    return F32(numpy.sqrt(F32(F32(d[0] * d[0] + d[1] * d[1]) + d[2] * d[2])))


def put(db, words):
    kind = words[0]
    if kind == "arrow":
        v = [float(x) for x in words[3:12]]
        colour = [int(x) for x in words[12:16]]
        length = float(words[17]) if len(words) > 17 else 0.0
        record = ARROW.pack(*v[0:8], 0.0, 1.0, *colour, *WHITE, length, TIP_RADIUS, v[8], int(words[16]))
        db.put(("%s::%s" % (words[1], words[2])).encode(), record)
    elif kind == "box":
        v = [float(x) for x in words[3:12]]
        colour = [int(x) for x in words[12:16]]
        db.put(("%s::%s" % (words[1], words[2])).encode(), BOX.pack(*v[0:8], *colour, *WHITE, v[8], int(words[16])))
    elif kind == "counter":
        db.put(("%s::%s" % (words[1], words[2])).encode(), INT.pack(int(words[3])))
    else:
        return put_common(db, words)
    return True


# ---- Items and sections --------------------------------------------------

def decode_payload(kind, body):
    (n,) = INT.unpack_from(body)
    layout = {508: ARROW, 509: BOX}.get(kind)
    if layout is None:
        return "?", len(body)
    at = 4
    records = []
    for _ in range(n):
        records.append(numbers(layout.unpack_from(body, at)))
        at += layout.size
    return "%d: %s" % (n, "; ".join(records)), at


def pack_section(request):
    layout = ARROW if request["kind"] == "arrows" else BOX
    records = request["records"]
    data = INT.pack(request.get("count", len(records)))
    for r in records:
        ints = (range(10, 18), 21) if layout is ARROW else (range(8, 16), 17)
        whole = set(ints[0]) | {ints[1]}
        data += layout.pack(*[int(v) if i in whole else float(v) for i, v in enumerate(r)])
    cut = request.get("cut", 0)
    return data[:len(data) - cut] if cut else data


# ---- Picking ---------------------------------------------------------------

def vec(values):
    return numpy.array([float(v) for v in values], dtype=F32)


def dot(u, v):
    return F32(F32(u[0] * v[0] + u[1] * v[1]) + u[2] * v[2])


def cross(u, v):
    return numpy.array([u[1] * v[2] - v[1] * u[2], u[2] * v[0] - v[2] * u[0], u[0] * v[1] - v[0] * u[1]], dtype=F32)


def pick(request):
    arrows = [(vec(r[0:3]), vec(r[3:6]), F32(r[6])) for r in request["arrows"]]
    boxes = [(vec(r[0:3]), vec(r[3:6])) for r in request["boxes"]]
    with numpy.errstate(all="ignore"):
        for p in (vec(q) for q in request["points"]):
            near = False
            picked_arrows = []
            for i, (a, b, radius) in enumerate(arrows):
                length = xyz_distance(a, b)
                if not length > 0:
                    continue
                ab = b - a
                ap = p - a
                t = F32(dot(ab, ap) / F32(length * length))
                near = near or abs(t) < 1e-5 or abs(t - 1) < 1e-5
                if t < 0 or t > 1:
                    continue
                c = cross(ab, ap)
                d = F32(F32(numpy.sqrt(dot(c, c))) / length)
                near = near or abs(d - radius) <= 1e-5 * max(float(radius), 1e-30)
                if d <= radius:
                    picked_arrows.append(i)
            picked_boxes = []
            for k, (lo, hi) in enumerate(boxes):
                near = near or any(abs(p[j] - lo[j]) < 1e-6 or abs(p[j] - hi[j]) < 1e-6 for j in range(3))
                if all(lo[j] <= p[j] <= hi[j] for j in range(3)):
                    picked_boxes.append(k)
            line = "arrows=%s boxes=%s" % (",".join(map(str, picked_arrows)) or "-",
                                            ",".join(map(str, picked_boxes)) or "-")
            print(line + (" near" if near else ""))


# ---- The frame -----------------------------------------------------------

def low8(colour):
    return [int(c) & 0xFF for c in colour]


class Frame:
    def __init__(self):
        self.vertices = []
        self.pending = 0

    def add(self, position, size, colour):
        self.vertices.append([float(c) for c in position] + [float(size)] + low8(colour))

    def close_strip(self, indices):
        for i in range(self.pending, len(self.vertices) - 1):
            indices += [i, i + 1]
        self.pending = len(self.vertices)


def frame(request):
    s = F32(request["scale"])
    out = Frame()
    cylinders, lines = [], []
    if request.get("shown", True):
        for arrow in request["arrows"]:
            colour = arrow["alt"] if arrow["selected"] else arrow["colour"]
            a, b = vec(arrow["a"]), vec(arrow["b"])
            m = (a + (b - a) * HEAD_ALONG).astype(F32)
            br = F32(arrow["bRadius"])
            out.add(a, F32(s * F32(arrow["aRadius"])), colour)
            out.add(m, F32(F32(s * br) * HEAD_WIDTH), colour)
            out.add(m, F32(s * br), colour)
            out.add(b, F32(s * br), colour)
            out.close_strip(cylinders)
        for box in request["boxes"]:
            colour = box["alt"] if box["selected"] else box["colour"]
            (x0, y0, z0), (x1, y1, z1) = vec(box["min"]), vec(box["max"])
            c = [(x0, y0, z0), (x1, y0, z0), (x1, y1, z0), (x0, y1, z0),
                 (x0, y0, z1), (x1, y0, z1), (x1, y1, z1), (x0, y1, z1)]
            width = F32(F32(s * F32(box["edge"])) * F32(0.5))
            for strip in ((0, 1, 2, 3, 0, 4, 5, 6, 7, 4), (1, 5), (2, 6), (3, 7)):
                for k in strip:
                    out.add(c[k], width, colour)
                out.close_strip(lines)
    print(json.dumps({"vertices": out.vertices, "cylinders": cylinders, "lines": lines}))


# ---- The load --------------------------------------------------------------

def family(store, exp, name):
    prefix = ("%s::%s::" % (exp, name)).encode()
    return sorted((k, v) for k, v in store.items() if k.startswith(prefix))


def scaled(point, voxel, divide):
    xyz = numpy.array(point[:3], dtype=F32)
    xyz = (xyz / voxel if divide else xyz * voxel).astype(F32)
    return [float(v) for v in xyz] + [1.0]


def model_load(before, exp):
    """The store after the load and the lists and counters it leaves."""
    store = dict(before)
    voxel = voxel_size(store)
    counters = []
    for name in ("m_arrow_count", "m_box_count", "m_next_arrow_id", "m_next_box_id"):
        value = store.get(("%s::%s" % (exp, name)).encode())
        counters.append(INT.unpack_from(value)[0] if value is not None and len(value) >= 4 else 0)
    for older, current, layout, points in (("arrows", "arrowDecorations", ARROW, (0, 4)),
                                           ("boxes", "boxDecorations", BOX, (0, 4))):
        moved = []
        for key, value in family(store, exp, older):
            if len(value) == 0 or len(value) < layout.size:
                continue
            record = list(layout.unpack_from(value))
            for at in points:
                record[at:at + 4] = scaled(record[at:at + 4], voxel, True)
            moved.append((key, record))
        for key, record in moved:
            store[("%s::%s::%d" % (exp, current, record[-1])).encode()] = layout.pack(*record)
            del store[key]
    lists = {}
    for name, layout in (("arrowDecorations", ARROW), ("boxDecorations", BOX)):
        lists[name] = []
        for _, value in family(store, exp, name):
            if len(value) == 0 or len(value) < layout.size:
                continue
            record = list(layout.unpack_from(value))
            record[0:4] = scaled(record[0:4], voxel, False)
            record[4:8] = scaled(record[4:8], voxel, False)
            if layout is ARROW:
                record[18] = float(xyz_distance(record[0:4], record[4:8]))
            lists[name].append(record)
    for record in lists["arrowDecorations"]:
        if record[-1] < INT_MAX:
            counters[2] = max(counters[2], record[-1] + 1)
    for record in lists["boxDecorations"]:
        if record[-1] < INT_MAX:
            counters[3] = max(counters[3], record[-1] + 1)
    return store, lists, counters


def check_case(db_path, before_path, exp, outcome_path, what):
    store, lists, counters = model_load(read_snapshot(before_path), exp)
    failures = store_failures(store, read_store(db_path))
    expected = [("arrow", r) for r in lists["arrowDecorations"]] + [("box", r) for r in lists["boxDecorations"]]
    lines = word_lines(outcome_path)
    shown = [w for w in lines if w[0] in ("arrow", "box")]
    if len(shown) != len(expected):
        failures.append("%d decorations shown, model %d" % (len(shown), len(expected)))
    for (kind, record), words in zip(expected, shown):
        if words[0] != kind or len(words) - 1 != len(record) or not all(
                same_number(x, y) for x, y in zip(record, words[1:])):
            failures.append("shown %s, model %s %s" % (" ".join(words), kind, numbers(record)))
    counter_lines = [w for w in lines if w[0] == "counters"]
    if len(counter_lines) != 1 or [int(v) for v in counter_lines[0][1:]] != counters:
        failures.append("counters %s, model %s" % (counter_lines, counters))
    return failures


def main(argv):
    def pack(a):
        with open(a[0]) as f:
            for request in json.load(f):
                print(pack_section(request).hex())

    def with_request(handler):
        def call(a):
            with open(a[0]) as f:
                handler(json.load(f))
        return call

    run(argv, {
        "state": lambda a: state(a[0], a[1]),
        "items": lambda a: print_entries(a[0], False, decode_payload),
        "sections": lambda a: print_entries(a[0], False, decode_payload),
        "pack": pack,
        "distance": lambda a: print(g9(xyz_distance(vec(a[0].split(",")), vec(a[1].split(","))))),
        "pick": with_request(pick),
        "frame": with_request(frame),
        **framepictures.COMMANDS,
    }, put=put, check_case=check_case)


if __name__ == "__main__":
    main(sys.argv)
