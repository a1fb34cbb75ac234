#!/usr/bin/python3
"""The Python peer of traces_bench, printing the median milliseconds of its
work (or "0" when what it did is wrong):

  traces_peer.py interp POINTS QUERIES ANSWERS
      POINTS holds the trace as the bench wrote it (per point '<I3f' frame
      and position, ascending frames), QUERIES the frames asked ('<I'),
      ANSWERS the engine's positions for them ('<3f' each). Times
      numpy.interp of the queries over the stored frames for each of the
      three coordinates, then checks the engine's answers against numpy's
      (within a few float32 ulps of the coordinates' magnitude).
"""
import os
import sys

import numpy

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import print_median_ms  # noqa: E402

POINT = numpy.dtype([("frame", "<u4"), ("xyz", "<f4", (3,))])


def interp_peer(points_path, queries_path, answers_path):
    points = numpy.fromfile(points_path, dtype=POINT)
    queries = numpy.fromfile(queries_path, dtype="<u4")
    answers = numpy.fromfile(answers_path, dtype="<f4").reshape(-1, 3)
    xp = points["frame"].astype(numpy.float64)
    fp = [points["xyz"][:, c].astype(numpy.float64) for c in range(3)]
    result = {}

    def work():
        result["xyz"] = [numpy.interp(queries, xp, fp[c]) for c in range(3)]

    status = print_median_ms(work)
    xyz = numpy.stack(result["xyz"], axis=1)
    tolerance = 8 * numpy.finfo(numpy.float32).eps * float(numpy.abs(points["xyz"]).max())
    if len(answers) != len(queries) or float(numpy.abs(xyz - answers).max()) > tolerance:
        sys.stderr.write("the engine's answers differ from numpy.interp's\n")
        return 1
    return status


def main(argv):
    if argv[1] == "interp":
        return interp_peer(argv[2], argv[3], argv[4])
    raise SystemExit("unknown command: " + argv[1])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
