#!/usr/bin/env python3
"""The mask program's uniforms a surface request from the volume sets.

  mesh_request_model.py uniforms < cases.json
      cases: [{"channels": N, "channel": c, "colormap": bool,
               "native": [low, high],
               "sliders": {"<type>:<name>": {"value", "min", "max",
                                             "log", "unit"}}}]
      prints, per case, {"overlapMask", "useColorMap", "nativeThreshold",
      "cullPaint"} and, with the colour map, "contrast", "intensity",
      "threshold", "window".
  mesh_request_model.py roi lo hi roiMin roiMax show
      (each vector as "x,y,z") prints the creation region in the unit cube.

A slider's value reaches the programs as exp(value) when it is
log-scaled, normalised into [0, 1] between exp(min) and exp(max) when it is
a unit slider as well.
"""
import json
import math
import sys

import numpy as np


def shader_value(slider):
    value = np.atleast_1d(np.array(slider["value"], dtype=np.float32))
    if not slider["log"]:
        return value
    if not slider["unit"]:
        return np.exp(value).astype(np.float32)
    low = np.exp(np.atleast_1d(np.array(slider["min"], dtype=np.float32)))
    high = np.exp(np.atleast_1d(np.array(slider["max"], dtype=np.float32)))
    with np.errstate(divide="ignore", invalid="ignore"):
        n = (np.exp(value) - low) / (high - low)
    n = np.where(high != low, n, 0.0)
    return np.clip(np.nan_to_num(n, nan=0.0), 0.0, 1.0).astype(np.float32)


def narrowed(pair, low, high):
    result = [max(pair[0], low), min(pair[1], high)]
    if result[1] <= result[0]:
        result[0] = result[1]
    return result


def uniforms(case):
    native = np.clip(np.array(case["native"], dtype=np.float32), 0.0, 1.0)
    out = {"overlapMask": 0, "useColorMap": 1 if case["colormap"] else 0,
           "nativeThreshold": [float(v) for v in native], "cullPaint": 0}
    if not case["colormap"]:
        return out
    s = {key: shader_value(slider) for key, slider in case["sliders"].items()}
    n, c = case["channels"], case["channel"]
    contrast = float(s["float:Contrast"][0])
    intensity = float(s["float:Brightness"][0])
    threshold = [float(v) for v in s["vec2:Threshold"]]
    window = [float(v) for v in s["vec2:Window"]]
    if n > 1:
        contrast *= float(s["vec4:Contrast"][c])
        if c == 3:
            intensity *= float(s["float:Brightness  Ch. 4"][0])
        else:
            intensity *= float(s["vec3:Brightness"][c])
        threshold = narrowed(threshold, float(s["vec4:RGBA Threshold Low"][c]),
                             float(s["vec4:RGBA Threshold High"][c]))
        window = narrowed(window, float(s["vec4:RGBA Window Low"][c]),
                          float(s["vec4:RGBA Window High"][c]))
    out.update(contrast=contrast, intensity=intensity, threshold=threshold, window=window)
    return out


def vector(text):
    return np.array([float(v) for v in text.split(",")], dtype=np.float64)


def main():
    if sys.argv[1] == "uniforms":
        print(json.dumps([uniforms(case) for case in json.load(sys.stdin)]))
    elif sys.argv[1] == "roi":
        lo, hi, a, b = (vector(t) for t in sys.argv[2:6])
        if sys.argv[6] != "1":
            print(json.dumps([[0, 0, 0], [1, 1, 1]]))
            return
        lower, upper = np.minimum(a, b), np.maximum(a, b)
        print(json.dumps([list((lower - lo) / (hi - lo)), list((upper - lo) / (hi - lo))]))
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()
