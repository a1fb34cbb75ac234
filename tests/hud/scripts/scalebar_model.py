#!/usr/bin/env python3
"""The scale bar's label, modelled from the rules of its behaviour rather
than from the engine's code: for every length on standard input (metres one
room metre measures, then 0 or 1 for a length in voxels) one line
"value unit ratio" (unit "-" for metres), or "none" when no label is made.

The bar is nominally 0.015 m long; v = length x 0.015 is shown in nm below
1e-6, um below 1e-3, mm below 0.01, cm below 1, else without a unit (in
voxels always in "voxels"). Three or more digits round to tens, two digits
to fives, one digit to the nearest whole number.
"""
import math
import sys


def label(length, voxels):
    if not math.isfinite(length) or length <= 0:
        return None
    v = length * 0.015
    if voxels:
        unit = 'voxels'
    elif v < 1e-6:
        v, unit = v * 1e9, 'nm'
    elif v < 1e-3:
        v, unit = v * 1e6, 'um'
    elif v < 0.01:
        v, unit = v * 1e3, 'mm'
    elif v < 1:
        v, unit = v * 100, 'cm'
    else:
        unit = '-'
    if v >= 2e9:
        return None
    whole = int(v)
    if whole >= 100:
        d = (int(v + 0.5) + 5) // 10 * 10
    elif whole >= 10:
        d = int(int(v + 0.5) + 2.5) // 5 * 5
    else:
        d = v
    value = int(d + 0.5)
    return value, unit, value / v


def main():
    for line in sys.stdin:
        parts = line.split()
        if len(parts) != 2:
            continue
        result = label(float(parts[0]), parts[1] == '1')
        if result is None:
            print('none')
        else:
            print('%d %s %.12g' % result)


if __name__ == '__main__':
    main()
