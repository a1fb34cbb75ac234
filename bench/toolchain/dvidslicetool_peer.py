#!/usr/bin/python3
"""The urllib peer of dvidslicetool_bench: the median milliseconds of
fetching one slice's voxels from the loopback stand-in with urllib, its
cube requests one after the other, each answer read whole.

  dvidslicetool_peer.py RECORD ADDRESS
      RECORD: the stand-in's record.jsonl of the bench's run; ADDRESS:
      "http://127.0.0.1:<port>". With the controller held still every slice
      asks for the same cubes: the distinct raw requests, in the order first
      asked, are one slice's. Checks each answer is a whole 64^3 cube of
      bytes (prints 0 otherwise).
"""
import json
import os
import sys
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    record, address = argv[1], argv[2]
    paths = []
    with open(record) as source:
        for line in source:
            path = json.loads(line)["path"]
            if "/raw/" in path and path not in paths:
                paths.append(path)
    if not paths:
        print("0")
        return 1

    def fetch_slice():
        for path in paths:
            with urllib.request.urlopen(address + path) as answer:
                if answer.status != 200 or len(answer.read()) != 64 ** 3:
                    return False
        return True

    return print_median_ms(fetch_slice)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
