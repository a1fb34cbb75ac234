#!/usr/bin/env python3
"""The peer of one settings-menu change: Python's xml.etree writing the same
configuration file the way the engine does (a temporary file, flushed to
the disk, renamed over the file).

Usage: configmenu_write_peer.py CONFIG REPETITIONS
Prints the median seconds of one parse-free write: the tree is read once,
then each repetition flips one bool, serialises the whole document, writes
"config.tmp", fsyncs it and renames it over CONFIG.
"""
import os
import statistics
import sys
import time
import xml.etree.ElementTree as ET


def main(argv):
    path, repetitions = argv[1], int(argv[2])
    tree = ET.parse(path)
    entry = next(e for e in tree.getroot() if e.get("name") == "distanceFade")
    temporary = os.path.join(os.path.dirname(path), "config.tmp")
    times = []
    for i in range(repetitions):
        start = time.perf_counter()
        entry.set("value", "True" if i % 2 == 0 else "False")
        data = ET.tostring(tree.getroot(), encoding="utf-8", xml_declaration=True)
        with open(temporary, "wb") as out:
            out.write(data)
            out.flush()
            os.fsync(out.fileno())
        os.rename(temporary, path)
        times.append(time.perf_counter() - start)
    print("%.9f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
