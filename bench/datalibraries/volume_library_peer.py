#!/usr/bin/python3
"""The Python peer of volumelibrary_bench: the same index document rewritten
as a careful Python program would keep it, json.dump(indent=3,
sort_keys=True) into a file beside it, fsync, then os.replace over it.

  volume_library_peer.py rewrite INDEX RUNS   json.load of the index and the
                                              rewrite, each run
  volume_library_peer.py put INDEX RUNS       the document loaded once; each
                                              run changes one entry's notes
                                              and rewrites it (the library
                                              keeps its document in memory)

Works on a copy of INDEX (INDEX.peer.json), never on the index itself.
Prints the median milliseconds of a run.

  volume_library_peer.py once INDEX           one json.load and rewrite of
                                              INDEX itself, for timing the
                                              whole process from outside
"""
import json
import os
import shutil
import statistics
import sys
import time


def rewrite(document, path):
    temporary = path + ".tmp"
    with open(temporary, "w", encoding="utf-8") as file:
        json.dump(document, file, indent=3, sort_keys=True)
        file.write("\n")
        file.flush()
        os.fsync(file.fileno())
    os.replace(temporary, path)


def main(argv):
    if argv[1] == "once":
        with open(argv[2], encoding="utf-8") as file:
            rewrite(json.load(file), argv[2])
        return 0
    mode, index, runs = argv[1], argv[2], int(argv[3])
    path = index + ".peer.json"
    shutil.copyfile(index, path)
    times = []
    if mode == "rewrite":
        for _ in range(runs):
            start = time.perf_counter()
            with open(path, encoding="utf-8") as file:
                document = json.load(file)
            rewrite(document, path)
            times.append((time.perf_counter() - start) * 1000)
    elif mode == "put":
        with open(path, encoding="utf-8") as file:
            document = json.load(file)
        names = sorted(document["Projects"])
        for run in range(runs):
            start = time.perf_counter()
            entry = dict(document["Projects"][names[run % len(names)]])
            entry["notes"] = "changed %d" % run
            document["Projects"][entry["name"]] = entry
            rewrite(document, path)
            times.append((time.perf_counter() - start) * 1000)
    else:
        sys.exit("unknown mode " + mode)
    os.remove(path)
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
