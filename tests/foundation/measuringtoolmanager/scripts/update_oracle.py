#!/usr/bin/python3
"""An independent model of what one frame of the measurements draws, and the
world-state sections a session delivers, for the per-frame update tests.
Every number is worked in numpy float32; sections are packed with struct
(little-endian, no padding).

  update_oracle.py segments < JSON
      JSON: a list of lines {"a": [x,y,z], "b": [x,y,z], "dash": "TEXT",
      "colour": [r,g,b,a]} (dash as text: "nan", "inf" and "-0" pass).
      Prints a JSON list with, per line, its list of segments
      [sx,sy,sz, ex,ey,ez, r,g,b,a]: consecutive dashes from a to b, the
      last cut at b, half colour (integer halves) first; a dash that is not
      a positive finite length gives one segment a->b; more than 10,000
      dashes are lengthened to 10,000; a line of no length is one segment
      at a.
  update_oracle.py frame < JSON
      JSON: {"model": 16 floats column by column, "angles": [[vx,vy,vz,
      ax,ay,az, bx,by,bz, angle], ...], "distances": [[[x,y,z,seg,cum],
      ...], ...], "angleLabels" / "distanceLabels": [[x,y,z], ...] (the
      labels' places in project coordinates), "hover": [[x,y,z] or null,
      two slots], "colours": [[r,g,b,a], ...] (the palette by position)}.
      Prints {"vertices": [[x,y,z,size,r,g,b,a], ...], "points": [...],
      "lines": [...], "billboards": [[vertex, ox, oy, sx, sy], ...],
      "offset": [x,y,z], "dash": d}: the vertices in the order a frame adds
      them and the index lists the closes make of them.
  update_oracle.py sections < JSON
      JSON: {"angles": [...10 floats...], "distances": [[[5 floats], ...],
      ...]}. Prints "NAME HEX" lines: "angles" and "distances" (the
      sections as a session sends them: int32 count, then the records;
      distances as int32 count, then per measurement an int32 anchor count
      and its records), then variants whose counts lie or whose bytes are
      cut (names say which).
  update_oracle.py pixels SIZE EYE TARGET UP FOVY NEAR FAR MODEL P1 [P2 ...]
      The pixel (column, row from the bottom) of each project point P
      (x,y,z) seen by a camera at EYE looking at TARGET (right-handed,
      OpenGL clip space), after the project's MODEL (16 floats, column by
      column).
  update_oracle.py png RAW SIZE OUT
      RGBA bytes, bottom row first, written as an RGB PNG (PIL).
"""
import json
import math
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
from framepictures import cmd_pixels, cmd_png, matrix  # noqa: E402

F32 = np.float32
MAX_DASHES = 10000
POINT_SIZE = F32(0.004)
HOVER_SIZE = F32(0.006)
LINE_WIDTH = F32(0.001)
TEXT_SIZE = F32(0.0012)
HOVER = [255, 60, 0, 255]
LEADER = [25, 25, 25, 255]
WHITE = [255, 255, 255, 255]
ANGLE_RECT = [49, 15, 24, 7]
LENGTH_RECT = [75, 15, 37, 7]
OFFSET = np.array([0.0, 0.0, -0.012, 0.0], dtype=F32)


def vec(values):
    return np.array([float(v) for v in values], dtype=F32)


def length(v):
    # (x*x + y*y) + z*z, left to right, in float32
    return F32(np.sqrt(F32(F32(F32(v[0] * v[0]) + F32(v[1] * v[1])) + F32(v[2] * v[2]))))


