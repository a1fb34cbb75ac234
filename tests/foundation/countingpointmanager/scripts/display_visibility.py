#!/usr/bin/python3
"""Which counting points a frame draws, and how: a model of the display rules
written from their description, independent of the engine.

Usage:
  display_visibility.py CASES.json
      CASES.json is a list of cases; each an object with
        state (0 idle, 1 proofreading), radius ("radiusMultiplier"),
        autoColor, showRoi, showOutsideROI, roi [[min], [max]],
        showOutsideCutplanes, planes [[a, b, c, d], ...],
        proofBox [[min], [max]], showAll ("showAllProofPoints"),
        points [[x, y, z, colour], ...],
        drawPending, pending [[x, y, z], ...], drawLast, last [[x, y, z], ...].
      Prints per case "case N" and then one line per vertex handed to the
      renderer, in order: "x y z size r g b a" (floats as %.9g).

Rules: committed points fade to alpha 25 outside the proofread box while
proofreading and show there only with showAll; a shown ROI hides points
strictly outside it unless showOutsideROI; a point with a*x+b*y+c*z+d < 0 for
a plane is hidden unless showOutsideCutplanes; only colours 0 to 6 are
drawn (the manager's visibility map is true for them and false for every
other id). Pending points: the same ROI and plane tests, no colour
test; the auto-count colour (and the fading) while proofreading, magenta
otherwise. Last pending points: cyan, no test at all. Size radius x 0.005.
"""
import json
import sys

import numpy as np

COLOURS = {0: (240, 0, 15), 1: (255, 127, 0), 2: (255, 240, 15), 3: (0, 240, 15),
           4: (0, 255, 255), 5: (0, 0, 255), 6: (139, 0, 139)}


def f32(v):
    return np.float32(v)


def strictly_outside(p, box):
    lo = np.minimum(np.array(box[0], np.float32), np.array(box[1], np.float32))
    hi = np.maximum(np.array(box[0], np.float32), np.array(box[1], np.float32))
    p = np.array(p[:3], np.float32)
    return bool(np.any(p < lo) or np.any(p > hi))


def behind(p, planes):
    for a, b, c, d in planes:
        value = f32(a) * f32(p[0]) + f32(b) * f32(p[1]) + f32(c) * f32(p[2]) + f32(d)
        if value < 0:
            return True
    return False


def vertex(p, size, rgb, alpha):
    return "%.9g %.9g %.9g %.9g %d %d %d %d" % (f32(p[0]), f32(p[1]), f32(p[2]), size, rgb[0], rgb[1], rgb[2], alpha)


def frame(case):
    size = f32(case["radius"]) * f32(0.005)
    proof = case["state"] == 1
    planes = [] if case["showOutsideCutplanes"] else case["planes"]
    clip_roi = case["showRoi"] and not case["showOutsideROI"]
    out = []
    for p in case["points"]:
        colour = int(p[3])
        outside_proof = proof and strictly_outside(p, case["proofBox"])
        if clip_roi and strictly_outside(p, case["roi"]):
            continue
        if behind(p, planes):
            continue
        if colour not in COLOURS:
            continue
        if proof and outside_proof and not case["showAll"]:
            continue
        out.append(vertex(p, size, COLOURS[colour], 25 if outside_proof else 255))
    if case["drawPending"]:
        for p in case["pending"]:
            if behind(p, planes):
                continue
            if clip_roi and strictly_outside(p, case["roi"]):
                continue
            if proof:
                outside_proof = strictly_outside(p, case["proofBox"])
                if outside_proof and not case["showAll"]:
                    continue
                out.append(vertex(p, size, COLOURS[case["autoColor"]], 25 if outside_proof else 255))
            else:
                out.append(vertex(p, size, (255, 0, 255), 255))
    if case["drawLast"]:
        for p in case["last"]:
            out.append(vertex(p, size, (0, 255, 255), 255))
    return out


def main(argv):
    with open(argv[1]) as handle:
        cases = json.load(handle)
    lines = []
    for index, case in enumerate(cases):
        lines.append("case %d" % index)
        lines.extend(frame(case))
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
