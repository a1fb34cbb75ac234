#!/usr/bin/python3
"""The NEURON peer of hocfiles_bench: the median milliseconds of nrniv
loading a .hoc script and quitting at once.

  hocfiles_peer.py HOC
"""
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    script = argv[1]
    with tempfile.TemporaryDirectory() as temp:
        quit_hoc = os.path.join(temp, "quit.hoc")
        with open(quit_hoc, "w") as f:
            f.write("quit()\n")

        def load():
            run = subprocess.run(["nrniv", "-nobanner", script, quit_hoc], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return run.returncode == 0

        return print_median_ms(load)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