def half(colour):
    return [int(c) // 2 for c in colour]


def segments(a, b, dash, colour):
    """Consecutive dashes of `dash` from a to b as (start, end, colour)."""
    a = vec(a)
    b = vec(b)
    colour = [int(c) for c in colour]
    total = length(b - a)
    if total == 0:
        return [(a, a, half(colour))]
    dash = F32(dash)
    if not (dash > 0) or not math.isfinite(dash) or not math.isfinite(total):
        dash = total
    with np.errstate(over="ignore"):
        if F32(total / dash) > F32(MAX_DASHES):
            dash = F32(total / F32(MAX_DASHES))
    direction = ((b - a) / total).astype(F32)
    result = []
    travelled = F32(0)
    k = 0
    while True:
        start = (a + direction * travelled).astype(F32)
        travelled = min(F32(travelled + dash), total)
        last = not (travelled < total) or k + 1 >= MAX_DASHES
        end = b if last else (a + direction * travelled).astype(F32)
        result.append((start, end, colour if k % 2 == 1 else half(colour)))
        k += 1
        if last:
            return result


def cmd_segments(spec):
    out = []
    for line in spec:
        segs = segments(line["a"], line["b"], float(line["dash"]), line["colour"])
        out.append([[float(v) for v in s] + [float(v) for v in e] + c for s, e, c in segs])
    print(json.dumps(out))


class Frame:
    def __init__(self):
        self.vertices = []
        self.pending = 0
        self.points = []
        self.lines = []
        self.billboards = []

    def add(self, p, size, colour):
        self.vertices.append([float(v) for v in p] + [float(size)] + [int(c) & 255 for c in colour])

    def end_points(self):
        self.points.extend(range(self.pending, len(self.vertices)))
        self.pending = len(self.vertices)

    def end_lines(self):
        for i in range(self.pending, len(self.vertices) - 1):
            self.lines.extend([i, i + 1])
        self.pending = len(self.vertices)

    def end_billboards(self, rect):
        for i in range(self.pending, len(self.vertices)):
            self.billboards.append([i] + rect)
        self.pending = len(self.vertices)

    def two_tone(self, a, b, dash, colour):
        for start, end, c in segments(a, b, dash, colour):
            self.add(start, LINE_WIDTH, c)
            self.add(end, LINE_WIDTH, c)
            self.end_lines()


def cmd_frame(spec):
    model = matrix(spec["model"])
    inverse = np.linalg.inv(model)
    offset = (inverse @ OFFSET.astype(np.float64)).astype(F32)[:3]
    dash = F32(2) * length(offset)
    colours = spec["colours"]
    frame = Frame()
    for slot in spec.get("hover", []):
        if slot is None or all(float(v) == 0.0 for v in slot):
            continue
        frame.add(vec(slot), HOVER_SIZE, HOVER)
        frame.end_points()
    labels = spec.get("angleLabels", [])
    for n, angle in enumerate(spec.get("angles", [])):
        c = colours[n]
        vertex, ref1, ref2 = vec(angle[0:3]), vec(angle[3:6]), vec(angle[6:9])
        for p in (vertex, ref1, ref2):
            frame.add(p, POINT_SIZE, c)
        frame.end_points()
        frame.two_tone(vertex, ref1, dash, c)
        frame.two_tone(vertex, ref2, dash, c)
        if n < len(labels):
            frame.two_tone(vertex, vec(labels[n]), dash, LEADER)
            place = vec(labels[n])
        else:
            place = (vertex + offset).astype(F32)
        frame.add(place, TEXT_SIZE, WHITE)
        frame.end_billboards(ANGLE_RECT)
    labels = spec.get("distanceLabels", [])
    for n, distance in enumerate(spec.get("distances", [])):
        if not distance:
            continue
        c = colours[n]
        anchors = [vec(a[0:3]) for a in distance]
        for p in anchors:
            frame.add(p, POINT_SIZE, c)
        frame.end_points()
        for p, q in zip(anchors, anchors[1:]):
            frame.two_tone(p, q, dash, c)
        last = anchors[-1]
        if n < len(labels):
            frame.two_tone(last, vec(labels[n]), dash, LEADER)
            place = vec(labels[n])
        else:
            place = (last + offset).astype(F32)
        frame.add(place, TEXT_SIZE, WHITE)
        frame.end_billboards(LENGTH_RECT)
    print(json.dumps({"vertices": frame.vertices, "points": frame.points, "lines": frame.lines,
                      "billboards": frame.billboards, "offset": [float(v) for v in offset],
                      "dash": float(dash)}))


def pack_angles(angles, count=None):
    body = b"".join(struct.pack("<10f", *a) for a in angles)
    return struct.pack("<i", len(angles) if count is None else count) + body


def pack_distances(distances, count=None, anchor_counts=None):
    out = struct.pack("<i", len(distances) if count is None else count)
    for i, d in enumerate(distances):
        m = len(d) if anchor_counts is None or anchor_counts[i] is None else anchor_counts[i]
        out += struct.pack("<i", m) + b"".join(struct.pack("<5f", *a) for a in d)
    return out


def cmd_sections(spec):
    angles = spec["angles"]
    distances = spec["distances"]
    good14 = pack_angles(angles)
    good15 = pack_distances(distances)
    variants = [
        ("angles", good14),
        ("distances", good15),
        # counts above what follows
        ("angles_count_plus_one", pack_angles(angles, len(angles) + 1)),
        ("angles_count_huge", pack_angles(angles, 0x7FFFFFFF)),
        ("angles_count_negative", pack_angles(angles, -1)),
        ("distances_count_plus_one", pack_distances(distances, len(distances) + 1)),
        ("distances_count_huge", pack_distances(distances, 0x7FFFFFFF)),
        ("distances_count_negative", pack_distances(distances, -5)),
        ("anchors_count_plus_one", pack_distances(distances, None, [len(distances[0]) + 1] +
                                                  [None] * (len(distances) - 1))),
        ("anchors_count_huge", pack_distances(distances, None, [0x7FFFFFFF] + [None] * (len(distances) - 1))),
        ("anchors_count_negative", pack_distances(distances, None, [-1] + [None] * (len(distances) - 1))),
        # cut inside a record and inside a count
        ("angles_cut", good14[:len(good14) - 3]),
        ("angles_cut_count", good14[:2]),
        ("distances_cut", good15[:len(good15) - 7]),
        ("distances_cut_count", good15[:4 + 2]),
    ]
    for name, data in variants:
        print(name, data.hex())


def main(argv):
    command = argv[1]
    if command == "segments":
        cmd_segments(json.load(sys.stdin))
    elif command == "frame":
        cmd_frame(json.load(sys.stdin))
    elif command == "sections":
        cmd_sections(json.load(sys.stdin))
    elif command == "pixels":
        cmd_pixels(argv[2:])
    elif command == "png":
        cmd_png(argv[2:])
    else:
        raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    main(sys.argv)
