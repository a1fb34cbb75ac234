#!/usr/bin/python3
"""The Python json peer of measurements_files_bench: the median
milliseconds of five json.dump calls of the bench's exported measurement
document (indent 3, keys sorted, as the engine writes it) or of five
json.load calls reading it.

  measurements_files_peer.py dump|load JSON SCRATCH
      JSON: the engine's export; SCRATCH: where the dumps go
"""
import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    mode, source, scratch = argv[1], argv[2], argv[3]
    with open(source) as f:
        document = json.load(f)
    if not isinstance(document.get("measurements"), list) or not isinstance(document.get("angles"), list):
        print("0")
        return 1

    def dump():
        with open(scratch, "w") as f:
            json.dump(document, f, indent=3, sort_keys=True)

    def load():
        with open(source) as f:
            got = json.load(f)
        return len(got["measurements"]) == len(document["measurements"])

    return print_median_ms(dump if mode == "dump" else load)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
