#!/usr/bin/python3
"""The 253 packed annotation colours handed out one after another.

The sixteen leading and four closing colours are fixed; the 233 between them
are chosen greedily from a 16-level RGB grid: each next colour is the grid
colour whose smallest CIELAB distance (D65, sRGB) to every colour chosen so
far, fixed ones included, is largest; ties go to the first in grid order.
Pure Python, no randomness, so the list is the same on every machine.

Usage: contrast_colours.py          one colour a line, as 0xAARRGGBB
       contrast_colours.py --cpp    the same list as rows of a C++ initializer
"""
import sys

LEADING = [
    (255, 255, 255), (0, 255, 0), (255, 0, 182), (0, 83, 0), (255, 211, 0), (0, 159, 255),
    (154, 77, 66), (0, 255, 190), (120, 63, 193), (31, 150, 152), (255, 172, 253), (177, 204, 113),
    (241, 8, 92), (254, 143, 66), (221, 0, 255), (32, 26, 1),
]
CLOSING = [(149, 157, 238), (126, 130, 72), (58, 6, 101), (189, 117, 101)]
TOTAL = 253
LEVELS = [17 * i for i in range(16)]


def linear(c):
    c /= 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


def lab(rgb):
    r, g, b = (linear(c) for c in rgb)
    x = (0.4124564 * r + 0.3575761 * g + 0.1804375 * b) / 0.95047
    y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b
    z = (0.0193339 * r + 0.1191920 * g + 0.9503041 * b) / 1.08883

    def f(t):
        return t ** (1.0 / 3.0) if t > (6.0 / 29.0) ** 3 else t / (3.0 * (6.0 / 29.0) ** 2) + 4.0 / 29.0

    fx, fy, fz = f(x), f(y), f(z)
    return (116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz))


def distance2(p, q):
    return (p[0] - q[0]) ** 2 + (p[1] - q[1]) ** 2 + (p[2] - q[2]) ** 2


def colours():
    fixed = LEADING + CLOSING
    candidates = [(r, g, b) for r in LEVELS for g in LEVELS for b in LEVELS if (r, g, b) not in fixed]
    points = [lab(c) for c in candidates]
    nearest = [min(distance2(p, lab(f)) for f in fixed) for p in points]
    middle = []
    for _ in range(TOTAL - len(fixed)):
        best = max(range(len(candidates)), key=lambda i: (nearest[i], -i))
        middle.append(candidates[best])
        chosen = points[best]
        nearest = [min(d, distance2(p, chosen)) for d, p in zip(nearest, points)]
        nearest[best] = -1.0
    return LEADING + middle + CLOSING


def packed(rgb):
    r, g, b = rgb
    return 0xFF000000 | (r << 16) | (g << 8) | b


def main():
    values = [packed(c) for c in colours()]
    if "--cpp" in sys.argv[1:]:
        for start in range(0, len(values), 6):
            print("    " + ", ".join("0x%08X" % v for v in values[start:start + 6]) + ",")
    else:
        for v in values:
            print("0x%08X" % v)


if __name__ == "__main__":
    main()
