#!/usr/bin/python3
"""Where a scatter plot's points should be, from the CSV file alone (Python's
csv module and numpy).

  mvd_model.py points REQUEST

REQUEST {"file": the CSV with its header, "axes": the four axis slots
(column index or -1)}. The import keys data row i (0-based after the
header) "i"; the project's store keeps each column's values in key order
as text ("0", "1", "10", ...) and reads them back keyed by their place, so
the stored row j is the j-th of that order. The points come in key order
as text of the stored keys. A column whose first row is a number is numeric: a value is placed
at (v - min) / (max - min), 0 when the column holds one value only. Any
other column is text: each value is its rank among the column's distinct
values in byte order, placed the same way over 0 to (distinct - 1). A slot
without a column leaves 0 on its axis; the fourth slot is the colour, not
a position.

Answers {"keys": [...], "positions": [[x, y, z], ...]}.
"""
import csv
import json
import sys

import numpy as np


def is_number(text):
    try:
        float(text)
        return True
    except ValueError:
        return False


def points(request):
    with open(request["file"], newline="", encoding="utf-8") as handle:
        rows = list(csv.reader(handle))
    header, data = rows[0], [r for r in rows[1:] if r]
    imported = sorted(str(i) for i in range(len(data)))
    stored = [data[int(k)] for k in imported]
    keys = sorted(str(j) for j in range(len(stored)))
    data = [stored[int(k)] for k in keys]
    positions = np.zeros((len(keys), 3), dtype=np.float32)
    for axis, column in enumerate(request["axes"][:3]):
        if column < 0:
            continue
        cells = [row[column].strip() for row in data]
        if is_number(cells[0]):
            values = np.array([float(c) for c in cells], dtype=np.float32)
            low, high = values.min(), values.max()
        else:
            distinct = sorted(set(c.encode("utf-8") for c in cells))
            rank = {d: i for i, d in enumerate(distinct)}
            values = np.array([rank[c.encode("utf-8")] for c in cells], dtype=np.float32)
            low, high = np.float32(0), np.float32(len(distinct) - 1)
        span = np.float32(high - low)
        positions[:, axis] = (values - low) / span if high != low else 0.0
    return {"keys": keys, "positions": positions.tolist()}


def main(argv):
    command, path = argv
    with open(path) as handle:
        request = json.load(handle)
    print(json.dumps({"points": points}[command](request)))


if __name__ == "__main__":
    main(sys.argv[1:])
