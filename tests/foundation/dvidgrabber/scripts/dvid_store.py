#!/usr/bin/python3
"""Writes a project's DVID records into its metadata LevelDB from outside
the engine (plyvel), values in the engine's string form: a little-endian
int32 byte count, then the bytes.

  dvid_store.py put DB EXP KEY TEXT   store TEXT under "<EXP>::<KEY>"
  dvid_store.py raw DB EXP KEY HEX    store the bytes HEX as they are
"""
import struct
import sys

import plyvel


def main():
    command, path, experiment, key, value = sys.argv[1:6]
    if command == "put":
        data = value.encode()
        stored = struct.pack("<i", len(data)) + data
    elif command == "raw":
        stored = bytes.fromhex(value)
    else:
        sys.exit("unknown command " + command)
    db = plyvel.DB(path)
    db.put((experiment + "::" + key).encode(), stored)
    db.close()


if __name__ == "__main__":
    main()
