#!/usr/bin/python3
"""The Python peers of meshreview_bench, each printing the median
milliseconds of its work (or "0" when what it did is wrong):

  meshreview_peer.py dumps DOCUMENT
      json.dumps of the document in the file DOCUMENT (the engine's record
      text) with separators (",", ":") and sorted keys; checked to read
      back as the same document
  meshreview_peer.py store DOCUMENT DB
      the same, then the record as the store keeps it (struct '<i' byte
      count, the text and a line feed) put into a new LevelDB database at
      DB through plyvel and read back
"""
import json
import os
import struct
import sys

import plyvel

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def load(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def dumps(document):
    return json.dumps(document, separators=(",", ":"), sort_keys=True)


def main(argv):
    command, path = argv[1], argv[2]
    document = load(path)
    if command == "dumps":
        text = []

        def work():
            text[:] = [dumps(document)]

        status = print_median_ms(work)
        if json.loads(text[0]) != document:
            sys.exit("the text does not read back as the document")
        return status
    if command == "store":
        db = plyvel.DB(argv[3], create_if_missing=True)
        key = b"default::meshReview"
        times = [0]

        def work():
            times[0] += 1
            document["meshReview"][0]["reviewTime"] = float(times[0])
            body = (dumps(document) + "\n").encode("utf-8")
            db.put(key, struct.pack("<i", len(body)) + body)
            return db.get(key)[4:] == body

        status = print_median_ms(work)
        db.close()
        return status
    raise SystemExit("unknown command: " + command)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
