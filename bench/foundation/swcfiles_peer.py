#!/usr/bin/python3
"""The NEURON peer of swcfiles_bench: the median milliseconds of
Import3d_SWC_read reading an SWC file (python3-neuron, in this process).

  swcfiles_peer.py SWC POINTS
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    from neuron import h

    h.load_file("import3d.hoc")
    path, points = argv[1], int(argv[2])

    def read():
        reader = h.Import3d_SWC_read()
        reader.input(path)
        return int(reader.id.size()) == points

    return print_median_ms(read, runs=3)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
