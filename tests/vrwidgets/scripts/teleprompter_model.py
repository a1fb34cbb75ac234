#!/usr/bin/python3
"""The teleprompter's scroll and billboard written independently in numpy
(float32 as the engine computes).

`scroll` request: {"length", "speed", "dt", "frames"}: the offset after each
frame of auto-scrolling from 0 over a script whose scroll length is
`length`, and the end offset. Answers {"end", "offsets", "stopped"} where
`stopped` is the first frame whose step would have reached the end.

`corners` request: {"cases": [{"position", "head", "height"}]} (height 0:
the normal panel, else single-script mode with that height in pixels).
Answers {"cases": [{"corners": [[x, y, z] * 3]}]}.

`config` request: {"file", "name"}: the vec3 stored under that name in a
configuration file (xml.etree). Answers {"value": [x, y, z]}.
"""
import json
import sys
import xml.etree.ElementTree as ET

import numpy as np

f32 = np.float32


def end_of(length):
    return f32(f32(f32(f32(length) * f32(2.0)) * f32(0.0025)) * f32(0.998656154)) - f32(1.85534537)


def scroll(request):
    end = end_of(request["length"])
    offset = f32(0.0)
    offsets = []
    stopped = -1
    auto = True
    for frame in range(request["frames"]):
        saved = offset
        if auto:
            offset = f32(offset + f32(f32(request["dt"]) * f32(request["speed"])))
        if offset >= end:
            offset = saved
            if auto and stopped < 0:
                stopped = frame
            auto = False
        offsets.append(float(offset))
    return {"end": float(end), "offsets": offsets, "stopped": stopped}


def normalise(v):
    return v / np.linalg.norm(v)


def corners(request):
    out = []
    for case in request["cases"]:
        p = np.array(case["position"], dtype=np.float64)
        h = np.array(case["head"], dtype=np.float64)
        f = normalise(h - p)
        r = normalise(np.array([-f[1], f[0], 0.0]))
        u = normalise(np.cross(f, r))
        if case["height"] > 0:
            u = u * case["height"] * 0.0025
        r = r * 0.6666667
        u = u * 0.5
        a = p - u - r
        b = p + r - u
        c = p + u - r
        a[2] = p[2] - u[2]
        b[2] = p[2] - u[2]
        c[2] = p[2] + u[2]
        out.append({"corners": [a.tolist(), b.tolist(), c.tolist()]})
    return {"cases": out}


def config(request):
    root = ET.parse(request["file"]).getroot()
    for node in root.iter():
        if node.get("name") == request["name"]:
            return {"value": [float(x) for x in node.get("value").split()], "tag": node.tag}
    return {"value": None}


def main():
    command = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    answer = {"scroll": scroll, "corners": corners, "config": config}[command](request)
    json.dump(answer, sys.stdout)


if __name__ == "__main__":
    main()
