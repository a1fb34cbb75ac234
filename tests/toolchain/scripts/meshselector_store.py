#!/usr/bin/python3
"""Reads float records of a closed LevelDB metadata store with Python's
binding, for the mesh selector's tests.

  meshselector_store.py floats DB KEY...

prints one JSON object: each KEY mapped to the float32 its record holds
(little-endian), or null when the store has no such key. A record that is
not four bytes long fails the run with its key and length."""
import json
import struct
import sys

import plyvel


def floats(db_path, keys):
    db = plyvel.DB(db_path, create_if_missing=False)
    try:
        found = {}
        for key in keys:
            value = db.get(key.encode("utf-8", "surrogateescape"))
            if value is None:
                found[key] = None
            elif len(value) != 4:
                raise SystemExit("%r holds %d bytes, not one float32" % (key, len(value)))
            else:
                found[key] = struct.unpack("<f", value)[0]
        return found
    finally:
        db.close()


def main(argv):
    if len(argv) < 3 or argv[1] != "floats":
        raise SystemExit(__doc__)
    print(json.dumps(floats(argv[2], argv[3:])))


if __name__ == "__main__":
    main(sys.argv)
