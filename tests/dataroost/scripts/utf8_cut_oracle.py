#!/usr/bin/python3
"""Checks cuts of notes with Python's UTF-8 decoder.

    utf8_cut_oracle.py request.json

request.json: {"cases": [{"notes": text, "cut": text}, ...]}; prints
{"cases": ["ok" or why not, ...]}: the cut is the longest prefix of the
notes' bytes, at most 700 long, that decodes as UTF-8.
"""
import json
import sys


def expected(data):
    if len(data) <= 700:
        return data
    for length in range(700, -1, -1):
        try:
            data[:length].decode("utf-8")
            return data[:length]
        except UnicodeDecodeError:
            continue
    return b""


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)["cases"]
    verdicts = []
    for case in cases:
        data = case["notes"].encode("utf-8")
        cut = case["cut"].encode("utf-8")
        want = expected(data)
        verdicts.append("ok" if cut == want else "cut %d bytes, not %d" % (len(cut), len(want)))
    print(json.dumps({"cases": verdicts}))


if __name__ == "__main__":
    main()
