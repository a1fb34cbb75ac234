#!/usr/bin/python3
"""float32 model of a render's native thresholds, from raw slider values.

stdin: a JSON list of cases; each case has "sliders", a list of
{"type", "name", "value", "min", "max", "logScale", "unit"} (values as
lists of floats). stdout: a JSON list with, per case, "single" (channel ->
[low, high] for rgba false), "rgba" (the same for rgba true) and "all"
(count 1..4 -> [low4, high4]).
"""
import json
import sys

import numpy as np

F = np.float32
STEP = F(1.0) / F(65535.0)
FLOOR = F(1e-6)
FMAX = np.finfo(np.float32).max


def shader_value(s):
    v = np.array(s["value"], dtype=np.float32)
    if not s["logScale"]:
        return v
    if not s["unit"]:
        return np.exp(v)
    lo = np.exp(np.array(s["min"], dtype=np.float32))
    hi = np.exp(np.array(s["max"], dtype=np.float32))
    out = np.zeros_like(v)
    for i in range(len(v)):
        if hi[i] == lo[i]:
            out[i] = 0
        else:
            n = (np.exp(v[i]) - lo[i]) / (hi[i] - lo[i])
            out[i] = min(max(n, F(0)), F(1)) if n > 0 else F(0)
    return out


def lookup(sliders, kind, name, neutral):
    for s in sliders:
        if s["type"] == kind and s["name"] == name:
            return shader_value(s)
    return np.array(neutral, dtype=np.float32)


def native(sl, i, rgba):
    with np.errstate(all="ignore"):
        c = lookup(sl, "float", "Contrast", [1])[0] * lookup(sl, "vec4", "Contrast", [1] * 4)[i]
        t = lookup(sl, "vec2", "Threshold", [0, 1])
        w = lookup(sl, "vec2", "Window", [0, 1])
        b0 = lookup(sl, "float", "Brightness", [1])[0]
        lo_t, hi_t, lo_w, hi_w, b = t[0], t[1], w[0], w[1], b0
        if rgba:
            tl = lookup(sl, "vec4", "RGBA Threshold Low", [0] * 4)
            th = lookup(sl, "vec4", "RGBA Threshold High", [1] * 4)
            wl = lookup(sl, "vec4", "RGBA Window Low", [0] * 4)
            wh = lookup(sl, "vec4", "RGBA Window High", [1] * 4)
            hi_t = min(t[1], th[i])
            lo_t = min(max(t[0], tl[i]), hi_t)
            hi_w = min(w[1], wh[i])
            lo_w = min(max(w[0], wl[i]), hi_w)
            if i == 3:
                b = b0 * lookup(sl, "float", "Brightness  Ch. 4", [1])[0]
            else:
                b = b0 * lookup(sl, "vec3", "Brightness", [1] * 3)[i]
        b = b if b > 0 else FLOOR
        c = c if c > 0 else FLOOR
        span = F(hi_w - lo_w)
        v = F(lo_w)
        if span != 0:
            v = F(lo_w + span * np.power(F(STEP / b), F(F(1) / c)))
            if not np.isfinite(v):
                v = FMAX if span > 0 else -FMAX
        return [float(max(v, max(lo_t, lo_w))), float(hi_t)]


def clamp(x):
    return float(min(max(F(x), F(0)), F(1)))


def main():
    out = []
    for case in json.load(sys.stdin):
        sl = case["sliders"]
        single = [native(sl, i, False) for i in range(4)]
        rgba = [native(sl, i, True) for i in range(4)]
        all_ = {}
        for n in range(1, 5):
            if n == 1:
                low = [clamp(single[0][0])] * 4
                high = [clamp(single[0][1])] * 4
            else:
                low = [clamp(rgba[i][0]) if i < n else 0.0 for i in range(4)]
                high = [clamp(rgba[i][1]) if i < n else 0.0 for i in range(4)]
            all_[str(n)] = [low, high]
        out.append({"single": single, "rgba": rgba, "all": all_})
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
