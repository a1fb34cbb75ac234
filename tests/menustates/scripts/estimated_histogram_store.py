#!/usr/bin/python3
"""Writes the "estimatedHistogram" record of a closed project with plyvel.

  estimated_histogram_store.py PROJECT_FOLDER HOW N

The project's metadata archive "<name>.vxm" (a stored zip of the LevelDB
folder) is unpacked into a temporary folder, changed with LevelDB's own
Python binding and packed again. HOW:
  ramp N    N bins, bin i = (i, 1, 2, 3): an int32 count, then four
            little-endian float32 per bin
  cut N     the first N bytes of a ramp of 300 bins (not whole bins)
  remove 0  no record
"""
import glob
import os
import shutil
import struct
import sys
import tempfile
import zipfile

import plyvel

KEY = b"estimatedHistogram"


def ramp(n):
    return struct.pack("<i", n) + b"".join(struct.pack("<4f", i, 1.0, 2.0, 3.0) for i in range(n))


def main(argv):
    folder, how, n = argv[1], argv[2], int(argv[3])
    archives = glob.glob(os.path.join(folder, "*.vxm"))
    if len(archives) != 1:
        sys.exit("%s: expected one .vxm archive, found %d" % (folder, len(archives)))
    archive = archives[0]
    work = tempfile.mkdtemp()
    try:
        with zipfile.ZipFile(archive) as z:
            z.extractall(work)
        db = plyvel.DB(work, create_if_missing=False)
        if how == "ramp":
            db.put(KEY, ramp(n))
        elif how == "cut":
            db.put(KEY, ramp(300)[:n])
        elif how == "remove":
            db.delete(KEY)
        else:
            sys.exit("unknown HOW " + how)
        db.close()
        packed = archive + ".new"
        with zipfile.ZipFile(packed, "w", zipfile.ZIP_STORED) as z:
            for name in sorted(os.listdir(work)):
                z.write(os.path.join(work, name), name)
        os.replace(packed, archive)
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    main(sys.argv)
