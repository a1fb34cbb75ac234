#!/usr/bin/python3
"""The pandas peer of multivariatedata_bench: the median milliseconds of
pandas.read_csv of the bench's table.

  multivariatedata_peer.py CSV ROWS
      CSV: the bench's file; ROWS: the rows it holds
"""
import os
import sys

import pandas

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    source, rows = argv[1], int(argv[2])
    return print_median_ms(lambda: len(pandas.read_csv(source)) == rows)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
