#!/usr/bin/python3
"""The Python peer of cardstore_bench: one project's cards listed as a
careful Python program would.

  card_store_peer.py list FOLDER PROJECT RUNS
      each run: every key under "PROJECT::" of a copy of the LevelDB card
      database in FOLDER walked with plyvel's prefix iterator and each value
      decoded whole with struct (the tests' parser, tests/cards/scripts/
      card_record.py) into a dict by card id (the copy is made once, untimed:
      the engine holds the database's lock).

Prints the median milliseconds of a run.
"""
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "cards", "scripts"))
import card_record  # noqa: E402


def median_ms(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def list_cards(folder, project, runs, expected):
    import plyvel
    copy = tempfile.mkdtemp(prefix="card-peer-")
    try:
        target = os.path.join(copy, "cards")
        shutil.copytree(folder, target)
        lock = os.path.join(target, "LOCK")
        if os.path.exists(lock):
            os.remove(lock)
        db = plyvel.DB(target, create_if_missing=False)
        prefix = project.encode("utf-8") + b"::"

        def work():
            cards = {}
            for key, value in db.iterator(prefix=prefix):
                cards[key[len(prefix):]] = card_record.decode(value)[0]
            if len(cards) != expected:
                raise SystemExit("%d cards, %d expected" % (len(cards), expected))
        result = median_ms(work, runs)
        db.close()
        return result
    finally:
        shutil.rmtree(copy)


def main(argv):
    if argv[1] == "list":
        print("%.4f" % list_cards(argv[2], argv[3], int(argv[4]), int(argv[5])))
    else:
        raise SystemExit("unknown mode " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
