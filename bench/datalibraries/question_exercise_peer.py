#!/usr/bin/python3
"""The Python peer of questionexercise_bench, doing the same work as a
careful Python program would.

  question_exercise_peer.py bank FILE RUNS
      each run: the question index FILE read with json.load and written
      back with json.dump(indent=3, sort_keys=True) to a file beside it.
  question_exercise_peer.py exercises FILE RUNS
      each run: the exercise index FILE read with json.load and every
      exercise object of every type group visited.

Prints the median milliseconds of a run.
"""
import json
import os
import statistics
import sys
import time


def median_ms(work, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    return statistics.median(times)


def bank(path, runs):
    out = path + ".peer"

    def work():
        with open(path, encoding="utf-8") as f:
            root = json.load(f)
        with open(out, "w", encoding="utf-8") as f:
            json.dump(root, f, indent=3, sort_keys=True)
            f.write("\n")
    try:
        return median_ms(work, runs)
    finally:
        os.remove(out)


def exercises(path, runs):
    def work():
        with open(path, encoding="utf-8") as f:
            root = json.load(f)
        count = 0
        for key, group in root.items():
            if key != "Version":
                count += sum(1 for record in group.values() if isinstance(record, dict))
        if count == 0:
            raise SystemExit("no exercises")
    return median_ms(work, runs)


def main(argv):
    work = {"bank": bank, "exercises": exercises}[argv[1]]
    print("%.4f" % work(argv[2], int(argv[3])))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
