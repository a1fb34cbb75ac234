#!/usr/bin/python3
"""The Python csv peer of raycaster_sites_bench: the median milliseconds of
five writes, with the csv module, of the rows the bench's export wrote
(read back once, as text fields), to a scratch file in Latin-1.

  raycaster_sites_peer.py CSV SCRATCH
"""
import csv
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    source, scratch = argv[1], argv[2]
    with open(source, newline="", encoding="latin-1") as f:
        rows = list(csv.reader(f, skipinitialspace=True))
    if len(rows) < 2:
        print("0")
        return 1

    def write():
        with open(scratch, "w", newline="", encoding="latin-1") as f:
            csv.writer(f, lineterminator="\n").writerows(rows)

    return print_median_ms(write)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
