#!/usr/bin/python3
"""Writes the wristwatch's seven-segment digits.

Usage: generate_wristwatch_digits.py OUTPUT_DIR

Writes 7_segment_0.pvr to 7_segment_9.pvr (16 x 32 texels, RGBA8) and
7_segment_off.pvr, the face the watch model starts with (every segment dim).
Lit segments are bright green on black. Below the segments each digit
carries a mark of its own that a screenshot can tell apart at a glance: a
row of four cells, cell k white when bit k of the digit is set (the face
with every segment off shows four grey cells).
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from pvr_rgba8 import write_textures  # noqa: E402

WIDTH, HEIGHT = 16, 32
# Segments a to g, each a rectangle (x0, y0, x1, y1) in texels, row 0 at the top.
SEGMENTS = {
    'a': (3, 1, 13, 3), 'b': (12, 2, 14, 13), 'c': (12, 14, 14, 25), 'd': (3, 24, 13, 26),
    'e': (2, 14, 4, 25), 'f': (2, 2, 4, 13), 'g': (3, 12, 13, 14),
}
LIT = {0: 'abcdef', 1: 'bc', 2: 'abdeg', 3: 'abcdg', 4: 'bcfg', 5: 'acdfg', 6: 'acdefg', 7: 'abc', 8: 'abcdefg',
       9: 'abcdfg'}
ON = (40, 255, 80, 255)
OFF = (20, 40, 24, 255)
BLACK = (0, 0, 0, 255)
MARK_Y = (28, 31)


def inside(rect, x, y):
    return rect[0] <= x < rect[2] and rect[1] <= y < rect[3]


def texels(digit):
    def make():
        out = bytearray()
        for y in range(HEIGHT):
            for x in range(WIDTH):
                colour = BLACK
                for name, rect in SEGMENTS.items():
                    if inside(rect, x, y):
                        colour = ON if digit is not None and name in LIT[digit] else OFF
                if MARK_Y[0] <= y < MARK_Y[1] and x % 4 != 3:
                    cell = x // 4
                    if digit is None:
                        colour = (128, 128, 128, 255)
                    elif digit >> cell & 1:
                        colour = (255, 255, 255, 255)
                out += bytes(colour)
        return bytes(out)
    return make


def main():
    textures = [('7_segment_%d.pvr' % d, WIDTH, HEIGHT, texels(d)) for d in range(10)]
    textures.append(('7_segment_off.pvr', WIDTH, HEIGHT, texels(None)))
    write_textures(sys.argv, 'usage: generate_wristwatch_digits.py OUTPUT_DIR', textures)


if __name__ == '__main__':
    main()
