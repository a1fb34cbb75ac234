#!/usr/bin/python3
"""Reads float records of a closed LevelDB metadata store with Python's
binding, for the mesh selector's tests.

  meshselector_store.py floats DB KEY...
  meshselector_store.py matrix DB KEY

"floats" prints one JSON object: each KEY mapped to the float32 its record
holds (little-endian), or null when the store has no such key. "matrix"
prints the sixteen float32 of a 64-byte record in their stored order (a
4 x 4 matrix column by column), or null. A record of another length fails
the run with its key and length."""
import json
import struct
import sys

import plyvel


def records(db_path, keys, count):
    db = plyvel.DB(db_path, create_if_missing=False)
    try:
        found = {}
        for key in keys:
            value = db.get(key.encode("utf-8", "surrogateescape"))
            if value is None:
                found[key] = None
            elif len(value) != 4 * count:
                raise SystemExit("%r holds %d bytes, not %d float32" % (key, len(value), count))
            else:
                found[key] = list(struct.unpack("<%df" % count, value))
        return found
    finally:
        db.close()


def main(argv):
    if len(argv) < 3 or argv[1] not in ("floats", "matrix"):
        raise SystemExit(__doc__)
    if argv[1] == "floats":
        found = records(argv[2], argv[3:], 1)
        print(json.dumps({k: (v[0] if v is not None else None) for k, v in found.items()}))
    else:
        if len(argv) != 4:
            raise SystemExit(__doc__)
        print(json.dumps(records(argv[2], argv[3:], 16)[argv[3]]))


if __name__ == "__main__":
    main(sys.argv)
