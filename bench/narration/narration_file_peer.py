#!/usr/bin/python3
"""The Python peer of narrationfile_bench: the narration oracle reading a
whole file, or walking its packet stream for the opened projects, timed.

  narration_file_peer.py read|projects FILE REPETITIONS

Prints the median milliseconds of the repetitions and nothing else.
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "narration",
                                "scripts"))
import narration_file  # noqa: E402


def main(argv):
    mode, path, repetitions = argv[1], argv[2], int(argv[3])
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        with open(path, "rb") as f:
            data = f.read()
        n = narration_file.parse(data)
        if mode == "projects":
            narration_file.names_of(n["recording"], 500)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
