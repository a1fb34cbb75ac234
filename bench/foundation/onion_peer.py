#!/usr/bin/python3
"""The Python peers of onion_bench, each printing the median milliseconds of
its work (or "0" when what it did is wrong):

  onion_peer.py hash SERIES POINTS HASH BYTES
      struct packing the series encoding of the bench's SERIES series of
      POINTS points (int32 count, then per series in ascending id order its
      id, colour, point count and each point's frame and position) and
      hashlib.sha256 of the bytes; checked against the engine's HASH and
      length BYTES
  onion_peer.py write CSV SCRATCH
      csv.writer writing the rows of CSV (header "SERIES,COLOR,FRAME,X,Y,Z",
      coordinates with "%f") to SCRATCH
  onion_peer.py read CSV
      csv.reader reading CSV back into series by id: the first colour name
      of each id, a point by frame as floats
"""
import csv
import hashlib
import itertools
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402

PALETTE = [(240, 0, 15), (255, 127, 0), (255, 240, 15), (0, 240, 15), (0, 255, 255), (0, 0, 255), (139, 0, 139)]
HEADER = ["SERIES", "COLOR", "FRAME", "X", "Y", "Z"]


def bench_series(count, points):
    """The bench's series: (id, colour, [(frame, x, y, z)]), every value
    exact in float32."""
    return [(i + 1, PALETTE[i % 7],
             [(3 * k - 150, i * 0.5 - 250.0, k * 0.25 - 12.5, (i % 10) * 0.125 - k * 0.0625) for k in range(points)])
            for i in range(count)]


def hash_peer(count, points, expected, size):
    series = bench_series(count, points)
    head = struct.Struct("<5i")
    bodies = {}

    def work():
        parts = [struct.pack("<i", len(series))]
        for sid, (r, g, b), pts in series:
            body = bodies.get(len(pts))
            if body is None:
                body = bodies[len(pts)] = struct.Struct("<" + "i3f" * len(pts))
            parts.append(head.pack(sid, r, g, b, len(pts)))
            parts.append(body.pack(*itertools.chain.from_iterable(pts)))
        data = b"".join(parts)
        return hashlib.sha256(data).hexdigest() == expected and len(data) == size

    return print_median_ms(work)


def write_peer(source, scratch):
    with open(source, newline="") as f:
        rows = [(r[0], r[1], r[2], float(r[3]), float(r[4]), float(r[5])) for r in list(csv.reader(f))[1:]]

    def work():
        with open(scratch, "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(HEADER)
            w.writerows([s, c, t, "%f" % x, "%f" % y, "%f" % z] for s, c, t, x, y, z in rows)

    return print_median_ms(work)


def read_peer(source):
    with open(source, newline="") as f:
        expected = sum(1 for _ in f) - 1

    def work():
        series = {}
        with open(source, newline="") as f:
            reader = csv.reader(f)
            next(reader)
            count = 0
            for r in reader:
                entry = series.get(int(r[0]))
                if entry is None:
                    entry = series[int(r[0])] = (r[1], {})
                entry[1][int(r[2])] = (float(r[3]), float(r[4]), float(r[5]))
                count += 1
        return count == expected

    return print_median_ms(work)


def main(argv):
    mode = argv[1]
    if mode == "hash":
        return hash_peer(int(argv[2]), int(argv[3]), argv[4], int(argv[5]))
    if mode == "write":
        return write_peer(argv[2], argv[3])
    if mode == "read":
        return read_peer(argv[2])
    raise SystemExit("unknown mode: " + mode)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
