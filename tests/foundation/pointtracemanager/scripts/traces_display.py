#!/usr/bin/python3
"""An independent model of what one frame of point traces hands the geometry
renderer, for the display tests. Numbers are worked in numpy float32, as
the engine's floats are.

  traces_display.py frame < JSON
      JSON: {"traces": [[[frame, x, y, z], ...] for colour ids 0 to 6],
      "show": the show-points flag, "radiusMultiplier": k, "current": the
      project's current frame id (-1 without a voxel project), "count": its
      frame count (-1 without one), "radius": the default point radius}.
      Prints {"vertices": [[x, y, z, size, r, g, b, a], ...], "points":
      [...], "lines": [...]}: the vertices in the order the frame adds them
      and the index lists the renderer's closes make of them (a line strip
      joins each pending vertex to the next; points take every pending
      vertex).

      The frame: nothing with the flag off. Otherwise per trace with points,
      in id order, in its colour of the table at alpha 255: each point in
      frame order (frames unsigned) of size k x radius; with more than one
      frame in the project those become a line strip with a glow point at
      each vertex, and one more vertex follows where the traced object is
      at the current frame (the current id as an unsigned frame): a stored
      point there, or the trace clamped to its ends, in 3 x radius x k at
      alpha 255; between two stored frames the linear interpolation in
      radius x k at alpha 120. What is pending then becomes glow points.

  traces_display.py pixels ... / png ...
      as framepictures.py of the test support.
"""
import json
import os
import sys

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "support", "scripts"))
sys.path.insert(0, os.path.join(HERE, "..", "..", "oniontrackingmanager", "scripts"))
import framepictures  # noqa: E402
from display_model import Renderer  # noqa: E402
from oraclecases import run  # noqa: E402

F32 = np.float32
COLOURS = [(240, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255), (139, 0, 139)]
MARKER_SCALE = F32(3)
BETWEEN_ALPHA = 120


class TraceRenderer(Renderer):
    def end_lines_with_points(self):
        pending = self.pending
        self.end_lines()
        self.points += range(pending, len(self.vertices))


def at_frame(points, frame):
    """(stored, position) at an unsigned frame of a trace's sorted points."""
    after = [i for i, (f, _) in enumerate(points) if f > frame]
    if after and after[0] == 0:
        return True, points[0][1]
    prev = points[after[0] - 1] if after else points[-1]
    if not after or prev[0] == frame:
        return True, prev[1]
    nxt = points[after[0]]
    t = F32(frame - prev[0]) / F32(nxt[0] - prev[0])
    return False, ((nxt[1] - prev[1]) * t + prev[1]).astype(F32)


def frame(request):
    out = TraceRenderer()
    if not request["show"]:
        return out
    k = F32(request["radiusMultiplier"])
    radius = F32(request["radius"])
    size = F32(k * radius)
    marker = F32(F32(MARKER_SCALE * radius) * k)
    small = F32(radius * k)
    current = int(request["current"]) & 0xFFFFFFFF
    count = int(request["count"])
    for tid, trace in enumerate(request["traces"]):
        points = sorted((int(p[0]), np.array(p[1:4], dtype=F32)) for p in trace)
        if not points:
            continue
        colour = list(COLOURS[tid])
        for _, p in points:
            out.add(p, size, colour + [255])
        if count > 1:
            out.end_lines_with_points()
            stored, p = at_frame(points, current)
            if stored:
                out.add(p, marker, colour + [255])
            else:
                out.add(p, small, colour + [BETWEEN_ALPHA])
        out.end_points()
    return out


def cmd_frame(request):
    out = frame(request)
    print(json.dumps({"vertices": out.vertices, "points": out.points, "lines": out.lines}))


if __name__ == "__main__":
    run(sys.argv, {"frame": lambda a: cmd_frame(json.load(sys.stdin)), **framepictures.COMMANDS})
