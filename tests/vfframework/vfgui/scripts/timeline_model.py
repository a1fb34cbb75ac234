#!/usr/bin/python3
"""Independent model of the time axis's tick set, written from the axis's
rules alone (no engine code): from a duration in milliseconds, an unzoomed
width and a zoom it gives the tick step, whether a rebuild happens, and each
tick's time, name, label text and left edge as a percentage of the axis.

Usage:
    timeline_model.py            print the cases as JSON on stdout
    timeline_model.py --self-test
                                 check the model on hand-worked numbers;
                                 prints "ok"

Rules:
  - no ticks for a duration under one second, or a width or zoom that is
    not above 0 (the space per second would divide by zero or be zero);
  - s = D * 0.001 (float32); p = int(w / s * z), capped at 10000 points per
    second; n = max(ceil(30 * 0.95^p), 1); S = int(s); q = S // n, at least
    1 and at most 1000 (the bound on the tick count); step = max(S // q, 1);
    r = S % q; first = step, or ceil((step + r) / 2) when r != 0;
  - ticks at first, first + step, ... while t < S; left = 100000 * t / D.

A case: {"name", "durationMs", "width", "zoom", "timeline"} and the model's
"step" and "ticks": [[t, name, label, left], ...].
"""
import json
import math
import sys

from slider_model import f32

MAX_TICKS = 1000
MAX_POINTS_PER_SECOND = 10000.0


def tick_set(duration_ms, width, zoom):
    """(step, [seconds...]); step 0 and no ticks when there is no room."""
    s = f32(f32(duration_ms) * f32(0.001))
    whole = int(s)
    if whole < 1 or not width > 0.0 or not zoom > 0.0 or math.isinf(width) or math.isinf(zoom):
        return 0, []
    per_second = min(f32(f32(width / s) * zoom), MAX_POINTS_PER_SECOND)
    p = int(per_second)
    n = max(math.ceil(30.0 * 0.95 ** p), 1)
    q = min(max(whole // n, 1), MAX_TICKS)
    step = max(whole // q, 1)
    r = whole % q
    first = step if r == 0 else math.ceil((step + r) / 2)
    return step, list(range(first, whole, step))


def describe(case):
    step, ticks = tick_set(case["durationMs"], case["width"], case["zoom"])
    name = case["timeline"]
    out = dict(case)
    out["step"] = step
    out["ticks"] = [[t, "%s_tickMark_%d" % (name, t), " %d " % t, f32(100000.0 * t / case["durationMs"])]
                    for t in ticks]
    return out


def cases():
    result = []
    durations = [500, 999, 1000, 1500, 2000, 10000, 59999, 100000, 600000, 3600000]
    widths = [0.0, 50.0, 1000.0, 3000.0]
    zooms = [0.0, 1.0, 2.5, 10.0, 100.0]
    for d in durations:
        for w in widths:
            for z in zooms:
                result.append({"name": "d%d_w%g_z%g" % (d, w, z), "durationMs": d, "width": w, "zoom": z,
                               "timeline": "axis"})
    # Bad input: a very long sequence zoomed deep stays bounded.
    for d, w, z in [(1000000000, 1000.0, 1000.0), (1000000000, 1000.0, 1.0), (2147483647, 3000.0, 100.0)]:
        result.append({"name": "long_d%d_w%g_z%g" % (d, w, z), "durationMs": d, "width": w, "zoom": z,
                       "timeline": "axis"})
    return [describe(c) for c in cases_sorted(result)]


def cases_sorted(items):
    return sorted(items, key=lambda c: c["name"])


def self_test():
    # Duration 100 s, width 1000 pt, zoom 1: p 10, n 18, q 5, step 20.
    assert tick_set(100000, 1000.0, 1.0) == (20, [20, 40, 60, 80])
    # Width 3000: p 30, n 7, q 14, step 7, r 2, first tick at 5.
    step, ticks = tick_set(100000, 3000.0, 1.0)
    assert step == 7 and ticks[0] == 5 and ticks[-1] == 96 and all(b - a == 7 for a, b in zip(ticks, ticks[1:]))
    assert tick_set(999, 1000.0, 1.0) == (0, [])
    assert tick_set(100000, 0.0, 1.0) == (0, [])
    assert tick_set(100000, 1000.0, 0.0) == (0, [])
    assert len(tick_set(1000000000, 1000.0, 1000.0)[1]) <= MAX_TICKS + 1
    d = describe({"name": "x", "durationMs": 100000, "width": 1000.0, "zoom": 1.0, "timeline": "tl"})
    assert d["ticks"][0][:3] == [20, "tl_tickMark_20", " 20 "] and abs(d["ticks"][0][3] - 20.0) < 1e-6
    print("ok")


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "--self-test":
        self_test()
    else:
        json.dump(cases(), sys.stdout)
