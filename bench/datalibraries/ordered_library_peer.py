#!/usr/bin/python3
"""The Python peer of orderedlibraries_bench, doing the same reads as a
careful Python program would.

  ordered_library_peer.py reload FILE RUNS
      each run: the shader setting record file FILE read and parsed whole
      with struct (the tests' parser, tests/datalibraries/scripts/
      record_files.py).
  ordered_library_peer.py prefix FOLDER PREFIX RUNS
      each run: every key under PREFIX of a copy of the LevelDB database in
      FOLDER walked with plyvel's prefix iterator, the non-empty values
      decoded as serialised strings (the copy is made once, untimed: the
      engine holds the database's lock).

Prints the median milliseconds of a run.
"""
import os
import shutil
import statistics
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "datalibraries",
                                "scripts"))
import record_files  # noqa: E402


def median_ms(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def reload(path, runs):
    def work():
        with open(path, "rb") as f:
            records = record_files.parse("shader", f.read())
        if not records:
            raise SystemExit("no records")
    return median_ms(work, runs)


def prefix(folder, key_prefix, runs):
    import plyvel
    copy = tempfile.mkdtemp(prefix="ordered-peer-")
    try:
        target = os.path.join(copy, "db")
        shutil.copytree(folder, target)
        lock = os.path.join(target, "LOCK")
        if os.path.exists(lock):
            os.remove(lock)
        db = plyvel.DB(target, create_if_missing=False)
        wanted = key_prefix.encode("latin-1")

        def work():
            entries = []
            for key, value in db.iterator(prefix=wanted):
                if value:
                    n = struct.unpack_from("<i", value)[0]
                    entries.append((key, value[4:4 + n]))
            if not entries:
                raise SystemExit("no entries")
        result = median_ms(work, runs)
        db.close()
        return result
    finally:
        shutil.rmtree(copy)


def main(argv):
    if argv[1] == "reload":
        print("%.4f" % reload(argv[2], int(argv[3])))
    elif argv[1] == "prefix":
        print("%.4f" % prefix(argv[2], argv[3], int(argv[4])))
    else:
        raise SystemExit("unknown mode " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
