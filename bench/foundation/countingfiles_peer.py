#!/usr/bin/python3
"""The Python csv peer of countingfiles_bench: the median milliseconds of
writing the rows of CSV (header "color,x,y,z", coordinates with "%f") or of
reading them back into floats.

  countingfiles_peer.py write|read CSV SCRATCH
      CSV: the bench's file of points; SCRATCH: where the writes go
"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    mode, source, scratch = argv[1], argv[2], argv[3]
    with open(source, newline="") as f:
        rows = [(r[0], float(r[1]), float(r[2]), float(r[3])) for r in list(csv.reader(f))[1:]]

    def write():
        with open(scratch, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["color", "x", "y", "z"])
            w.writerows([c, "%f" % x, "%f" % y, "%f" % z] for c, x, y, z in rows)

    def read():
        with open(source, newline="") as f:
            reader = csv.reader(f)
            next(reader)
            got = [(r[0], float(r[1]), float(r[2]), float(r[3])) for r in reader]
        return len(got) == len(rows)

    return print_median_ms(write if mode == "write" else read)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
