#!/usr/bin/python3
"""The palette colour of each index on stdin (one per line), as "index r g b":
the 24-entry table typed from the palette's definition, the index widened
to 64 bits and reduced as an unsigned number with Python's own arithmetic.
"""
import sys

TABLE = [
    (255, 0, 0), (127, 255, 0), (0, 255, 255), (127, 0, 255), (255, 111, 63), (111, 255, 63),
    (63, 207, 255), (207, 63, 255), (255, 191, 127), (127, 255, 127), (127, 191, 255), (255, 127, 255),
    (255, 191, 0), (0, 255, 63), (0, 63, 255), (255, 0, 191), (255, 255, 63), (63, 255, 159),
    (63, 63, 255), (255, 63, 159), (223, 255, 127), (127, 255, 223), (159, 127, 255), (255, 127, 159),
]

for line in sys.stdin:
    if line.strip():
        index = int(line)
        r, g, b = TABLE[(index % 2 ** 64) % len(TABLE)]
        print(index, r, g, b)
