"""Reads a proofreading session log with Python's csv module and prints one
line per record: kind followed by its fields, separated by '|'. Fails on a
line whose time stamp is not UTC ISO-8601 ("%Y-%m-%dT%H:%M:%SZ"), on lines
not ended by a single line feed, and on a record kind it does not know."""
import csv
import datetime
import sys

KINDS = {"BEGIN": 1, "MERGE": 2, "DELETE": 1, "END": 1, "TOTAL MERGE": 1,
         "TOTAL DELETE": 1, "TOTAL ADD": 1, "TOTAL DURATION": 1}

def main(path):
    data = open(path, "rb").read()
    if data and not data.endswith(b"\n"):
        sys.exit("last line is not ended")
    if b"\r" in data:
        sys.exit("carriage return in the log")
    with open(path, newline="") as handle:
        for row in csv.reader(handle):
            stamp = datetime.datetime.strptime(row[0], "%Y-%m-%dT%H:%M:%SZ")
            kind = row[1]
            if kind not in KINDS or len(row) != 2 + KINDS[kind]:
                sys.exit("unexpected record %r" % row)
            seconds = int(stamp.replace(tzinfo=datetime.timezone.utc).timestamp())
            print("|".join([str(seconds), kind] + row[2:]))

if __name__ == "__main__":
    main(sys.argv[1])
