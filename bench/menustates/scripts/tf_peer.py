#!/usr/bin/python3
"""Python peers of transferfunctionmenu_bench, timed in the same run.

  tf_peer.py table POINTS RUNS
      POINTS: JSON {"colors": [[pos, r, g, b], ...], "opacity": [[pos, a],
      ...]}. Each run builds the editor's 255 x 4 colour table with
      numpy.interp (the points sorted, rows at k / 255, bytes truncated,
      scaled to 0..1) and its 256th entry. Prints the median milliseconds.
  tf_peer.py save DOCUMENT FOLDER RUNS
      DOCUMENT: the presets file the engine saved. Each run writes it with
      json.dump indented by a tab (members sorted), flushed and synced, to a
      file in FOLDER renamed over the previous one, as the engine writes.
      Prints the median milliseconds.
"""
import json
import os
import statistics
import sys
import time

import numpy as np


def table(points, runs):
    with open(points) as f:
        case = json.load(f)
    colors = sorted(case["colors"], key=lambda p: p[0])
    opacity = sorted(case["opacity"], key=lambda p: p[0])
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        v = np.arange(255, dtype=np.float32) / np.float32(255.0)
        cpos = np.array([p[0] for p in colors], dtype=np.float32)
        cval = np.array([p[1:] for p in colors], dtype=np.float32) * 255.0
        opos = np.array([p[0] for p in opacity], dtype=np.float32)
        oval = np.array([p[1] for p in opacity], dtype=np.float32) * 255.0
        rgba = np.empty((256, 4), dtype=np.float32)
        for c in range(3):
            rgba[:255, c] = np.interp(v, cpos, cval[:, c])
        rgba[:255, 3] = np.interp(v, opos, oval)
        rgba[:255] = np.floor(rgba[:255]) * np.float32(0.003921569)
        rgba[255] = rgba[254]
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.5f" % statistics.median(times))


def save(document, folder, runs):
    with open(document) as f:
        presets = json.load(f)
    target = os.path.join(folder, "presets.json")
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        temporary = target + ".writing"
        with open(temporary, "w") as f:
            json.dump(presets, f, indent="\t", sort_keys=True)
            f.flush()
            os.fsync(f.fileno())
        os.replace(temporary, target)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.5f" % statistics.median(times))


if __name__ == "__main__":
    if sys.argv[1] == "table":
        table(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "save":
        save(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    else:
        sys.exit("unknown peer " + sys.argv[1])
