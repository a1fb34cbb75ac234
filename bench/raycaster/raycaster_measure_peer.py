#!/usr/bin/python3
"""The numpy peers of raycaster_measure_bench: the median milliseconds of
runs over the bench's own cast (its sums and counts as float32 files, rays
row by row).

  raycaster_measure_peer.py detect SUMS COUNTS RAYS STEPS
      A numpy-vectorised detection over the ingested profiles (made once,
      untimed): the reference values, every ray's first and last step above
      a tenth of them, the middle of the window where they cross, the depths.
  raycaster_measure_peer.py measure REQUEST
      tests/raycaster/scripts/raycaster_oracle.py's measurement of the same
      rays (its scipy median filter, surfaces, normal, thickness and every
      block voxel's ray against the sample and the box), the ray queries
      through tests/raycaster/scripts/sheet_model.py's binned scene; one run
      (it takes seconds). REQUEST is the oracle's, "sums" and "counts" given
      as the two files' paths with "rays" and "steps".

open3d's RaycastingScene would be the natural peer of the ray queries, but
Debian's python3-open3d 0.16 answers no hit for any ray on this machine.
"""
import json
import os
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(HERE))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "raycaster", "scripts"))
from benchcommon import print_median_ms  # noqa: E402
import raycaster_oracle  # noqa: E402
import sheet_model  # noqa: E402


def load(path, rays, steps):
    return numpy.fromfile(path, dtype=numpy.float32).reshape(rays, steps)


def detect_vectorised(profiles, mean, start=0.0, end=1.0):
    u = profiles.shape[1]
    s = min(max(raycaster_oracle.round_half_away((u - 1) * start), 0), u - 1)
    e = min(max(raycaster_oracle.round_half_away((u - 1) * end), 0), u - 1)
    positive = numpy.flatnonzero(mean[s + 1:e] > 0)
    l = mean[s] if mean[s] > 0 else (mean[s + 1 + positive[0]] if len(positive) else 0.0)
    m = mean[e] if mean[e] > 0 else (mean[s + 1 + positive[-1]] if len(positive) else 0.0)
    above_l = profiles > numpy.float32(0.1) * numpy.float32(l)
    above_m = profiles > numpy.float32(0.1) * numpy.float32(m)
    t = numpy.where(above_l.any(axis=1), above_l.argmax(axis=1), -1)
    o = numpy.where(above_m.any(axis=1), u - 1 - above_m[:, ::-1].argmax(axis=1), -1)
    crossed = t > o
    t = numpy.where(crossed, (s + e) // 2, t)
    o = numpy.where(crossed, (s + e) // 2, o)
    x = 1 - (2 / u) * (t + 0.5)
    y = 1 - (2 * o + 1) / u
    return numpy.stack([x, y, numpy.zeros_like(x)], axis=1)


def main(argv):
    if argv[1] == "detect":
        rays, steps = int(argv[4]), int(argv[5])
        profiles, _, mean, _, _ = raycaster_oracle.ingest_model(load(argv[2], rays, steps), load(argv[3], rays, steps))
        return print_median_ms(lambda: detect_vectorised(profiles, mean) is not None)
    with open(argv[2], encoding="utf-8") as f:
        request = json.load(f)
    request["sums"] = load(request["sums"], request["rays"], request["steps"])
    request["counts"] = load(request["counts"], request["rays"], request["steps"])
    raycaster_oracle.Scene = sheet_model.BinnedScene
    return print_median_ms(lambda: raycaster_oracle.measure(request)["band"] > 0, runs=1)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
