#!/usr/bin/python3
"""The Python peer of swc_bench, printing the median milliseconds of its
work (or "0" when what it did is wrong):

  swc_peer.py read_csv SWC ROWS
      pandas.read_csv of the SWC file (blanks as separators, "#" comments,
      no header), which must give ROWS rows of seven columns.
"""
import os
import sys

import pandas

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def read_csv_peer(path, rows):
    def work():
        table = pandas.read_csv(path, delim_whitespace=True, comment="#", header=None)
        return table.shape == (rows, 7)

    return print_median_ms(work)


def main(argv):
    if argv[1] == "read_csv":
        return read_csv_peer(argv[2], int(argv[3]))
    raise SystemExit("unknown command: " + argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
