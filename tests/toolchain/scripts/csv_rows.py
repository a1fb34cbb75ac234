"""Prints the rows of a CSV file as Python's csv module reads them, one
JSON array per line.

  csv_rows.py FILE
"""
import csv
import json
import sys


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    with open(sys.argv[1], newline="", encoding="utf-8") as handle:
        for row in csv.reader(handle):
            print(json.dumps(row))


if __name__ == "__main__":
    main()
