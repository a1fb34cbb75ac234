#!/usr/bin/python3
"""The Python peer of narratortool_bench's browser rebuild: what a careful
Python program does for the same rows.

  narrator_list_peer.py BASE FOLDER PROJECT RUNS
      each run: the whole narration tree below BASE/narration walked with
      os.scandir; of the narrations directly in FOLDER (a library path such
      as narration/F07) the header's project names read with struct; those
      naming PROJECT kept; the sub-folders and the kept names sorted by
      their ASCII-lowered bytes.

Prints the median milliseconds of a run.
"""
import os
import statistics
import struct
import sys
import time


def projects(path):
    with open(path, "rb") as f:
        head = f.read(1 << 16)
    pos = 6  # version (uint16) and build (uint32)
    count, = struct.unpack_from("<i", head, pos)
    pos += 4
    names = []
    for _ in range(count):
        n, = struct.unpack_from("<i", head, pos)
        pos += 4
        names.append(head[pos:pos + n])
        pos += n
    return names


def lowered(name):
    return name.encode("utf-8", "surrogateescape").translate(bytes.maketrans(
        b"ABCDEFGHIJKLMNOPQRSTUVWXYZ", b"abcdefghijklmnopqrstuvwxyz"))


def run(base, folder, project):
    shown = os.path.join(base, folder)
    files, folders = [], []
    stack = [os.path.join(base, "narration")]
    while stack:
        current = stack.pop()
        with os.scandir(current) as entries:
            for entry in entries:
                if entry.is_dir():
                    stack.append(entry.path)
                    if current == shown:
                        folders.append(entry.name)
                elif current == shown and entry.name.endswith(".vxn"):
                    if project in projects(entry.path):
                        files.append(entry.name)
    folders.sort(key=lowered)
    files.sort(key=lowered)
    return folders + files


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    base, folder, project, runs = argv[1], argv[2], argv[3].encode(), int(argv[4])
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        run(base, folder, project)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.6f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
