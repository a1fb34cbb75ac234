#!/usr/bin/python3
"""An independent model of what one frame of onion tracking draws and where
it leaves the series' handles, for the display tests. Numbers are worked
in numpy float32, as the engine's floats are.

  display_model.py frame < JSON
      JSON: {"series": [{"id": N, "colour": [r,g,b], "points": [[frame,
      x,y,z], ...], "handle": [x,y,z] or null, "visible": bool, "dirty":
      bool, "highlighted": bool}, ...], "cur": the shown time frame,
      "last": the frame of the previous update, "show": the show-points
      flag, "radiusMultiplier": R, "numbers": bool, "trails": bool,
      "matrix": the project's user frame matrix, 16 floats column by
      column}.
      Prints {"vertices": [[x,y,z,size,r,g,b,a], ...], "points": [...],
      "lines": [...], "billboards": [[vertex, ox, oy, sx, sy], ...],
      "handles": [{"id": N, "position": [x,y,z] or null, "visible": bool,
      "dirty": bool}, ...], "last": frame}: the vertices in the order the
      frame adds them, the index lists the renderer's closes make of them
      (a line strip joins each pending vertex to the next; points and
      billboards take every pending vertex), and each series' handle after
      the frame.

      The frame: with the flag off every handle is hidden and nothing is
      drawn. Otherwise, per series in ascending id order (a series without
      points is skipped): a dirty handle goes to the first point at or
      after cur (the shown position P when there is none); P is the point
      at cur, else the latest one before it, else the first; the handle is
      shown and, when cur is not the last frame, put at P; a stroke from the
      latest point before cur (alpha 0) to P (alpha 40) of width R x
      0.0006; the highlight at P (1.15 x the point radius, (255, 60, 0,
      255)) for the highlighted handle; P with the point radius R x 0.003 in
      full colour when the series has a point at cur, else in a fifth of
      it (integer division); with numbers a billboard vertex at P + 0.015 x
      the matrix's third column (size 0.00025, white, rectangle (50, 35,
      25, 17)). Then with trails, per series, its points before cur from
      the latest down (size 0.00025, alpha 100) as one strip.

  display_model.py pixels ... / png ...
      as framepictures.py of the test support.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "support", "scripts"))
import framepictures  # noqa: E402
from oraclecases import run  # noqa: E402

F32 = np.float32
POINT_RADIUS = F32(0.003)
STROKE_WIDTH = F32(0.0006)
HIGHLIGHT_SCALE = F32(1.15)
TEXT_AND_TRAIL = F32(0.00025)
LABEL_OFFSET = F32(0.015)
HIGHLIGHT = [255, 60, 0, 255]
WHITE = [255, 255, 255, 255]
NUMBER_RECTANGLE = [50, 35, 25, 17]


def vec(values):
    return np.array([F32(v) for v in values], dtype=F32)


def low8(colour):
    return [int(c) & 0xFF for c in colour]


class Renderer:
    def __init__(self):
        self.vertices = []
        self.points = []
        self.lines = []
        self.billboards = []
        self.pending = 0

    def add(self, position, size, colour):
        self.vertices.append([float(c) for c in position] + [float(F32(size))] + low8(colour))

    def end_points(self):
        self.points += range(self.pending, len(self.vertices))
        self.pending = len(self.vertices)

    def end_lines(self):
        for i in range(self.pending, len(self.vertices) - 1):
            self.lines += [i, i + 1]
        self.pending = len(self.vertices)

    def end_billboards(self, rectangle):
        self.billboards += [[i] + rectangle for i in range(self.pending, len(self.vertices))]
        self.pending = len(self.vertices)


def frame(request):
    out = Renderer()
    cur, last = int(request["cur"]), int(request["last"])
    series = sorted(request["series"], key=lambda s: s["id"])
    handles = {s["id"]: {"id": s["id"], "position": s["handle"], "visible": s["visible"], "dirty": s["dirty"]}
               for s in series}

    if not request["show"]:
        for h in handles.values():
            if h["position"] is not None:
                h["visible"] = False
        return out, handles, last

    r = F32(request["radiusMultiplier"])
    point_radius = F32(r * POINT_RADIUS)
    stroke = F32(r * STROKE_WIDTH)
    highlight = F32(HIGHLIGHT_SCALE * point_radius)
    m = [F32(v) for v in request["matrix"]]
    offset = (LABEL_OFFSET * vec(m[8:11])).astype(F32)

    for s in series:
        points = sorted((int(p[0]), vec(p[1:4])) for p in s["points"])
        if not points:
            continue
        h = handles[s["id"]]
        c = [int(v) for v in s["colour"]]
        before = [p for f, p in points if f < cur]
        at = [p for f, p in points if f == cur]
        later = [p for f, p in points if f >= cur]
        previous = before[-1] if before else None
        shown = at[0] if at else (previous if previous is not None else points[0][1])
        has_handle = h["position"] is not None

        if h["dirty"]:
            if has_handle:
                h["position"] = [float(v) for v in (later[0] if later else shown)]
            h["dirty"] = False
        if has_handle:
            h["visible"] = True
            if cur != last:
                h["position"] = [float(v) for v in shown]
        if previous is not None:
            out.add(previous, stroke, c + [0])
            out.add(shown, stroke, c + [40])
            out.end_lines()
        if s["highlighted"]:
            out.add(shown, highlight, HIGHLIGHT)
        out.add(shown, point_radius, (c if at else [v // 5 for v in c]) + [255])
        out.end_points()
        if request["numbers"]:
            out.add((shown + offset).astype(F32), TEXT_AND_TRAIL, WHITE)
            out.end_billboards(NUMBER_RECTANGLE)
    out.end_points()
    last = cur

    if request["trails"]:
        for s in series:
            before = [p for f, p in sorted((int(p[0]), vec(p[1:4])) for p in s["points"]) if f < cur]
            if not before:
                continue
            c = [int(v) for v in s["colour"]]
            for p in reversed(before):
                out.add(p, TEXT_AND_TRAIL, c + [100])
            out.end_lines()
    return out, handles, last


def cmd_frame(request):
    out, handles, last = frame(request)
    print(json.dumps({"vertices": out.vertices, "points": out.points, "lines": out.lines,
                      "billboards": out.billboards, "handles": [handles[k] for k in sorted(handles)],
                      "last": last}))


def main(argv):
    run(argv, {"frame": lambda a: cmd_frame(json.load(sys.stdin)), **framepictures.COMMANDS})


if __name__ == "__main__":
    main(sys.argv)
