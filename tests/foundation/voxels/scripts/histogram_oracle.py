#!/usr/bin/python3
"""numpy model of the volume histogram read-back, written from its
description: counters of n items (channel-major bins per item, then one
extra counter per item), weighted by each item's voxel volume.

  histogram_oracle.py < CASES.json
      CASES: a list of {"counters": [...], "volumes": [...], "channels": C,
      "mode": M, "saturation": [low, high]}. Prints a list of results:
      "histogram" (bins x 4, as the display shows it in mode 0, normalised
      in modes 1 and 2, weighted counts in mode 3), "averages", "porosity",
      "window" ([low, high] of the "Window" pair as the programs read it, a
      fraction of the samples' range, mode 1), "threshold" (the
      "Threshold" pair likewise, mode 2), "intensities"
      (mode 3).
  histogram_oracle.py threshold < COUNTS.json
      Prints the generalised histogram threshold of each list of counts.
"""
import json
import math
import sys

import numpy

F = 1.1754943508222875e-38


def ght(counts):
    n = len(counts)
    if n < 2:
        return 0
    # Sums at and below k accumulate from the first count, sums above k
    # from the last, one count at a time.
    total = 0.0
    for c in counts:
        total += c
    s = F + total
    nu = 3.4028234663852886e38 + total
    below, above = [], [None] * n
    w = m = q = 0.0
    for i in range(n):
        w += counts[i]
        m += counts[i] * i
        q += counts[i] * i * i
        below.append((w, m, q))
    w = m = q = 0.0
    for i in range(n - 1, 0, -1):
        w += counts[i]
        m += counts[i] * i
        q += counts[i] * i * i
        above[i - 1] = (w, m, q)
    best, best_score = 0, -math.inf
    for k in range(n - 1):
        w0 = max(F, below[k][0])
        w1 = max(F, above[k][0])
        p0, p1 = w0 / (w0 + w1), w1 / (w0 + w1)
        mu0 = below[k][1] / w0
        mu1 = above[k][1] / w1
        d0 = below[k][2] - w0 * mu0 * mu0
        d1 = above[k][2] - w1 * mu1 * mu1
        s0 = max(F, (nu * p0 * 484 + d0) / (nu * p0 + w0))
        s1 = max(F, (nu * p1 * 484 + d1) / (nu * p1 + w1))
        f0 = math.log(w0) * (2 * w0 + s) - (math.log(s0) * w0 + d0 / s0)
        f1 = math.log(w1) * (2 * w1 + s) - (math.log(s1) * w1 + d1 / s1)
        if f0 + f1 > best_score:
            best, best_score = k, f0 + f1
    return best


def readback(case):
    mode, channels = case["mode"], case["channels"]
    bins = 65536 if mode == 3 else 256
    volumes = numpy.asarray(case["volumes"], dtype=numpy.float64)
    n = len(volumes)
    counters = numpy.asarray(case["counters"], dtype=numpy.float64)
    o = n * channels * bins
    hist = numpy.zeros((bins, 4))
    porosity = 0.0
    if o:
        per_item = counters[:o].reshape(n, channels, bins) * volumes[:, None, None]
        hist[:, :channels] = per_item.sum(axis=0).T
        porosity = float((counters[o:o + n] * volumes).sum())
    total = hist.sum(axis=0)
    if total[0] != 0:
        porosity /= total[0]
    result = {"porosity": porosity}
    if mode == 3:
        result["intensities"] = [int(b) for b in numpy.nonzero(hist[1:, 0] > 0)[0] + 1]
        return result
    for c in range(channels):
        if total[c] != 0:
            hist[:256, c] /= total[c]
    if mode == 0:
        averages = [float((numpy.arange(1, 256) * hist[1:256, c]).sum()) if c < channels else -1.0 for c in range(4)]
        result["averages"] = averages
        result["histogram"] = (numpy.log2(100 * hist + 1) / numpy.log2(101)).tolist()
        return result
    sat = case["saturation"]
    # Fractions of the samples' range, as the programs read the render's
    # linear "Window" and "Threshold"; fully open where nothing is found.
    lows, highs = [0.0] * 4, [1.0] * 4
    for c in range(channels):
        h = hist[:, c]
        z = h[0]
        if mode == 1:
            low, high = 0, 255
            if z != 1:
                s = 0.0
                for b in range(1, 256):
                    s += h[b] / (1 - z)
                    if h[b] > 0 and s > sat[0]:
                        low = b - 1
                        break
                if low < 255:
                    s = 0.0
                    for b in range(255, low, -1):
                        s += h[b] / (1 - z)
                        if h[b] > 0 and s > sat[1]:
                            high = b
                            break
            lows[c], highs[c] = low / 255, high / 255
        else:
            a = 0 if z == 1 else ght(list(h[1:256]))
            lows[c] = a / 255
    if mode == 1:
        result["window"] = [lows[0], highs[0]] if channels < 2 else [0.0, 1.0]
    else:
        result["threshold"] = [lows[0], 1.0] if channels < 2 else [0.0, 1.0]
    return result


def main(argv):
    data = json.load(sys.stdin)
    if len(argv) > 1 and argv[1] == "threshold":
        print(json.dumps([ght(c) for c in data]))
        return 0
    print(json.dumps([readback(c) for c in data]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
