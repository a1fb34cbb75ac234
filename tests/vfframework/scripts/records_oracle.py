#!/usr/bin/python3
"""Independent byte layouts of the shared records (Python's struct module).

Prints, for every named case, its bytes and the primitive that covers each
span of them, so a test can tell which primitive must fail when the stream
ends at any byte:

  case NAME HEX
  span START WIDTH CODE

CODE: f float, d double, i int32, I uint32, h int16, H uint16, n container
count, L string length, s string bytes.
"""
import struct
import sys


class Out:
    def __init__(self):
        self.data = bytearray()
        self.spans = []

    def _put(self, code, fmt, value):
        raw = struct.pack("<" + fmt, value)
        self.spans.append((len(self.data), len(raw), code))
        self.data += raw

    def f(self, *values):
        for v in values:
            self._put("f", "f", v)

    def d(self, v):
        self._put("d", "d", v)

    def i(self, *values):
        for v in values:
            self._put("i", "i", v)

    def u32(self, v):
        self._put("I", "I", v)

    def i16(self, v):
        self._put("h", "h", v)

    def u16(self, v):
        self._put("H", "H", v)

    def count(self, n):
        self._put("n", "i", n)

    def string(self, text):
        raw = text.encode("utf-8")
        self._put("L", "i", len(raw))
        if raw:
            self.spans.append((len(self.data), len(raw), "s"))
            self.data += raw


def vector(out, items, element):
    out.count(len(items))
    for item in items:
        element(out, item)


def mapping(out, entries, key, value):
    out.count(len(entries))
    for k in sorted(entries):
        key(out, k)
        value(out, entries[k])


# Records, field by field as their owners declare them.
def color_point(out, p):
    pos, color, unique_id = p
    out.f(*pos)
    out.i(color, unique_id)


def label(out, lab):
    pos, text, scale = lab
    out.f(*pos)
    out.string(text)
    out.f(scale)


def arrow(out, a):
    out.f(*a["a"], *a["b"], *a["threshold_along"])
    out.i(*a["color"], *a["alternativeColor"])
    out.f(a["length"], a["aRadius"], a["bRadius"])
    out.i(a["id"])


def box(out, b):
    out.f(*b["min"], *b["max"])
    out.i(*b["color"], *b["alternativeColor"])
    out.f(b["edgeRadius"])
    out.i(b["id"])


def angle_anchor(out, a):
    pos, ref1, ref2, angle = a
    out.f(*pos, *ref1, *ref2, angle)


def anchor(out, a):
    pos, segment, cumulative = a
    out.f(*pos, segment, cumulative)


def drawing_node(out, n):
    out.f(*n["position"], *n["normal"], *n["color"], n["size"])
    out.u16(n["strokeId"])
    out.i(n["command"], n["brushMode"])


def mask_stroke(out, m):
    out.f(*m["position"], m["radius"])
    out.u32(m["flags"])
    for column in m["columns"]:
        out.f(*column)


def whiteboard_stroke(out, w):
    out.i(*w["point1"], *w["point2"], *w["color"])
    out.f(w["radius"])


def series(out, s):
    color, positions = s
    out.i(*color)
    mapping(out, positions, lambda o, k: o.i(k), lambda o, v: o.f(*v))


def row_table(out, t):
    rows, trailer = t
    for values, stamp in rows:
        for v in values:
            out.i16(v)
        out.d(stamp)
    out.i(trailer)


# The values; the C++ test builds the same ones.
COLOR_POINT_A = ((1.5, -2.25, 1024.125), 7, -3)
COLOR_POINT_B = ((0.0, 0.0, -0.5), 0, 2147483647)
LABEL_ABC = ((1.0, 2.0, 3.0), "abc", 0.75)
LABEL_EMPTY = ((-1.0, 0.0, 0.5), "", 2.0)
LABEL_UTF8 = ((0.0, 0.0, 0.0), "Zellkern \u00fc", 1.0)
ARROW = {"a": (1, 2, 3, 1), "b": (4, 5, 6, 1), "threshold_along": (0, 1),
         "color": (240, 0, 15, 255), "alternativeColor": (255, 255, 255, 255),
         "length": 5.5, "aRadius": 0.001, "bRadius": 0.25, "id": 42}
BOX = {"min": (-1, -2, -3, 1), "max": (1, 2, 3, 1), "color": (0, 240, 15, 255),
       "alternativeColor": (255, 255, 255, 255), "edgeRadius": 0.125, "id": 7}
