#!/usr/bin/python3
"""The numpy peer of mvdaxischange_bench: the median milliseconds of
assembling a scatter plot's point buffer after an axis change (columns 3, 1
and 2 of the CSV on x, y and z, each normalised to 0..1 over its range, as
an N x 3 float32 array) from the columns read beforehand.

  mvdaxischange_peer.py CSV POINTS
      CSV: the bench's table; POINTS: the engine's buffer (float32 x, y, z
      per point, in its points' order), checked first: 0 when it differs

The engine keys the imported rows by their place and orders its points by
those keys as text ("0", "1", "10", ...); the check follows that order.
"""
import csv
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402


def main(argv):
    source, points = argv[1], argv[2]
    with open(source, newline="") as handle:
        rows = list(csv.reader(handle))[1:]
    columns = np.array([[float(v) for v in r[:4]] for r in rows], dtype=np.float32)
    # The store's order: imported keys as text, then the stored places as text.
    imported = sorted(str(i) for i in range(len(rows)))
    stored = np.array([int(k) for k in imported])
    order = stored[np.array([int(k) for k in sorted(str(j) for j in range(len(rows)))])]

    def assemble():
        picked = columns[:, [3, 1, 2]]
        low = picked.min(axis=0)
        span = picked.max(axis=0) - low
        return (picked - low) / span

    engine = np.fromfile(points, dtype=np.float32).reshape(-1, 3)
    if engine.shape[0] != len(rows) or not np.allclose(engine, assemble()[order], atol=1e-6):
        print("0")
        return 1
    return print_median_ms(lambda: assemble().shape == (len(rows), 3))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
