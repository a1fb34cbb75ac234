#!/usr/bin/python3
"""Expected text forms of the annotation palette, from the table typed from
the palette's definition and Python's own arithmetic.

Each line on stdin is a request:
  hex N     ->  "N rrggbbff" for index N (reduced as an unsigned 64-bit number)
  print N   ->  the line that listing the first N entries logs, between
                '[' and ']'; each component times the float32 nearest 1/255,
                multiplied in float32 (numpy), then "%.3f"
"""
import sys

import numpy as np

TABLE = [
    (255, 0, 0), (127, 255, 0), (0, 255, 255), (127, 0, 255), (255, 111, 63), (111, 255, 63),
    (63, 207, 255), (207, 63, 255), (255, 191, 127), (127, 255, 127), (127, 191, 255), (255, 127, 255),
    (255, 191, 0), (0, 255, 63), (0, 63, 255), (255, 0, 191), (255, 255, 63), (63, 255, 159),
    (63, 63, 255), (255, 63, 159), (223, 255, 127), (127, 255, 223), (159, 127, 255), (255, 127, 159),
]
TO_UNIT = np.float32(0.003921569)


def entry(index):
    return TABLE[(index % 2 ** 64) % len(TABLE)]


def unit(component):
    return float(np.float32(component) * TO_UNIT)


for line in sys.stdin:
    words = line.split()
    if not words:
        continue
    kind, index = words[0], int(words[1])
    if kind == "hex":
        print(index, "".join("%02x" % c for c in entry(index)) + "ff")
    elif kind == "print":
        text = "".join("vec4(%.3f, %.3f, %.3f, 0.0), " % tuple(unit(c) for c in entry(i)) for i in range(index))
        print("[" + text + "]")
    else:
        sys.exit("unknown request: " + line.strip())
