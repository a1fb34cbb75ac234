#!/usr/bin/python3
"""The Python peer of swcimport_bench: the median milliseconds of
json.load of a MouseLight file.

  swcimport_peer.py JSON
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    path = argv[1]

    def load():
        with open(path) as f:
            return len(json.load(f)["neurons"][0]["axon"]) > 0

    return print_median_ms(load)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
