#!/usr/bin/python3
"""The plyvel peer of volumeactionmenu_save_bench's SaveSettings.

  save_settings_peer.py DB RECORDS RUNS
      RECORDS: "<hex key>\t<hex value>" lines, the records one save of the
      engine writes. DB (a new LevelDB folder, created here) first gets
      them once; then each run puts every record again, one put each, as
      the engine does, without sync. Prints the median milliseconds of a
      run.
"""
import statistics
import sys
import time

import plyvel


def main():
    folder, records, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    pairs = []
    with open(records) as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("\t")
            pairs.append((bytes.fromhex(key), bytes.fromhex(value)))
    if not pairs:
        sys.exit("no records in " + records)
    db = plyvel.DB(folder, create_if_missing=True)
    for key, value in pairs:
        db.put(key, value)
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for key, value in pairs:
            db.put(key, value)
        times.append((time.perf_counter() - start) * 1000.0)
    db.close()
    print("%.5f" % statistics.median(times))


if __name__ == "__main__":
    main()
