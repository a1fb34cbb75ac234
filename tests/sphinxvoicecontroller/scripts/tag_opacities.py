#!/usr/bin/python3
"""Reads the surface tag opacities out of a project's metadata database as
another LevelDB reader finds them (plyvel), while the engine still holds it:
the folder is copied aside without its lock and opened there.

  tag_opacities.py DATABASE_FOLDER
      prints {"<tag>": opacity, ...} as JSON for every key that ends in
      "tagOpacities::<tag>" (a 4-byte little-endian float), and
      {"problems": [...]} for a value of another size
"""
import json
import os
import shutil
import struct
import sys
import tempfile

import plyvel

PREFIX = b"tagOpacities::"


def main():
    source = sys.argv[1]
    opacities, problems = {}, []
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "db")
        shutil.copytree(source, copy, ignore=shutil.ignore_patterns("LOCK"))
        db = plyvel.DB(copy, paranoid_checks=True)
        for key, value in db:
            at = key.find(PREFIX)
            if at < 0:
                continue
            tag = key[at + len(PREFIX):].decode("utf-8")
            if len(value) != 4:
                problems.append("%r holds %d bytes" % (key, len(value)))
                continue
            opacities[tag] = struct.unpack("<f", value)[0]
        db.close()
    print(json.dumps({"opacities": opacities, "problems": problems}, sort_keys=True))


if __name__ == "__main__":
    main()
