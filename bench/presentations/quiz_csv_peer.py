#!/usr/bin/python3
"""The Python peer of quizexport_bench: Python's csv writer producing the
quiz results' rows of N multiple-choice exercises (the total line, the quick
view heading and columns, one row each) into a file, timed.

  quiz_csv_peer.py OUT N REPETITIONS

Prints the median milliseconds of the repetitions and nothing else.
"""
import csv
import statistics
import sys
import time

COLUMNS = ["Number", "Question Type", "Explanation", "Completed", "Time (mins:secs)", "Chosen Answer",
           "Correct Answer", "Points Earned", "Possible Points"]


def write(path, n):
    rows = []
    for q in range(1, n + 1):
        seconds = round(10.0 + q % 90)
        rows.append([q, "Multiple Choice", "Question %d" % q, "Yes", "%02d:%02d" % (seconds // 60, seconds % 60),
                     "Anaphase", "Anaphase", q % 3, 3])
    with open(path, "w", newline="") as f:
        out = csv.writer(f, lineterminator="\n")
        out.writerow(["Total Score", " %d/%d" % (sum(r[7] for r in rows), 3 * n)])
        out.writerow([])
        out.writerow(["Quick View"])
        out.writerow(COLUMNS)
        out.writerows(rows)


def main(argv):
    path, n, repetitions = argv[1], int(argv[2]), int(argv[3])
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        write(path, n)
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.6f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
