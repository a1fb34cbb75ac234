"""Reads a quiz results file with Python's csv module and prints its rows
as JSON (a list of lists of strings), so a test compares the columns a
spreadsheet would see."""
import csv
import json
import sys

with open(sys.argv[1], newline="", encoding="utf-8") as f:
    rows = list(csv.reader(f))
json.dump(rows, sys.stdout)
