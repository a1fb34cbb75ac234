#!/usr/bin/python3
"""The peer of the mesh review list's rebuild: Python's sorted() over the
same rows (name, grade text) with the upper-cased name as the key.

Usage: meshreviewmenu_peer.py NAMES RUNS
NAMES holds one row a line: the name in hex, a space and the grade text.
Prints the median milliseconds of one sort over RUNS runs.
"""
import statistics
import sys
import time


def main():
    rows = []
    with open(sys.argv[1], encoding="ascii") as handle:
        for line in handle:
            name, grade = line.split()
            rows.append((bytes.fromhex(name), grade))
    times = []
    for _ in range(int(sys.argv[2])):
        start = time.perf_counter()
        ordered = sorted(rows, key=lambda row: row[0].upper())
        times.append((time.perf_counter() - start) * 1000.0)
        if len(ordered) != len(rows):
            raise SystemExit("rows were lost")
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main()
