#!/usr/bin/python3
"""The Python json peer of measurements_files_bench: the median
milliseconds of five json.dump calls of the bench's exported measurement
document (indent 3, keys sorted, as the engine writes it) or of five
json.load calls reading it.

  measurements_files_peer.py dump|load JSON SCRATCH
      JSON: the engine's export; SCRATCH: where the dumps go
"""
import json
import statistics
import sys
import time


def main(argv):
    mode, source, scratch = argv[1], argv[2], argv[3]
    with open(source) as f:
        document = json.load(f)
    if not isinstance(document.get("measurements"), list) or not isinstance(document.get("angles"), list):
        print("0")
        return 1
    times = []
    for _ in range(5):
        start = time.perf_counter()
        if mode == "dump":
            with open(scratch, "w") as f:
                json.dump(document, f, indent=3, sort_keys=True)
        else:
            with open(source) as f:
                got = json.load(f)
            if len(got["measurements"]) != len(document["measurements"]):
                print("0")
                return 1
        times.append((time.perf_counter() - start) * 1000)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