ANGLE = ((1, 2, 3), (4, 5, 6), (7, 8, 9), 90.0)
ANCHORS = [((0, 0, 0), 0.0, 0.0), ((3, 4, 0), 5.0, 5.0)]
DRAWING_NODE = {"position": (1, 2, 3), "normal": (0, 0, 1), "color": (255, 127, 0),
                "size": 0.5, "strokeId": 0xFFFF, "command": 2, "brushMode": 1}
MASK_STROKE = {"position": (10, 20, 30), "radius": 2.5, "flags": 0x40005,
               "columns": [[c * 4 + r + 1 for r in range(4)] for c in range(4)]}
WHITEBOARD = {"point1": (10, 20), "point2": (-30, 40), "color": (1, 2, 3, 255), "radius": 1.0}
SERIES_MAP = {5: ((0, 128, 255), {2: (1, 2, 3), -1: (0.5, 0, 0)}),
              1: ((1, 1, 1), {})}
ROW_TABLE = ([([((r * 7919 + i * 31) % 65536) - 32768 for i in range(1354)], r + 0.5)
              for r in range(32)], -123456)
MESH_MATRICES = {"mesh": [[c * 4 + r for r in range(4)] for c in range(4)],
                 "arm": [[1 if r == c else 0 for r in range(4)] for c in range(4)]}


def mat4(out, columns):
    for column in columns:
        out.f(*column)


CASES = {
    "ColorPoint": lambda o: color_point(o, COLOR_POINT_A),
    "ColorPointList": lambda o: vector(o, [COLOR_POINT_A, COLOR_POINT_B], color_point),
    "PlacedLabelInfo": lambda o: label(o, LABEL_ABC),
    "PlacedLabelInfoList": lambda o: vector(o, [LABEL_ABC, LABEL_EMPTY, LABEL_UTF8], label),
    "Arrow": lambda o: arrow(o, ARROW),
    "ArrowList": lambda o: vector(o, [ARROW, ARROW], arrow),
    "Box": lambda o: box(o, BOX),
    "BoxList": lambda o: vector(o, [BOX], box),
    "AngleAnchor": lambda o: angle_anchor(o, ANGLE),
    "AngleAnchorList": lambda o: vector(o, [ANGLE], angle_anchor),
    "DistanceMeasurement": lambda o: vector(o, ANCHORS, anchor),
    "DistanceMeasurementList": lambda o: vector(o, [ANCHORS, []], lambda o2, a: vector(o2, a, anchor)),
    "DrawingNode": lambda o: drawing_node(o, DRAWING_NODE),
    "DrawingNodeList": lambda o: vector(o, [DRAWING_NODE], drawing_node),
    "MaskStroke": lambda o: mask_stroke(o, MASK_STROKE),
    "MaskStrokeList": lambda o: vector(o, [MASK_STROKE], mask_stroke),
    "WhiteboardStroke": lambda o: whiteboard_stroke(o, WHITEBOARD),
    "WhiteboardStrokeList": lambda o: vector(o, [WHITEBOARD], whiteboard_stroke),
    "OnionPointSeries": lambda o: series(o, SERIES_MAP[5]),
    "OnionPointSeriesMap": lambda o: mapping(o, SERIES_MAP, lambda o2, k: o2.i(k), series),
    "Int16RowTable": lambda o: row_table(o, ROW_TABLE),
    "StringList": lambda o: vector(o, ["", "a", "xyz"], lambda o2, s: o2.string(s)),
    "IntIntMap": lambda o: mapping(o, {3: 30, 1: 10}, lambda o2, k: o2.i(k), lambda o2, v: o2.i(v)),
    "StringFloatMap": lambda o: mapping(o, {"b": 0.5, "a": 1.0}, lambda o2, k: o2.string(k),
                                        lambda o2, v: o2.f(v)),
    "StringMat4Map": lambda o: mapping(o, MESH_MATRICES, lambda o2, k: o2.string(k), mat4),
    "MaskTexelPairs": lambda o: vector(o, [(1, 0xFF00FF00), (65535, 7)],
                                       lambda o2, p: (o2.u16(p[0]), o2.u32(p[1]))),
    "OpacityPoints": lambda o: vector(o, [(0.0, 0.0), (0.5, 1.0)], lambda o2, p: o2.f(*p)),
    "ColourPoints": lambda o: vector(o, [(0.25, (1, 0, 0)), (1.0, (0, 0.5, 1))],
                                     lambda o2, p: (o2.f(p[0]), o2.f(*p[1]))),
}


def main():
    lines = []
    for name, build in CASES.items():
        out = Out()
        build(out)
        lines.append("case %s %s" % (name, out.data.hex()))
        lines.extend("span %d %d %s" % span for span in out.spans)
    sys.stdout.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
