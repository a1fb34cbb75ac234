#!/usr/bin/python3
"""The Python peers of keyframes_bench.

  keyframes_peer.py blend CASE.json RUNS
      the tests' numpy port of the blend between world-state key frames
      (tests/keyframes/scripts/worldstate_model.py) over the case's times,
      RUNS times; prints the median milliseconds of one blend.
  keyframes_peer.py put VALUE KEY ROUNDS PUTS
      plyvel putting the bytes of the file VALUE under KEY of a database of
      its own (default write options, as the engine writes), PUTS times a
      round; prints the median over the rounds of a round's milliseconds a
      put. Averaged over a round as the bench's repetitions are: a database
      taking a megabyte a put stalls now and then for its compactions, and
      those stalls belong to the cost of a put.
"""
import json
import os
import shutil
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "keyframes",
                                "scripts"))
import worldstate_model  # noqa: E402


def blend(path, runs):
    case = json.load(open(path))
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        for t in case["times"]:
            worldstate_model.blend(case["t0"], case["t1"], case["states"], t)
        times.append((time.perf_counter() - start) * 1000.0 / len(case["times"]))
    return statistics.median(times)


def put(path, key, rounds, puts):
    import plyvel
    value = open(path, "rb").read()
    folder = tempfile.mkdtemp(prefix="keyframes-peer-")
    try:
        db = plyvel.DB(os.path.join(folder, "db"), create_if_missing=True)
        wanted = key.encode("latin-1")
        times = []
        for _ in range(rounds):
            start = time.perf_counter()
            for _ in range(puts):
                db.put(wanted, value)
            times.append((time.perf_counter() - start) * 1000.0 / puts)
        if db.get(wanted) != value:
            raise SystemExit("the value read back differs")
        db.close()
        return statistics.median(times)
    finally:
        shutil.rmtree(folder)


def main(argv):
    if argv[1] == "blend":
        print("%.6f" % blend(argv[2], int(argv[3])))
    elif argv[1] == "put":
        print("%.6f" % put(argv[2], argv[3], int(argv[4]), int(argv[5])))
    else:
        raise SystemExit("unknown mode " + argv[1])


if __name__ == "__main__":
    main(sys.argv)
