#!/usr/bin/python3
"""The Python csv peer of countingfiles_bench: the median milliseconds of
writing the rows of CSV (header "color,x,y,z", coordinates with "%f") or of
reading them back into floats.

  countingfiles_peer.py write|read CSV SCRATCH
      CSV: the bench's file of points; SCRATCH: where the writes go
"""
import csv
import statistics
import sys
import time


def main(argv):
    mode, source, scratch = argv[1], argv[2], argv[3]
    with open(source, newline="") as f:
        rows = [(r[0], float(r[1]), float(r[2]), float(r[3])) for r in list(csv.reader(f))[1:]]
    times = []
    for _ in range(5):
        start = time.perf_counter()
        if mode == "write":
            with open(scratch, "w", newline="") as f:
                w = csv.writer(f, lineterminator="\n")
                w.writerow(["color", "x", "y", "z"])
                w.writerows([c, "%f" % x, "%f" % y, "%f" % z] for c, x, y, z in rows)
        else:
            with open(source, newline="") as f:
                reader = csv.reader(f)
                next(reader)
                got = [(r[0], float(r[1]), float(r[2]), float(r[3])) for r in reader]
            if len(got) != len(rows):
                print("0")
                return 1
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
