#!/usr/bin/python3
"""Python peer of surveymenu_bench, timed in the same run.

  surveymenu_peer.py CASE RUNS
      CASE: JSON {"narrationName": ..., "classID": ..., "rows": [[question,
      answer], ...]}. Each run builds the survey body from the rows as the
      menu does (one member per question, the later row winning, answers as
      decimal text) and writes it with json.dumps, keys sorted, no blanks,
      ASCII escapes, and one line feed; with "expectedBytes" in CASE a body
      of another length is a failure ("0"). Prints the median milliseconds.
"""
import json
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from benchcommon import print_median_ms  # noqa: E402


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        case = json.load(f)
    runs = int(sys.argv[2])
    expected = case.get("expectedBytes")

    def work():
        body = {"narrationName": case["narrationName"], "classID": case["classID"]}
        if case["rows"]:
            body["responses"] = {question: str(answer) for question, answer in case["rows"]}
        text = json.dumps(body, sort_keys=True, separators=(",", ":"), ensure_ascii=True) + "\n"
        return expected is None or len(text) == expected

    return print_median_ms(work, runs)


if __name__ == "__main__":
    sys.exit(main())
